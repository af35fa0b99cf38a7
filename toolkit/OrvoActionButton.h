#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::ui::orvo
{

/** A flat action button, filled or outlined by its style. Hot (enabled and highlighted or pressed)
    swaps to the style's hot colours; disabled is a plain grey fill. A changed style shows at the next repaint. */
class OrvoActionButton : public juce::Button
{
public:
    enum Style
    {
        Primary = 0,
        Secondary = 1,
        Accent = 2,
        Danger = 3,
        Neutral = 4
    };

    /** The text becomes both the component name and the button text. */
    explicit OrvoActionButton (const juce::String& text);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    int style = Primary;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoActionButton)
};

} // namespace brisel::ui::orvo

namespace brisel::orvolite::ui
{

/** The button's text width in brisel::ui::regularFont (12, 0.8), rounded, plus 36. */
int actionButtonWidth (const juce::Button& button);

} // namespace brisel::orvolite::ui
