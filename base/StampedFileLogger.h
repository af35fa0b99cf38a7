#pragma once

#include <juce_core/juce_core.h>
#include <mutex>

namespace brisel::orvolite
{

/** The program's log file. At creation a file larger than maxInitialSizeBytes keeps only its tail,
    cut at a line break, then the framework's header block (empty line, asterisks, the welcome text,
    "Log started: <local time>", empty line) is appended. Every later line is
    "[+<ms since the process started>ms] <message>" with CRLF; each line opens, appends to and
    closes the file. Lines that cannot be written are lost silently.

    logMessage may be called from any thread. A negative maxInitialSizeBytes never trims. */
class StampedFileLogger : public juce::FileLogger
{
public:
    StampedFileLogger (const juce::File& file, const juce::String& welcomeText, juce::int64 maxInitialSizeBytes);
    ~StampedFileLogger() override;

    void logMessage (const juce::String& message) override;

    /** Keeps the part of the file from the first CR or LF at or after (size - maxBytes), that
        character included, when the file is larger than maxBytes; the copy replaces the file.
        A tail without any line break leaves an empty file. False when the file could not be cut. */
    static bool trimToTail (const juce::File& file, juce::int64 maxBytes);

private:
    juce::int64 startTimeMs();

    juce::CriticalSection lineLock;
    std::once_flag startOnce;
    juce::int64 startMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StampedFileLogger)
};

} // namespace brisel::orvolite
