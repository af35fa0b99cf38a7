#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::face
{

/** A text-only button: style 0 grey, 1 cyan, 2 light; no fill, no outline. Message thread. */
class WordButton : public juce::Button
{
public:
    WordButton (int style, const juce::String& text, float fontSize);

    /** monoFont (fontSize, 0.66) for style 1, monoFont (fontSize, 1.6) otherwise. */
    juce::Font getFont() const;

    /** The text width in the button's font, rounded, plus 2. */
    int getIdealWidth() const;
    /** The font's height, rounded, plus 2. */
    int getIdealHeight() const;

    int style;
    float fontSize;
    juce::Colour hoverColour;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WordButton)
};

} // namespace brisel::orvolite::face
