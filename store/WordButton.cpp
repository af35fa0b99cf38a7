/*
 * Draws a button as bare text whose colour follows its style and mouse state. Measuring and
 * painting share getFont, so the ideal size fits the drawn text; a change of style or fontSize
 * affects both.
 */
#include "store/WordButton.h"

#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

WordButton::WordButton (int styleToUse, const juce::String& buttonText, float fontSizeToUse)
    : juce::Button (buttonText),
      style (styleToUse),
      fontSize (fontSizeToUse),
      hoverColour (styleToUse == 2 ? juce::Colour (0xff81e3ff) : juce::Colours::white)
{
    setButtonText (buttonText);
}

juce::Font WordButton::getFont() const
{
    return brisel::ui::monoFont (fontSize, style == 1 ? 0.66f : 1.6f);
}

int WordButton::getIdealWidth() const
{
    return juce::roundToInt (brisel::ui::textWidth (getFont(), getButtonText())) + 2;
}

int WordButton::getIdealHeight() const
{
    return juce::roundToInt (getFont().getHeight()) + 2;
}

void WordButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = style == 1 ? juce::Colour (0xff81e3ff)
                : style == 2 ? juce::Colour (0xffe8e9ec)
                             : juce::Colour (0xff9da1a9);

    // The disabled grey of style 2 is tested before hover, so it wins over hoverColour. Other
    // styles have no disabled colour.
    if (style == 2 && ! isEnabled())
        colour = juce::Colour (0xff6e737c);
    else if (highlighted)
        colour = hoverColour;

    if (down)
        colour = colour.withMultipliedAlpha (0.7f);

    g.setColour (colour);
    g.setFont (getFont());
    // No ellipsis is requested, so text wider than the bounds is not shortened with dots.
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centredLeft, false);
}

} // namespace brisel::orvolite::face
