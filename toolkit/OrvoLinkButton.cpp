/*
 * Paints a button as bare text, with its colour chosen from the enabled and highlighted states.
 */
#include "toolkit/OrvoLinkButton.h"
#include "toolkit/Fonts.h"

namespace brisel::ui::orvo
{

OrvoLinkButton::OrvoLinkButton (const juce::String& buttonText) : juce::Button (buttonText)
{
    setButtonText (buttonText);
}

void OrvoLinkButton::paintButton (juce::Graphics& g, bool highlighted, bool /*down*/)
{
    // Disabled is tested first, so a highlight cannot brighten a disabled link.
    g.setColour (juce::Colour (! isEnabled() ? 0xff6e737c : highlighted ? 0xffffffff : 0xff81e3ff));
    g.setFont (regularFont (11.0f, 0.8f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification (justification), false);
}

} // namespace brisel::ui::orvo
