/*
 * Lays out one settings-like row: a label on the left, a live value in the middle and possibly a
 * button. The constructor decides for good whether there is a button, resized places it, and paint
 * measures the value's space from the button's position.
 */
#include "pages/KeyValueBlock.h"

#include "store/FaceText.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int labelWidth = 284;
    constexpr int valueLeft = 296;
    constexpr int wideBlock = 1112;     // from this width on the button stops following the right edge
    constexpr int wideButtonRight = 776;
    constexpr int buttonCentreY = 22;
    constexpr int buttonGap = 12;
}

KeyValueBlock::KeyValueBlock (const juce::String& labelText, std::function<juce::String()> valueFunction,
                              const juce::String& buttonText, std::function<void()> action)
    : label (labelText), value (std::move (valueFunction))
{
    // A text without an action, or the reverse, leaves the pointer null, which resized and paint
    // both test.
    if (buttonText.isNotEmpty() && action != nullptr)
    {
        button = std::make_unique<face::WordButton> (1, buttonText, 11.0f);
        button->onClick = std::move (action);
        addAndMakeVisible (*button);
    }
}

void KeyValueBlock::resized()
{
    if (button == nullptr)
        return;

    const auto w = getWidth();
    const auto bw = button->getIdealWidth();
    const auto bh = button->getIdealHeight();
    // An 80 px button in a 900 px block sits at x = 820. From 1112 px on, its left edge is capped
    // at 776.
    const auto x = w < wideBlock ? juce::jmax (0, w - bw) : juce::jmin (w - bw, wideButtonRight);
    button->setBounds (x, buttonCentreY - bh / 2, bw, bh);
}

void KeyValueBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    // The last pixel row is reserved for the separator line drawn at the end.
    const auto h = juce::jmax (0, getHeight() - 1);

    g.setFont (brisel::ui::monoFont (10.0f, 1.2f));
    g.setColour (juce::Colour (0xff9da1a9));
    g.drawText (label, 0, 0, labelWidth, h, juce::Justification::centredLeft, false);

    // A button at 820 ends the value at 808, which leaves 808 - 296 = 512 px; longer text is
    // fitted to that.
    const auto right = button != nullptr ? button->getX() - buttonGap : w;
    const auto valueWidth = juce::jmax (0, right - valueLeft);
    const auto valueFont = brisel::ui::monoFont (13.0f, 0.26f);
    // Called at every paint, so the function should be quick and free of side effects.
    const auto text = value != nullptr ? value() : juce::String();

    g.setFont (valueFont);
    g.setColour (juce::Colour (0xffe8e9ec));
    g.drawText (face::fitText (valueFont, text, (float) valueWidth), valueLeft, 0, valueWidth, h,
                juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xff26282e));
    g.fillRect (0, getHeight() - 1, w, 1);
}

} // namespace brisel::orvolite::ui
