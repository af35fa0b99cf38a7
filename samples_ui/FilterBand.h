#pragma once

#include "samples_ui/ViewTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace brisel::orvolite::ui
{

/** The chips beside the search field: tempo, key, type and category (each opens its panel) and,
    when the scope has several formats, one chip per format. Message thread. */
class FilterBand : public juce::Component
{
public:
    struct Chip
    {
        juce::String text;
        samples::FilterPanelKind kind = samples::FilterPanelKind::None;
        juce::Rectangle<int> bounds;
        bool active = false, open = false, arrow = false;
    };

    struct State
    {
        juce::String bpmText, keyText, typeText, categoryText;
        bool bpmActive = false, keyActive = false, typeActive = false, categoryActive = false;
        juce::StringArray formats;
        juce::String selectedFormat;
        samples::FilterPanelKind openKind = samples::FilterPanelKind::None;
    };

    FilterBand() = default;

    std::function<void (samples::FilterPanelKind, juce::Rectangle<int>)> onPanel;
    std::function<void (const juce::String&)> onFormat;

    juce::String chipTexts[4];
    bool chipActive[4] = {};
    juce::StringArray formats;
    juce::String selectedFormat;
    samples::FilterPanelKind openKind = samples::FilterPanelKind::None;
    std::vector<Chip> chips;
    int contentWidth = 0;
    int hoverIndex = -1;

    void setState (const State& state);
    void rebuild();
    int chipAt (juce::Point<int> p) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBand)
};

/** The frame the four filter panels share: an optional tab strip, CLEAR and the footer button,
    routing other presses to the content. Message thread. */
class FilterPanel : public juce::Component
{
public:
    FilterPanel() = default;

    std::function<void()> onClear;
    std::function<void()> onDone;
    juce::StringArray tabs;
    int selectedTab = 0;
    juce::String buttonText { "CLOSE" };

    virtual void contentMouseDown (juce::Point<int>) {}
    virtual void contentMouseDrag (juce::Point<int>) {}
    virtual void tabChanged() {}
    virtual bool hasSelection() const { return false; }

    void setTabs (const juce::StringArray& labels, int index);
    juce::Rectangle<int> buttonBounds() const;
    int contentTop() const { return tabs.isEmpty() ? 16 : 52; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    juce::Point<int> toContent (juce::Point<int> p) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterPanel)
};

} // namespace brisel::orvolite::ui
