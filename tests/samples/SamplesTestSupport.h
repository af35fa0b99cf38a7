#pragma once

#include "tests/TempFolder.h"
#include "platform/Clock.h"
#include "platform/Folders.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace brisel::orvolite::samples::testing
{

/** Collects every log line written while it is installed. Thread-safe. */
class LogCapture final : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.add (message);
    }

    juce::StringArray all() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lines;
    }

    int count (const juce::String& fragment) const
    {
        int n = 0;

        for (const auto& line : all())
            if (line.contains (fragment))
                ++n;

        return n;
    }

private:
    juce::Logger* previous;
    mutable std::mutex lock;
    juce::StringArray lines;
};

/** Every per-user and user folder under one fresh temporary root, for the life of the object. */
class TemporaryFolders
{
public:
    TemporaryFolders()
        : root (orvolite::testing::makeUniqueTempFolder ("orvo-samples-test"))
    {
        previous = platform::installFolders (std::make_unique<platform::FixedFolders> (root));
    }

    ~TemporaryFolders()
    {
        platform::installFolders (std::move (previous));
        root.deleteRecursively();
    }

    const juce::File root;

private:
    std::unique_ptr<platform::Folders> previous;
};

/** A manual clock installed as the process clock for the life of the object. */
class InstalledManualClock
{
public:
    InstalledManualClock() { platform::setClockForTesting (&clock); }
    ~InstalledManualClock() { platform::setClockForTesting (nullptr); }

    platform::ManualClock clock;
};

/** The archives made by make_zip_fixtures.py (Info-ZIP and Python's zipfile), built once per run. */
inline const juce::File& zipFixtures()
{
    // Removed again when the test process exits.
    struct Folder
    {
        juce::File dir;
        ~Folder() { dir.deleteRecursively(); }
    };

    static const Folder holder { []
    {
        auto dir = orvolite::testing::makeUniqueTempFolder ("orvo-samples-fixtures");
        juce::ChildProcess python;
        const juce::StringArray args { "python3", ORVO_ZIP_FIXTURE_SCRIPT, dir.getFullPathName() };

        if (python.start (args))
        {
            python.readAllProcessOutput();
            python.waitForProcessToFinish (60000);
        }

        return dir;
    }() };

    return holder.dir;
}

inline std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

} // namespace brisel::orvolite::samples::testing
