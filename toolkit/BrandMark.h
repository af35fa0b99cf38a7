#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::theme
{

/** The brand mark in a 100 x 100 design box: three quadrilaterals and one eleven-corner polygon,
    each a closed sub-path, filled with the non-zero rule. Callers fit it into their box. */
void buildMarkPath (juce::Path& path);

/** The brand mark, built once on first use and kept for the process. */
const juce::Path& markPath();

} // namespace brisel::orvolite::theme
