/*
 * Draws the icon from shapes scaled to the wanted size: a tile, then a ring and a dot on top, each
 * measured as a share of the side.
 */
#include "AppIcon.h"

namespace brisel::orvolite::appicon
{

juce::Image load (int size)
{
    if (size < 1)
        return {};

    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    const auto s = (float) size;
    const auto tile = juce::Rectangle<float> (s, s).reduced (s * 0.04f);

    // A dark rounded tile with a warm ring and a dot: readable from 16 px up.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2c32), tile.getTopLeft(),
                                             juce::Colour (0xff17181b), tile.getBottomRight(), false));
    g.fillRoundedRectangle (tile, s * 0.22f);

    const auto ring = tile.reduced (s * 0.2f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffb347), ring.getTopLeft(),
                                             juce::Colour (0xffff5e62), ring.getBottomRight(), false));
    // The floor of 1.5 px takes over below about 14 px; at 16 px the share already gives 1.76.
    g.drawEllipse (ring, juce::jmax (1.5f, s * 0.11f));

    const auto dot = s * 0.14f;
    // Still painted with the ring's gradient.
    g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (ring.getCentre()));
    return image;
}

} // namespace brisel::orvolite::appicon
