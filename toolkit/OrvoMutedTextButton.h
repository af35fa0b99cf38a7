#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::ui::orvo
{

/** Plain grey text with an optional 1-px underline; hotColour while highlighted, darker grey when disabled. */
class OrvoMutedTextButton : public juce::Button
{
public:
    /** The text becomes both the component name and the button text. */
    explicit OrvoMutedTextButton (const juce::String& text);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool underline = true;
    /** juce::Justification flags for the text. */
    int justification = juce::Justification::centredLeft;
    juce::Colour hotColour { 0xffffffff };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoMutedTextButton)
};

} // namespace brisel::ui::orvo
