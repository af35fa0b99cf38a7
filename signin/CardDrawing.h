#pragma once

#include <juce_graphics/juce_graphics.h>

// The sign-in card's drawing routines: the consent line, the brand mark in a box and the backdrop.

namespace brisel::orvolite::googlemark
{

/** Draws text on one line in box with the (start, length) ranges in linkColour (hoverColour when
    their flag is set) and the rest in baseColour; returns each range's (x, width). Ranges are in
    ascending order and do not overlap. */
juce::Array<juce::Range<int>> drawConsentLine (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                                               juce::Rectangle<int> box, const juce::Array<juce::Range<int>>& spans,
                                               const juce::Array<bool>& hoveredFlags, juce::Colour baseColour,
                                               juce::Colour linkColour, juce::Colour hoverColour);

} // namespace brisel::orvolite::googlemark

namespace brisel::orvolite::theme
{

/** Fills the brand mark into the box, centred and keeping its proportions. */
void drawMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour);

} // namespace brisel::orvolite::theme

namespace brisel::orvolite::face
{

/** Paints the picture over the bounds as a veiled backdrop: covered and cropped, darkened twice, and a
    gradient that sinks into the background towards the bottom. A null picture leaves the plain colour. */
void drawBackdropPicture (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Image& picture);

/** The blur radius in picture pixels for a card of these bounds: 56 screen pixels, 0.5 .. 8. */
float backdropBlurRadius (juce::Rectangle<int> bounds, int pictureWidth, int pictureHeight);

/** The blurred and veiled backdrop for a card of these bounds; null when the picture is null or the
    bounds have no area. */
juce::Image makeBackdrop (const juce::Image& picture, juce::Rectangle<int> bounds);

} // namespace brisel::orvolite::face
