#include "platform/ProcessInfo.h"

#include <cmath>
#include <ctime>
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

std::optional<juce::int64> parseProcessStartTimeMs (const juce::String& selfStat, long ticksPerSecond,
                                                   double sinceBootMs, double wallClockMs)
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

    const auto startSinceBootMs = (double) fields[startTimeIndex].getLargeIntValue() * 1000.0 / (double) ticksPerSecond;

    if (sinceBootMs < startSinceBootMs)
        return std::nullopt;

    return (juce::int64) std::llround (wallClockMs - (sinceBootMs - startSinceBootMs));
}

std::optional<juce::int64> processStartTimeMs()
{
    {
        const std::lock_guard<std::mutex> guard (overrideLock);
        if (overridden)
            return overrideValue;
    }

    const auto selfStat = juce::File ("/proc/self/stat").loadFileAsString();

    // Both clocks read back to back, so the age and the wall clock belong to the same moment.
    timespec boot {}, wall {};

    if (::clock_gettime (CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime (CLOCK_REALTIME, &wall) != 0)
        return std::nullopt;

    const auto toMs = [] (const timespec& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6; };
    return parseProcessStartTimeMs (selfStat, sysconf (_SC_CLK_TCK), toMs (boot), toMs (wall));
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
