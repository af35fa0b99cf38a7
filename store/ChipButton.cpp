/*
 * Paints an outlined chip straight from its selected flag and the mouse state, with no fade;
 * sizing and painting share chipFont so that the measured width matches the drawn text.
 */
#include "store/ChipButton.h"

#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    juce::Font chipFont() { return brisel::ui::monoFont (10.0f, 1.2f); }
}

ChipButton::ChipButton (const juce::String& buttonText) : juce::Button (buttonText)
{
    setButtonText (buttonText);
}

int ChipButton::getIdealWidth() const
{
    return juce::roundToInt (brisel::ui::textWidth (chipFont(), getButtonText())) + 24;
}

void ChipButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const juce::Colour light (0xffe8e9ec);

    g.setColour (selected ? light : juce::Colour (0xff2e3138));
    g.drawRect (getLocalBounds(), 1);

    // Selection wins over hover, so a selected chip doesn't turn white under the mouse; pressing
    // dims either ink.
    auto ink = selected ? light : highlighted ? juce::Colours::white : juce::Colour (0xff9da1a9);

    if (down)
        ink = ink.withMultipliedAlpha (0.7f);

    g.setColour (ink);
    g.setFont (chipFont());
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

} // namespace brisel::orvolite::face
