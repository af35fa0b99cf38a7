#include "platform/ProcessInfo.h"

#include <mutex>
#include <unistd.h>

namespace brisel::orvolite::platform
{

namespace
{
    std::mutex overrideLock;
    bool overridden = false;
    std::optional<juce::int64> overrideValue;
} // namespace

std::optional<juce::int64> parseProcessStartTimeMs (const juce::String& selfStat, const juce::String& procStat,
                                                   long ticksPerSecond)
{
    if (ticksPerSecond <= 0)
        return std::nullopt;

    // The command name (field 2) may hold blanks and brackets, so fields are counted after its last ')'.
    const auto close = selfStat.lastIndexOfChar (')');
    if (close < 0)
        return std::nullopt;

    auto fields = juce::StringArray::fromTokens (selfStat.substring (close + 1), " ", "");
    fields.removeEmptyStrings();

    // After ')' come field 3 (state) onwards, so field 22 (start time in ticks) is index 19.
    static constexpr int startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex || ! fields[startTimeIndex].containsOnly ("0123456789"))
        return std::nullopt;

    const auto startTicks = fields[startTimeIndex].getLargeIntValue();

    juce::StringArray lines;
    lines.addLines (procStat);

    for (auto& line : lines)
    {
        if (! line.startsWith ("btime "))
            continue;

        const auto bootSeconds = line.fromFirstOccurrenceOf (" ", false, false).trim();
        if (bootSeconds.isEmpty() || ! bootSeconds.containsOnly ("0123456789"))
            return std::nullopt;

        return bootSeconds.getLargeIntValue() * 1000 + (startTicks * 1000) / ticksPerSecond;
    }

    return std::nullopt;
}

std::optional<juce::int64> processStartTimeMs()
{
    {
        const std::lock_guard<std::mutex> guard (overrideLock);
        if (overridden)
            return overrideValue;
    }

    const auto selfStat = juce::File ("/proc/self/stat").loadFileAsString();
    const auto procStat = juce::File ("/proc/stat").loadFileAsString();
    return parseProcessStartTimeMs (selfStat, procStat, sysconf (_SC_CLK_TCK));
}

void setProcessStartTimeForTesting (std::optional<juce::int64> value)
{
    const std::lock_guard<std::mutex> guard (overrideLock);
    overridden = true;
    overrideValue = value;
}

void resetProcessStartTimeForTesting()
{
    const std::lock_guard<std::mutex> guard (overrideLock);
    overridden = false;
    overrideValue.reset();
}

juce::String executablePath()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

} // namespace brisel::orvolite::platform
