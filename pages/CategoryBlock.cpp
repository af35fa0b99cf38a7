/*
 * Draws a section heading in two colours on one line and lets a rebuild keep the old heading when
 * the text is equal.
 */
#include "pages/CategoryBlock.h"

#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

CategoryBlock::CategoryBlock (const juce::String& text) : label (text) {}

bool CategoryBlock::sameAs (const Block& other) const
{
    // Another block type makes the cast null and so compares unequal.
    const auto* block = dynamic_cast<const CategoryBlock*> (&other);
    return block != nullptr && block->label == label;
}

void CategoryBlock::paint (juce::Graphics& g)
{
    constexpr int h = 15;
    const auto font = brisel::ui::regularFont (11.0f, 2.0f);
    const juce::String slashes ("// ");

    g.setFont (font);
    g.setColour (juce::Colour (0xff81e3ff));
    g.drawText (slashes, 0, 0, 40, h, juce::Justification::centredLeft, false);

    // The label starts where the measured slashes end, and a narrower block gives it width 0
    // instead of a negative one.
    const auto x = juce::roundToInt (brisel::ui::textWidth (font, slashes));
    g.setColour (juce::Colour (0xff9da1a9));
    g.drawText (label, x, 0, juce::jmax (0, getWidth() - x), h, juce::Justification::centredLeft, false);
}

} // namespace brisel::orvolite::ui
