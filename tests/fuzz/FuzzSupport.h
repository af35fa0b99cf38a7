#pragma once

// Shared by the fuzz targets. Each target defines LLVMFuzzerTestOneInput; it is linked either with
// libFuzzer (scripts/fuzz) or with ReplayMain.cpp, which runs every committed corpus file once.

#include "devservice/DevService.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** Called once by the replay main after the last input, so the targets that keep a stand-in
    service or folders can stop and remove them. libFuzzer never calls it: it exits. */
extern "C" void orvoFuzzTearDown();

namespace brisel::orvolite::fuzz
{

/** Swallows every log line: the readers log a lot and the runs are long. */
struct SilentLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** The bytes as text the way the program turns files and answers into text (UTF-8 when they are
    well-formed, else Windows-1252). */
inline juce::String textOf (const uint8_t* data, size_t size)
{
    return platform::textFromBytes (data, size);
}

inline std::string bytesOf (const uint8_t* data, size_t size)
{
    return std::string (reinterpret_cast<const char*> (data), size);
}

/** A reader broke a promise: abort so that both libFuzzer and the replay test report it. */
[[noreturn]] inline void broken (const char* what)
{
    fprintf (stderr, "broken invariant: %s\n", what);
    abort();
}

/** What an input reached, printed by the replay build only (its log shows that seeds get deep). */
inline void note (const juce::String& text)
{
   #if ORVO_FUZZ_REPLAY
    fprintf (stderr, "    %s\n", text.toRawUTF8());
   #else
    (void) text;
   #endif
}

#define ORVO_FUZZ_CHECK(condition) \
    do { if (! (condition)) ::brisel::orvolite::fuzz::broken (#condition); } while (false)

/** A data folder tree of its own (the settings file is absent there, so the environment decides)
    and, when asked, a stand-in service whose address is the API base. Lives for the process. */
class Harness
{
public:
    explicit Harness (bool withService)
    {
        juce::Logger::setCurrentLogger (&silent);
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("orvo-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                  + juce::String (juce::Random().nextInt (1 << 30)));
        root.createDirectory();
        previousFolders = platform::installFolders (std::make_unique<platform::FixedFolders> (root));

        if (withService)
        {
            service = std::make_unique<devservice::DevService>();

            if (! service->start())
                broken ("the stand-in service did not start");

            ::setenv ("API_BASE_URL", service->baseUrl().toRawUTF8(), 1);
        }
    }

    ~Harness()
    {
        if (service != nullptr)
            service->stop();

        service.reset();
        platform::installFolders (std::move (previousFolders));
        root.deleteRecursively();
        juce::Logger::setCurrentLogger (nullptr);
    }

    /** The body every scripted endpoint answers with until the next input; the request log of the
        last input is dropped so that long runs stay small. */
    void setBody (std::string bytes)
    {
        {
            const std::lock_guard<std::mutex> guard (bodyLock);
            body = std::move (bytes);
        }

        if (service != nullptr)
            service->clearRequests();
    }

    std::string currentBody() const
    {
        const std::lock_guard<std::mutex> guard (bodyLock);
        return body;
    }

    /** Scripts the path (any method) to answer the current body with the status. */
    void answerWithBody (const juce::String& path, int status = 200)
    {
        service->handle ("*", path, [this, status] (const devservice::LoggedRequest&)
        {
            devservice::Reply reply;
            reply.status = status;
            reply.body = currentBody();
            return reply;
        });
    }

    SilentLogger silent;
    juce::File root;
    std::unique_ptr<platform::Folders> previousFolders;
    std::unique_ptr<devservice::DevService> service;

private:
    mutable std::mutex bodyLock;
    std::string body;
};

/** The one harness of a target, made on the first input and ended by orvoFuzzTearDown. */
std::unique_ptr<Harness>& harnessSlot();

inline Harness& harness (bool withService)
{
    auto& slot = harnessSlot();

    if (slot == nullptr)
        slot = std::make_unique<Harness> (withService);

    return *slot;
}

} // namespace brisel::orvolite::fuzz
