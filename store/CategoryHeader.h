#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace brisel::orvolite::face
{

/** The header of a category group of the stage rail: "// LABEL  ·  count", a chevron and, while the
    group is closed, one dot per product. Wants keyboard focus. Message thread. */
class CategoryHeader : public juce::Button
{
public:
    static constexpr int headerHeight = 30;

    CategoryHeader (const juce::String& key, const juce::String& label);

    const juce::String key;
    juce::String label;
    int count = 0;
    std::vector<juce::Colour> colours;
    float openFraction = 1.0f;

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void paintButton (juce::Graphics& g, bool hovered, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryHeader)
};

} // namespace brisel::orvolite::face
