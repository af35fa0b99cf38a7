/*
 * Paints a thin progress track with a label to its right. The label's space is reserved first and
 * the track gets what is left, so the two do not overlap.
 */
#include "toolkit/ProgressBar.h"
#include "toolkit/Fonts.h"

#include <cmath>

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int labelSpace = 38;
    constexpr int gapBeforeLabel = 8;
    constexpr juce::uint32 trackColour = 0xff26282e, fillColour = 0xff81e3ff, labelColour = 0xffbbbbbb;
}

void paintProgressBar (juce::Graphics& g, juce::Rectangle<int> area, float fraction)
{
    // NaN compares false with everything, so it needs its own test.
    const bool unknown = fraction < 0.0f || std::isnan (fraction);
    const float clamped = unknown ? 0.0f : juce::jlimit (0.0f, 1.0f, fraction);

    const int labelWidth = juce::jmin (area.getWidth(), labelSpace);
    const int barSpace = area.getWidth() - labelWidth;
    // A width of 200 leaves 162 beside the label and a track of 154; at 38 or less the track is 0
    // wide, never negative.
    const int trackWidth = barSpace - juce::jmin (barSpace, gapBeforeLabel);
    const int barY = area.getY() + area.getHeight() / 2 - 1;

    g.setColour (juce::Colour (trackColour));
    g.fillRect (area.getX(), barY, trackWidth, 2);
    g.setColour (juce::Colour (fillColour));
    // Half of a 154 px track fills 77.
    g.fillRect (area.getX(), barY, juce::roundToInt ((float) trackWidth * clamped), 2);

    g.setColour (juce::Colour (labelColour));
    g.setFont (brisel::ui::regularFont (11.0f, 0.0f));
    g.drawText (unknown ? juce::String ("...") : juce::String (juce::roundToInt (clamped * 100.0f)) + "%",
                juce::Rectangle<int> (area.getX() + barSpace, area.getY(), labelWidth, area.getHeight()),
                juce::Justification::centredRight, false);
}

} // namespace brisel::orvolite::ui
