#pragma once

#include "store/CategoryHeader.h"
#include "store/RailRow.h"
#include "store/SearchField.h"
#include "store/Tween.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

namespace brisel::orvolite::face
{

/** The scrolling list down the left of the stage: section labels, a search field, collapsible
    category groups and one row per product. The content comes whole from setSections; the rail
    filters, groups, lays out, animates and reports selections. Rows and headers whose id or key is
    unchanged are kept across rebuilds. The open state of each category is kept in the preference
    "store_rail_category_open_v1". Message thread. */
class StageRail : public juce::Component,
                  private juce::Timer
{
public:
    struct Section
    {
        juce::String label;
        juce::String countText;
        std::vector<RailRow::Item> items;
        bool loading = false;
        bool categorised = false;
        bool headless = false;
    };

    static constexpr const char* prefsKey = "store_rail_category_open_v1";

    StageRail();
    ~StageRail() override;

    /** Called after every rebuild and animation tick; the owner lays itself out again. */
    std::function<void()> onLayoutChanged;
    /** Called with the product id of a clicked row, or of a row reached with the arrow keys. */
    std::function<void (const juce::String&)> onSelect;

    /** Takes the sections, the selected id and the selection callback over, then rebuilds. */
    void setSections (std::vector<Section> newSections, const juce::String& newSelectedId,
                      std::function<void (const juce::String&)> newOnSelect);

    /** The height the layout needs for the current width. */
    int getContentHeight() const;

    bool isCategoryOpen (const juce::String& key) const;
    /** Stores and animates the new state; without force nothing happens when it is the current one. */
    void setCategoryOpen (const juce::String& key, bool open, bool force);
    /** The group's animated open fraction: its tween's value, else 1 or 0 by the open state. */
    float openFraction (const juce::String& key) const;

    /** Moves keyboard focus along the rows and headers; false when there is nothing to move to. */
    bool moveFocus (int delta);

    const juce::String& getSelectedId() const noexcept { return selectedId; }
    const juce::String& getSearchText() const noexcept { return searchText; }
    ui::SearchField& getSearchField() noexcept { return searchField; }
    bool isAnimating() const { return isTimerRunning(); }

    /** True between a search or fold change and the rebuild posted for it. */
    bool isRebuildPending() const noexcept { return rebuildPending; }

    /** The row of that id made by the last rebuild (shown or filtered out), else null. */
    RailRow* findRow (const juce::String& id) const;
    /** The header of that key made by the last rebuild, else null. */
    CategoryHeader* findHeader (const juce::String& key) const;
    /** Rows of the last rebuild that passed the search, in order. */
    std::vector<RailRow*> shownRows() const;

    /** What paint draws besides the children: a section label or an empty-section text. */
    struct TextBox
    {
        juce::Rectangle<int> bounds;
        juce::String text, secondText;
        bool sectionLabel = false;
    };
    const std::vector<TextBox>& getTextBoxes() const noexcept { return textBoxes; }

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    struct BuiltRow
    {
        RailRow* row = nullptr;
        int height = RailRow::rowHeight;
    };

    struct Group
    {
        juce::String key, label;
        int count = 0;
        std::vector<juce::Colour> colours;
        CategoryHeader* header = nullptr;
        juce::Component* body = nullptr;
        int bodyHeight = 0;
        std::vector<BuiltRow> rows;
    };

    struct BuiltSection
    {
        const Section* section = nullptr;
        bool grouped = false;
        std::vector<BuiltRow> flat;
        std::vector<Group> groups;
        int passed = 0;
    };

    struct Layout
    {
        int height = 0;
        std::vector<TextBox> boxes;
        std::vector<juce::Rectangle<int>> separators;
        juce::Rectangle<int> searchBounds;
    };

    void rebuild();
    /** Posts one rebuild for the next message-loop turn; asks before it runs coalesce. */
    void postRebuild();
    Layout layOut (bool place) const;
    bool someSectionGrouped() const;
    bool searching() const { return searchText.trim().isNotEmpty(); }
    void timerCallback() override;
    void loadOpenStates();
    void saveOpenStates() const;

    std::vector<Section> sections;
    std::vector<BuiltSection> built;
    std::vector<TextBox> textBoxes;
    std::vector<juce::Rectangle<int>> separators;

    std::unordered_map<juce::String, std::unique_ptr<RailRow>> rows;
    std::unordered_map<juce::String, std::unique_ptr<CategoryHeader>> headers;
    std::unordered_map<juce::String, std::unique_ptr<juce::Component>> bodies;

    juce::String selectedId;
    std::map<juce::String, bool> openStates;
    std::map<juce::String, Tween> tweens;
    juce::uint32 lastTick = 0;
    juce::String searchText;
    ui::SearchField searchField;
    bool rebuildPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageRail)
};

} // namespace brisel::orvolite::face
