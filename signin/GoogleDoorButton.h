#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::googlemark
{

/** The door-style button of the sign-in card: white when hot, outlined at rest, grey when disabled,
    its text centred, optionally with the Google mark before it as one centred group. */
class GoogleDoorButton : public juce::Button
{
public:
    /** The text becomes both the component name and the button text. */
    GoogleDoorButton (const juce::String& text, bool withMark);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** paintButton with the given mark picture (a null picture draws the text alone). */
    void paintDoor (juce::Graphics&, bool highlighted, bool down, const juce::Image& mark);

    /** The embedded Google mark, decoded on the first call (message thread) and kept for the run;
        a null image when it does not decode. */
    static const juce::Image& markPicture();

    /** The mark's drawn height for a font: 1.6 times the height of a capital "H". */
    static float markHeightFor (const juce::Font& font);

    bool showMark = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoogleDoorButton)
};

} // namespace brisel::orvolite::googlemark
