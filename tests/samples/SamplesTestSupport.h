#pragma once

#include "tests/TestSupport.h"
#include "platform/Clock.h"
#include "platform/Folders.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace brisel::orvolite::samples::testing
{

using LogCapture = orvolite::testing::LogCapture;
using TemporaryFolders = orvolite::testing::ScopedDataFolders;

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
