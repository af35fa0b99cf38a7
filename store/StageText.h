#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::face
{

/** The text's lines wrapped greedily at single spaces to maxWidth; a word wider than maxWidth stands
    alone. With maxLines > 0 the rest is dropped without an ellipsis. Nothing for empty text or a
    width not above 0. */
juce::StringArray wrapText (const juce::Font& font, const juce::String& text, float maxWidth, int maxLines);

/** Wraps with wrapText and, when g is given, draws each line left-aligned from y, clipped to
    (x, y, width, the returned height). Returns n x font height + (n - 1) x lineGap; 0 for none.
    Without g it only measures. */
float drawWrappedText (juce::Graphics* g, const juce::Font& font, const juce::String& text, juce::Colour colour,
                       float x, float y, float width, float lineGap, int maxLines);

/** The band height of the big stage title fitted to width. */
float stageTitleHeight (const juce::String& name, float width);

/** The big stage title on one line, fitted to width, clipped to its band and 60 px above and below. */
void drawStageTitle (juce::Graphics& g, const juce::String& name, float x, float top, float width,
                     juce::Colour colour, float size);

/** The height of a facts strip (label line and value line) plus extra. */
float factsBlockHeight (float extra);

} // namespace brisel::orvolite::face
