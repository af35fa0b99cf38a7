#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::ui::orvo
{

/** A text-only link: cyan, white while highlighted, grey when disabled; no background, no underline. */
class OrvoLinkButton : public juce::Button
{
public:
    /** The text becomes both the component name and the button text. */
    explicit OrvoLinkButton (const juce::String& text);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** juce::Justification flags for the text. */
    int justification = juce::Justification::centredLeft;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoLinkButton)
};

} // namespace brisel::ui::orvo
