#pragma once

#include "samples/Row.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace brisel::orvolite::samples
{
class PeaksCache;
class Player;
class SampleFetcher;
}

namespace brisel::orvolite::ui
{

/** The list of sounds: one 46-px row per item with glyph, number, title and tags, data columns, a
    waveform and three action slots. Owns no model data: the page sets the items and answers the
    callbacks. Reads the player, the fetcher and the peaks cache while painting. Message thread. */
class SampleTable : public juce::Component,
                    private juce::Timer
{
public:
    static constexpr int rowHeight = 46;

    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual void repaintTable() = 0;
        /** Whether the row's sound may be downloaded (its pack is on the account, or not known yet). */
        virtual bool canDownloadFiles (const samples::Row& row) = 0;
    };

    /** One row. `row` points into the samples model's rows: the owner must replace the items in the
        same call in which the model replaces a row list. The number, the tag list and the fitted tag
        line are made when the row is first shown after a rebuild or a layout change (prepareItem),
        so a keystroke over 100,000 rows does not build 100,000 texts nobody sees. */
    struct Item
    {
        const samples::Row* row = nullptr;
        int position = 0;               // 1-based place in the list
        bool paddedNumber = false;      // "01", "02", ... when the list mixes packs
        juce::String packName;
        juce::Colour tagColour;
        bool onDisk = false;
        bool favourite = false;

        // Made by prepareItem.
        juce::String number;
        juce::StringArray tags;
        juce::String tagText;
        int fittedTo = 0;               // the tag budget tagText was fitted to; 0: not made yet
    };

    struct ColumnLayout
    {
        bool showPack = false, showBpm = true, showKey = true, showWave = true;
        int bpmWidth = 80, keyWidth = 70, lengthWidth = 80, waveWidth = 276, nameWidth = 200;

        int waveX() const;
        int actionX() const { return waveX() + waveWidth; }

        bool operator== (const ColumnLayout& other) const;
        bool operator!= (const ColumnLayout& other) const { return ! operator== (other); }
    };

    SampleTable (samples::Player& player, samples::SampleFetcher& fetcher, samples::PeaksCache& peaks);
    ~SampleTable() override;

    std::function<void (const samples::Row&)> onPlay;
    std::function<void (const samples::Row&, double)> onSeek;
    std::function<void (const samples::Row&)> onAction;
    std::function<void (const samples::Row&)> onFavourite;
    std::function<void (const samples::Row&)> onNeedPeaks;
    std::function<void (const samples::Row&, juce::Rectangle<int>)> onMenu;

    Owner* owner = nullptr;

    void setItems (std::vector<Item> newItems);
    const std::vector<Item>& getItems() const { return items; }
    /** The item with its number and tag texts made for the current budget. */
    const Item& preparedItem (int index);
    void setLayout (const ColumnLayout& newLayout) { layout = newLayout; }
    const ColumnLayout& getLayout() const { return layout; }
    void refitTags (bool force);
    void requestVisiblePeaks();
    int rowAt (juce::Point<int> position) const;
    void setHoverRow (int row);
    int getSelectedRow() const { return selectedRow; }
    int getHoverRow() const { return hoverRow; }
    /** Starts the peaks round timer (150 ms after a list change or a scroll). */
    void schedulePeaks (int ms) { startTimer (ms); }
    bool isPeaksTimerRunning() const { return isTimerRunning(); }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** How many rows keep what painting made of them (their laid-out texts and resting waveform). */
    size_t drawnRowCount() const { return drawings.size(); }

private:
    void timerCallback() override;
    struct RowFonts
    {
        juce::Font number, title, tags, column, kind;
    };

    /** What painting made of a row, kept until the items, the layout or the row's texts change:
        its texts laid out (the framework's own layout cache holds fewer lines than one frame draws,
        so it missed on every line) and its waveform bars at rest. */
    struct RowDrawing
    {
        bool made = false;
        ColumnLayout layout;
        int top = 0;
        juce::String tagText;
        juce::GlyphArrangement number, title, tags, pack, bpm, key, length, kind;
        int kindBoxWidth = 0;
        std::vector<float> wavePeaks;
        juce::Image wave;
    };

    void paintRow (juce::Graphics& g, const Item& item, RowDrawing& drawn, int index, juce::Rectangle<int> box);
    RowDrawing& drawingFor (const Item& item, int index, juce::Rectangle<int> box);
    const juce::Image& restingWave (RowDrawing& drawn, const std::vector<float>& values, juce::Rectangle<int> area);
    void dropDrawingsAwayFrom (int first, int last);
    void prepareItem (Item& item) const;
    void repaintRow (int row);

    samples::Player& player;
    samples::SampleFetcher& fetcher;
    samples::PeaksCache& peaks;
    std::vector<Item> items;
    std::map<int, RowDrawing> drawings;   // by row index; only rows in or near the view
    std::unique_ptr<RowFonts> fonts;      // made with the first drawing; every row draws with these faces
    ColumnLayout layout;
    int tagBudget = 0;
    int hoverRow = -1;
    int selectedRow = -1;
    bool dragArmed = false;
    int pressedRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleTable)
};

/** A viewport that reports every change of its visible area. */
class NotifyingViewport : public juce::Viewport
{
public:
    NotifyingViewport() = default;
    ~NotifyingViewport() override { onVisibleAreaChanged = nullptr; }

    std::function<void()> onVisibleAreaChanged;

    void visibleAreaChanged (const juce::Rectangle<int>& area) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotifyingViewport)
};

/** Column visibility and widths for a table of width w; severalPacks when the list mixes packs. */
SampleTable::ColumnLayout sampleColumnLayout (int width, bool severalPacks);

/** Bars of the peaks (a flat line without them), the part before progress in played. */
void drawWaveform (juce::Graphics& g, juce::Rectangle<float> r, const std::vector<float>* peaks, double progress,
                   juce::Colour played, juce::Colour rest, bool playhead);

/** The parts joined with "  ·  " as long as the whole stays within maxChars; the first part whole
    when not even it fits. */
juce::String joinTags (const juce::StringArray& parts, int maxChars);

/** Where the sound is, its category, its form word and (for pack files) its format. */
juce::StringArray rowTags (const samples::Row& row, bool onDisk);

/** "LOOP", "ONE SHOT" or "-". */
juce::String formWord (const samples::Row& row);

/** "m:ss"; "0:00" for a negative or non-finite value. */
juce::String clockText (double seconds);

/** "3.4 MB", "12 MB"; empty without a size. */
juce::String rowSizeText (const samples::Row& row);

namespace glyphs
{
    void playTriangle (juce::Graphics& g, juce::Rectangle<float> box, float w, float h, juce::Colour colour);
    void pause (juce::Graphics& g, juce::Rectangle<float> box, float w, float h, juce::Colour colour);
    void bars (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour);
} // namespace glyphs

/** Draws the text cut to the box width, when there is text and width. */
void drawFittedText (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<int> box,
                     juce::Colour colour, juce::Justification justification = juce::Justification::centredLeft);

} // namespace brisel::orvolite::ui
