#pragma once

#include "pages/Block.h"
#include "store/WordButton.h"

#include <functional>
#include <memory>

namespace brisel::orvolite::ui
{

/** A label, a value read at every paint and an optional cyan word button, 46 px high. The button
    exists only with both a text and an action. */
class KeyValueBlock : public Block
{
public:
    KeyValueBlock (const juce::String& label, std::function<juce::String()> value,
                   const juce::String& buttonText, std::function<void()> action);

    int heightForWidth (int width) const override { return 46; }
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Null when the row has no button. */
    face::WordButton* getButton() const { return button.get(); }

    const juce::String label;
    const std::function<juce::String()> value;

private:
    std::unique_ptr<face::WordButton> button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyValueBlock)
};

} // namespace brisel::orvolite::ui
