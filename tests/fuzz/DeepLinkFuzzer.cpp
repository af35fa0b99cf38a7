// Any text as a forwarded start argument or browser link.
#include "tests/fuzz/FuzzSupport.h"

#include "account/DeepLink.h"

using namespace brisel::orvolite;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);
    const auto link = auth::parseDeepLink (fuzz::textOf (data, size));

    if (! link.isAuth)
        ORVO_FUZZ_CHECK (link.code.isEmpty() && link.state.isEmpty() && link.error.isEmpty());

    return 0;
}
