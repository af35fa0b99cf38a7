#include "base/StampedFileLogger.h"

#include "base/LogRedaction.h"
#include "platform/Files.h"
#include "platform/ProcessInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisel::orvolite
{

namespace
{
    /** Appends to the log without following a link planted in its place; a new log is private. */
    int openForAppend (const juce::File& file)
    {
        return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }

    /** The log's folder is private, a link in the log's place is removed (never followed), and the log
        is a private file of ours before the framework's constructor appends its header to it. */
    void preparePrivateFile (const juce::File& file)
    {
        const auto folder = file.getParentDirectory();
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

        struct stat info;
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            ::unlink (file.getFullPathName().toRawUTF8());

        const auto fd = openForAppend (file);
        if (fd >= 0)
        {
            ::fchmod (fd, 0600);
            ::close (fd);
        }
    }

    // Trims before the framework's constructor runs, so the header lands after the kept tail.
    const juce::File& trimmedFirst (const juce::File& file, juce::int64 maxBytes)
    {
        preparePrivateFile (file);
        StampedFileLogger::trimToTail (file, maxBytes);
        return file;
    }

    static constexpr int scanBlockSize = 8192; // bytes read at a time while looking for the cut
} // namespace

StampedFileLogger::StampedFileLogger (const juce::File& file, const juce::String& welcomeText,
                                      juce::int64 maxInitialSizeBytes)
    // The framework writes the header block itself (with CRLF); its own trimming is turned off (-1).
    : juce::FileLogger (trimmedFirst (file, maxInitialSizeBytes), welcomeText, -1)
{
}

StampedFileLogger::~StampedFileLogger() = default;

bool StampedFileLogger::trimToTail (const juce::File& file, juce::int64 maxBytes)
{
    if (maxBytes < 0 || ! file.existsAsFile())
        return true;

    const auto size = file.getSize();
    if (size <= maxBytes)
        return true;

    juce::FileInputStream in (file);
    if (! in.openedOk() || ! in.setPosition (size - maxBytes))
        return false;

    // The framework's stream reports a read error as an early end, so byte counts are checked below.
    auto cut = size;
    char block[scanBlockSize];

    while (cut == size)
    {
        const auto blockStart = in.getPosition();
        const int got = in.read (block, scanBlockSize);

        if (got <= 0)
            break;

        for (int i = 0; i < got; ++i)
        {
            if (block[i] == '\r' || block[i] == '\n')
            {
                cut = blockStart + i;
                break;
            }
        }
    }

    if (cut == size && in.getPosition() != size)
        return false;

    if (! in.setPosition (cut))
        return false;

    // The kept tail takes the log's place, private like the log.
    const auto mode = 0600;

    return platform::writeFileAtomicallyFrom (file, [&] (const platform::BlockWriter& write)
    {
        auto left = size - cut;

        while (left > 0)
        {
            const int got = in.read (block, (int) juce::jmin ((juce::int64) scanBlockSize, left));

            if (got <= 0 || ! write (block, (size_t) got))
                return false;

            left -= got;
        }

        return true;
    }, mode);
}

juce::int64 StampedFileLogger::startTimeMs()
{
    std::call_once (startOnce, [this]
    {
        const auto fromSystem = platform::processStartTimeMs();
        startMs = fromSystem.has_value() ? *fromSystem : juce::Time::currentTimeMillis();
    });

    return startMs;
}

void StampedFileLogger::logMessage (const juce::String& message)
{
    const juce::ScopedLock sl (lineLock);

    const auto start = startTimeMs(); // before reading the clock, so the first line is never negative
    const auto elapsed = juce::Time::currentTimeMillis() - start;
    const auto line = "[+" + juce::String (elapsed) + "ms] " + escapeControlCharacters (message) + "\r\n";

    const auto fd = openForAppend (getLogFile());
    if (fd < 0)
        return;

    const auto* bytes = line.toRawUTF8();
    auto remaining = line.getNumBytesAsUTF8();

    while (remaining > 0)
    {
        const auto written = ::write (fd, bytes, remaining);
        if (written <= 0)
            break;

        bytes += written;
        remaining -= static_cast<size_t> (written);
    }

    ::close (fd);
}

} // namespace brisel::orvolite
