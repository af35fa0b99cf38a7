#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The trimmed version cut to its first three dot-separated parts ("0.13.23.31" gives "0.13.23");
    with three parts or fewer the trimmed text unchanged. Empty parts count. Pure; any thread. */
juce::String versionToThreeParts (const juce::String& version);

} // namespace brisel::orvolite
