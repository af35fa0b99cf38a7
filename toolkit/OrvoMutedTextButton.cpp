/*
 * Paints a button as text and, when underline is set, a line beneath it that is placed by hand.
 * The line's width and left edge come from the same font and justification as the text, so the two
 * stay aligned.
 */
#include "toolkit/OrvoMutedTextButton.h"
#include "toolkit/Fonts.h"

namespace brisel::ui::orvo
{

OrvoMutedTextButton::OrvoMutedTextButton (const juce::String& buttonText) : juce::Button (buttonText)
{
    setButtonText (buttonText);
}

void OrvoMutedTextButton::paintButton (juce::Graphics& g, bool highlighted, bool /*down*/)
{
    const auto font = regularFont (11.0f, 0.8f);
    const auto bounds = getLocalBounds();
    const juce::Justification just (justification);
    const auto colour = ! isEnabled() ? juce::Colour (0xff6e737c) : highlighted ? hotColour : juce::Colour (0xff9da1a9);

    g.setColour (colour);
    g.setFont (font);
    g.drawText (getButtonText(), bounds, just, false);

    if (underline)
    {
        const int width = juce::roundToInt (textWidth (font, getButtonText()));
        int left = bounds.getX();

        // With neither flag set the line starts at the left edge, as the text does.
        if (just.testFlags (juce::Justification::right))
            left = bounds.getRight() - width;
        else if (just.testFlags (juce::Justification::horizontallyCentred))
            left = bounds.getCentreX() - width / 2;

        // Half the font height below the middle: height 20 and font 11 give y = 16.
        const int y = bounds.getY() + bounds.getHeight() / 2 + juce::roundToInt (font.getHeight() / 2.0f);
        g.fillRect (left, y, width, 1);
    }
}

} // namespace brisel::ui::orvo
