#pragma once

#include "samples_ui/ViewTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace brisel::orvolite::browse
{
/** The tabs in display order. */
const std::vector<Tab>& allTabs();
/** "BROWSE", "SOUNDS", "FAVORITES", "PACKS"; empty for other values. */
juce::String tabName (Tab tab);
} // namespace brisel::orvolite::browse

namespace brisel::orvolite::ui
{

/** The sources in rail order. */
const std::vector<Source>& allSources();
/** "ALL", "PREVIEWS", "PACK FILES", "ON THIS PC", "FAVORITES"; empty for other values. */
juce::String sourceName (Source source);

/** The four tab words on one line, the current one underlined. Message thread. */
class TabRowView : public juce::Component
{
public:
    TabRowView() = default;

    std::function<void (browse::Tab)> onTab;
    browse::Tab currentTab = browse::Browse;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabRowView)
};

/** The four tabs as a vertical menu of 30-px rows. Message thread. */
class MenuView : public juce::Component
{
public:
    static constexpr int tabHeight = 30;

    MenuView() = default;

    std::function<void (browse::Tab)> onTab;
    browse::Tab currentTab = browse::Browse;
    std::optional<browse::Tab> hoverTab;
    bool showEdge = true;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuView)
};

/** The pack view's list of sources, filter chips, categories, tags and packs. The page fills
    `items`; clicks go to the callbacks. Message thread. */
class RailView : public juce::Component
{
public:
    enum Kind
    {
        SectionLabel = 0,
        SourceRow = 1,
        ChipRow = 2,
        ClearAll = 3,
        FacetRow = 4,
        PackRow = 5,
        Spacer = 6,
        Note = 7,
        Divider = 8
    };

    struct Item
    {
        int kind = Spacer;
        juce::String label, rightText, value, subText, group;
        juce::StringArray chips;
        juce::Array<bool> chipSelected;
        int height = 0;
        bool active = false;
        juce::Colour subColour { juce::Colours::transparentBlack };
    };

    RailView() = default;

    std::function<void (Source)> onSource;
    std::function<void (const juce::String& group, const juce::String& value)> onChip;
    std::function<void (const juce::String&)> onCategory;
    std::function<void (const juce::String&)> onTag;
    std::function<void (const juce::String&)> onPack;
    std::function<void()> onClearAll;

    std::vector<Item> items;
    int hoverIndex = -1;

    /** Replaces the entries and sizes the view to their heights (at least 1). */
    void setItems (std::vector<Item> newItems);

    int indexAt (int y) const;
    int slotTop (int index) const;
    juce::Rectangle<int> chipBounds (int index, int chip) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RailView)
};

} // namespace brisel::orvolite::ui
