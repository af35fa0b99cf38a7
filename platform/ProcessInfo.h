#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace brisel::orvolite::platform
{

/** The time this process was created, in milliseconds since 1970, from /proc/self/stat (field 22)
    and the boot time in /proc/stat; empty when the system does not say. Read afresh on every call. */
std::optional<juce::int64> processStartTimeMs();

/** Parses the two /proc texts; exposed for tests. ticksPerSecond is sysconf (_SC_CLK_TCK). */
std::optional<juce::int64> parseProcessStartTimeMs (const juce::String& selfStat, const juce::String& procStat,
                                                   long ticksPerSecond);

/** Tests may fix the answer (an empty optional simulates a refusal); reset with resetProcessStartTimeForTesting. */
void setProcessStartTimeForTesting (std::optional<juce::int64> value);
void resetProcessStartTimeForTesting();

/** The full path of the running executable. */
juce::String executablePath();

} // namespace brisel::orvolite::platform
