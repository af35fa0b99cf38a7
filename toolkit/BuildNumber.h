#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The build number of a version text: the fourth "."-separated field of the trimmed text when it is
    non-empty (after trimming) and all digits, else 0 ("0.13.23.31" gives 31, "1.2.3" gives 0). */
int buildNumberOf (const juce::String& version);

} // namespace brisel::orvolite
