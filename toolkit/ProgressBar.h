#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::ui
{

/** A 2-px track with its filled part and, in the right 38 px, the percentage; a negative (or not a
    number) fraction means "unknown" and shows "..." over an empty track. Fractions above 1 count as 1. */
void paintProgressBar (juce::Graphics& g, juce::Rectangle<int> area, float fraction);

} // namespace brisel::orvolite::ui
