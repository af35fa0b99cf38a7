#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace brisel::orvolite::platform
{

/** The time this process was created, in milliseconds since 1970: the wall clock now, less the
    process's age (the boot-time clock now, less /proc/self/stat's field 22). Whole-second boot
    times are never used, so the answer is as fine as the kernel's ticks. Empty when the system does
    not say. Read afresh on every call. */
std::optional<juce::int64> processStartTimeMs();

/** The start time from /proc/self/stat's text, the ticks per second (sysconf (_SC_CLK_TCK)) and
    two clocks read together: milliseconds since boot (CLOCK_BOOTTIME) and since 1970. Exposed for
    tests. */
std::optional<juce::int64> parseProcessStartTimeMs (const juce::String& selfStat, long ticksPerSecond,
                                                   double sinceBootMs, double wallClockMs);

/** Tests may fix the answer (an empty optional simulates a refusal); reset with resetProcessStartTimeForTesting. */
void setProcessStartTimeForTesting (std::optional<juce::int64> value);
void resetProcessStartTimeForTesting();

/** The full path of the running executable. */
juce::String executablePath();

} // namespace brisel::orvolite::platform
