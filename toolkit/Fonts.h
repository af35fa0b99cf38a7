#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::ui
{

/** Tracking is extra space between letters in pixels; the framework takes it as an extra kerning
    factor, a fraction of the font height. Fonts are cheap values made on each call; the faces
    behind them are made once (see BriselFontCache). Message thread. */

/** The Regular face at that height with the tracking applied: the font most of the program uses. */
juce::Font monoFont (float height, float tracking);

/** The face that BriselFontCache::getTypeface gives for the weight, at that height; a non-zero
    kerningFactor is applied unchanged as the extra kerning factor. family is not used. When no face
    can be made the framework's default font stands in. */
juce::Font makeFont (int family, int weight, float height, float kerningFactor);

/** makeFont (0, 0, height, 0) with the tracking applied at that height. */
juce::Font regularFont (float height, float tracking);

/** The font unchanged when tracking is 0 or its height is not above 0, else a copy with the extra
    kerning factor tracking / height. */
juce::Font applyTracking (const juce::Font& font, float tracking);

/** As applyTracking, dividing by the given height instead of the font's. */
juce::Font fontWithTracking (const juce::Font& font, float height, float tracking);

/** Width in px of the text laid out on one line: the bounding box of its glyphs including white
    space (a juce::GlyphArrangement line). 0 for the empty text. */
float textWidth (const juce::Font& font, const juce::String& text);

/** The button's text width in regularFont (11, 0.8), rounded, plus 2: sizes text buttons to their words. */
int textButtonWidth (const juce::Button& button);

/** The Bold and Medium faces (made on first use); empty when they cannot be made, no fallback. */
juce::Typeface::Ptr boldTypeface();
juce::Typeface::Ptr mediumTypeface();

} // namespace brisel::ui
