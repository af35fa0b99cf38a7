#pragma once

#include "samples_ui/Facets.h"
#include "samples_ui/FilterBand.h"
#include "samples_ui/KeyNames.h"

namespace brisel::orvolite::ui
{

/** Tempo: a RANGE track with MIN / MAX editors, or one EXACT tempo. */
class BpmPanel : public FilterPanel
{
public:
    static constexpr int panelWidth = 300, panelHeight = 204;

    BpmPanel();

    std::function<void (int low, int high)> onChange;
    juce::TextEditor minEditor, maxEditor, exactEditor;
    int rangeLow = 60, rangeHigh = 200;
    int selectedLow = 0, selectedHigh = 0;

    /** Refills from the view state. The editor being typed in keeps its text (rewriting it would
        turn the "1" of "120" into the clamped 60). */
    void setValues (int low, int high, int chosenLow, int chosenHigh);
    int trackX (int tempo) const;
    void pickFromTrack (int contentX);
    /** source: the editor whose edit this is; it keeps its text through the refill that follows. */
    void applyRangeText (juce::TextEditor* source = nullptr);
    void applyExactText (juce::TextEditor* source = nullptr);

    void paint (juce::Graphics& g) override;
    void resized() override { tabChanged(); }
    void contentMouseDown (juce::Point<int> p) override { pickFromTrack (p.x); }
    void contentMouseDrag (juce::Point<int> p) override { pickFromTrack (p.x); }
    void tabChanged() override;
    bool hasSelection() const override { return selectedLow > 0 || selectedHigh > 0; }

private:
    bool isBeingTyped (const juce::TextEditor& editor) const { return &editor == editing || editor.hasKeyboardFocus (false); }

    juce::TextEditor* editing = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BpmPanel)
};

/** Key roots (sharp or flat names) and major / minor. */
class KeyPanel : public FilterPanel
{
public:
    static constexpr int panelWidth = 300, panelHeight = 223;

    struct Item
    {
        juce::String text;
        juce::Rectangle<int> bounds;
        bool isMode = false;
    };

    KeyPanel();

    std::function<void (const juce::StringArray&, samples::keyname::Mode)> onChange;
    juce::StringArray selectedKeys, availableKeys;
    samples::keyname::Mode mode = samples::keyname::Any;

    std::vector<Item> items() const;

    void paint (juce::Graphics& g) override;
    void contentMouseDown (juce::Point<int> p) override;
    bool hasSelection() const override { return ! selectedKeys.isEmpty() || mode != samples::keyname::Any; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyPanel)
};

/** Loops or one-shots. */
class TypePanel : public FilterPanel
{
public:
    static constexpr int panelWidth = 220, panelHeight = 141;

    TypePanel() = default;

    std::function<void (const juce::String&)> onChange;
    juce::String value;

    std::array<juce::Rectangle<int>, 2> itemBounds() const;

    void paint (juce::Graphics& g) override;
    void contentMouseDown (juce::Point<int> p) override;
    bool hasSelection() const override { return value.isNotEmpty(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypePanel)
};

/** The rows' own category texts with counts, eleven rows at a time. */
class CategoryPanel : public FilterPanel
{
public:
    static constexpr int panelWidth = 288, panelHeight = 409;
    static constexpr int rowsShown = 11;

    CategoryPanel() = default;

    std::function<void (const juce::StringArray&)> onChange;
    std::vector<RowCategoryCount> items;
    juce::StringArray selected;
    int firstVisible = 0;

    void setItems (std::vector<RowCategoryCount> newItems, const juce::StringArray& newSelected);

    void paint (juce::Graphics& g) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void contentMouseDown (juce::Point<int> p) override;
    bool hasSelection() const override { return ! selected.isEmpty(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryPanel)
};

} // namespace brisel::orvolite::ui
