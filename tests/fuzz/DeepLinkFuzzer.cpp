// Any bytes as what a later start forwards to the running one: the frame reader splits them into
// arguments, and each argument is read as a sign-in link.
#include "tests/fuzz/FuzzSupport.h"

#include "account/DeepLink.h"
#include "platform/gui/SingleInstance.h"

using namespace brisel::orvolite;

namespace
{
    void readLinks (const juce::StringArray& arguments)
    {
        for (const auto& argument : arguments)
        {
            const auto link = auth::parseDeepLink (argument);

            if (! link.isAuth)
                ORVO_FUZZ_CHECK (link.code.isEmpty() && link.state.isEmpty() && link.error.isEmpty());
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);
    namespace frame = platform::instanceframe;

    // The bytes as a whole frame's payload (a NUL ends the last argument), then as they are.
    if (size < frame::maxPayloadBytes)
    {
        juce::MemoryOutputStream payload;
        payload.writeInt ((int) size + 1);
        payload.write (data, size);
        payload.writeByte (0);

        frame::Reader reader;

        if (reader.feed (payload.getData(), payload.getDataSize()) == frame::Reader::State::complete)
            readLinks (reader.arguments());
    }

    frame::Reader raw;
    raw.feed (data, size);
    readLinks (raw.arguments());
    return 0;
}
