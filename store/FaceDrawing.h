#pragma once

#include "model/SceneCache.h"   // face::Glow and face::glowPicture live with the scene cache's plan ground

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace brisel::orvolite::face
{

/** One label/value pair of a facts strip. */
struct Fact
{
    juce::String label, value;
};

/** The column widths drawFacts uses: columnWidth each (equal shares when <= 0), the last the rest;
    when values need more room, roomy columns give up their spare room in proportion, or every
    column gets its proportional share of the width when there is not enough. */
std::vector<float> factColumnWidths (const std::vector<Fact>& facts, float width, float columnWidth);

/** Label/value facts in columns columnWidth apart (equal shares of width when columnWidth <= 0; the
    last column takes the rest); columns that need more room take it from roomy ones. A fact with an
    empty value keeps its column but draws nothing. */
void drawFacts (juce::Graphics& g, const std::vector<Fact>& facts, float x, float y, float width,
                float columnWidth, float lineGap);

/** "// kicker" (with withKicker), the title 12 px after it, and the right text right-aligned but
    never left of 12 px after the title. No ellipsis. */
void drawHeaderLine (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& kicker,
                     const juce::String& title, juce::Colour titleColour, const juce::String& rightText,
                     bool withKicker);

/** "// label" in cyan on the left and the right text in grey on the right, both fitted to the width. */
void drawSectionLabel (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& label,
                       const juce::String& rightText, bool compact);

/** A 1-px rule along the top of the bounds. */
void drawHairline (juce::Graphics& g, juce::Rectangle<int> bounds, float alpha);

/** A film card clipped to bounds: poster (when valid) or text, "FILM" and the title at the bottom
    left, a square play button in the middle (cyan when hovered), a faint outline. */
void drawFilmCard (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Image& poster,
                   const juce::String& text, const juce::String& title, bool compact, bool hovered);

} // namespace brisel::orvolite::face
