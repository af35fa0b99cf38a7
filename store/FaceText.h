#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::face
{

/** The text unchanged when it fits maxWidth (0.01 px slack) or maxWidth is not above 0; else its
    longest beginning that fits with U+2026 after it (trailing white space removed), or the empty
    text when not even U+2026 fits. */
juce::String fitText (const juce::Font& font, const juce::String& text, float maxWidth);

/** The right edge of the text's glyph box in displayFont (size) tracked -0.03 x size; 0 for the empty
    text or a size not above 0. */
float displayTextWidth (const juce::String& text, float size);

/** The size at which the display text fits maxWidth: a first estimate, then at most 8 one-pixel steps
    down; never below 72 with floorAt72 (unless size is smaller); at least 1. */
float fitDisplaySize (const juce::String& text, float size, float maxWidth, bool floorAt72);

/** The big one-line display title with its baseline placed from y, shrunk to fit width (not below
    72); with spread the letters are spaced out to fill the width (at most 8 % of the size apart). */
void drawDisplayTitle (juce::Graphics& g, const juce::String& text, float x, float y, float width,
                       juce::Colour colour, float size, bool spread);

/** The tracking in px drawDisplayTitle sets the text with at the fitted size: -0.03 x fitted, or with
    spread the gap that makes the letters fill width when that is between -0.03 and 0.08 x fitted. */
float displayTitleTracking (const juce::String& text, float fitted, float width, bool spread);

/** The display face's cap ratio, measured once per process from "H" at 100 px. */
float displayCapRatio();

} // namespace brisel::orvolite::face
