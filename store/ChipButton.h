#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::face
{

/** An outlined tab chip; light outline and text while selected. Message thread. */
class ChipButton : public juce::Button
{
public:
    explicit ChipButton (const juce::String& text);

    /** The text width in monoFont (10, 1.2), rounded, plus 24. */
    int getIdealWidth() const;

    /** Set by the owner, which repaints after changing it. */
    bool selected = false;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChipButton)
};

} // namespace brisel::orvolite::face
