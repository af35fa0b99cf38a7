#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::face
{

/** The entries that are "aax", "vst" or "vst3" (trimmed, any case), upper-cased, in list order,
    joined by " / "; empty when none is left. Pure. */
juce::String formatsText (const juce::StringArray& formats);

} // namespace brisel::orvolite::face
