/*
 * Pins down what the facet functions derive from sample rows: the choices a filter offers, how
 * many rows stand behind them, and the texts and active flags of the filter chips. The row-based
 * tests fill a local Rows store, pass its pointer list to the function under test and compare the
 * result, order included. The chip tests need no rows and feed plain values or a ViewState
 * instead. No state is shared between tests.
 */
#include "samples_ui/Facets.h"

#include <gtest/gtest.h>

#include <deque>

namespace brisel::orvolite::ui
{
namespace
{

/** Rows kept alive for the pointers handed to the facets. */
struct Rows
{
    samples::Row& add()
    {
        auto& row = store.emplace_back();
        // The new row is already in the store when the size is read, so ids start at "r1".
        row.id = "r" + juce::String ((int) store.size());
        list.push_back (&row);
        return row;
    }

    // A deque, because emplace_back on it never moves existing elements. A vector could reallocate
    // and leave the pointers in list dangling.
    std::deque<samples::Row> store;
    RowList list;
};

juce::StringArray bandNames (const std::vector<BpmBand>& bands)
{
    juce::StringArray names;

    for (const auto& band : bands)
        names.add (band.name);

    return names;
}

TEST (Facets, ScopeKeysAreDistinctRootsInCharacterOrder)
{
    Rows rows;

    // "db minor" and "c#m" both reduce to C#, "Am" and "A" both to A, while "H" and the empty key
    // have no root and drop out. '#' has a lower character code than 'b', which puts C# ahead of
    // Cb.
    for (auto key : { "db minor", "c#m", "Am", "A", "H", "", "Cb", "C" })
        rows.add().key = key;

    EXPECT_EQ (scopeKeys (rows.list), juce::StringArray ({ "A", "C", "C#", "Cb" }));
}

TEST (Facets, TempoBandsThatTheScopeReaches)
{
    struct Case { std::vector<int> tempos; juce::StringArray bands; };
    // A band is offered when it meets the span from the lowest to the highest stated tempo, even
    // if no row falls inside it: 60 and 170 alone bring up all five. A tempo of 0 reaches no band,
    // so "< 90" begins above it.
    const Case cases[] {
        { { 92, 128 },  { "90-119", "120-139" } },
        { { 85 },       { "< 90" } },
        { { 0 },        {} },
        { { 450 },      {} },           // "160 +" ends at 400
        { { 89, 90 },   { "< 90", "90-119" } },
        { { 60, 170 },  { "< 90", "90-119", "120-139", "140-159", "160 +" } },
        { {},           {} },
    };

    for (const auto& c : cases)
    {
        Rows rows;

        for (int tempo : c.tempos)
        {
            auto& row = rows.add();
            row.hasBpm = true;
            row.bpm = tempo;
        }

        auto& unstated = rows.add();   // a stated-less tempo never counts
        // If this tempo were read without hasBpm, the last case, which has no other tempo, would
        // wrongly gain "160 +".
        unstated.bpm = 300;

        EXPECT_EQ (bandNames (bpmBands (rows.list)), c.bands);
    }
}

TEST (Facets, CategoryCountsAndRanking)
{
    Rows rows;

    for (int category : { 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 4, 0, 0 })
        rows.add().browseCategory = category;

    // Category 0 means uncategorised: its two rows enter the total (5 + 5 + 1 + 2 = 13) but get no
    // place in the ranking.
    const auto counts = categoryCounts (rows.list);
    EXPECT_EQ (counts.total, 13);
    EXPECT_EQ (counts.uncategorised, 2);
    EXPECT_EQ (counts.counts.at (1), 5);

    // Drums and Bass & 808 tie at 5: "BASS & 808" sorts first.
    const std::vector<std::pair<int, int>> expected { { 2, 5 }, { 1, 5 }, { 4, 1 } };
    EXPECT_EQ (counts.ranked(), expected);

    // This list does not depend on the rows, so it also holds 3, 5, 6 and 7, which no row above
    // uses.
    EXPECT_EQ (allBrowseCategories(), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7 }));
}

TEST (Facets, CategoryPanelItemsKeepFirstSeenOrderAndCountFilteredRows)
{
    Rows rows;

    for (auto category : { "Snare", "bass", "Bass", "", "Snare", "FX" })
        rows.add().category = category;

    // The filtered rows: both snares and the lower-case bass.
    const RowList filtered { rows.list[0], rows.list[1], rows.list[4] };
    // Items come from the full list and counts from the filtered one, so "FX" stays with a count
    // of 0. Names are compared with case, which keeps "bass" and "Bass" apart, and the empty
    // category gives no item.
    const auto items = categoryPanelItems (rows.list, filtered);

    // Has to be an ASSERT: the loop runs to items.size() and would read past the four expected
    // entries if there were more.
    ASSERT_EQ (items.size(), 4u);
    const std::pair<const char*, int> expected[] { { "Snare", 2 }, { "bass", 1 }, { "Bass", 0 }, { "FX", 0 } };

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].name, expected[i].first);
        EXPECT_EQ (items[i].count, expected[i].second);
    }
}

TEST (Facets, FormatFacet)
{
    Rows rows;

    for (auto format : { "wav", "WAV", "mp3", "" })
        rows.add().format = format;

    // "wav" and "WAV" merge into one upper-case entry, the empty format is left out, and the
    // result is sorted rather than in row order.
    EXPECT_EQ (formatFacet (rows.list), juce::StringArray ({ "MP3", "WAV" }));
}

TEST (Facets, ChipTexts)
{
    using samples::keyname::Mode;
    const auto dot = juce::String::charToString (0x00b7);

    // Equal bounds collapse into one number. The flag outranks the bounds: when it is false the
    // text is ANY, even with a high bound of 140.
    EXPECT_EQ (bpmChipText (true, 120, 120), "BPM 120");
    EXPECT_EQ (bpmChipText (true, 90, 119), "BPM 90-119");
    EXPECT_EQ (bpmChipText (false, 0, 140), "BPM ANY");

    struct KeyCase { juce::StringArray keys; Mode mode; juce::String text; };
    // One or two keys are spelled out in sorted order, with an "m" on each in minor, and three
    // become a count. With no key chosen the mode name takes their place.
    const KeyCase keyCases[] {
        { { "G", "C" },       samples::keyname::Minor, "KEY Cm " + dot + " Gm" },
        { { "G", "C" },       samples::keyname::Any,   "KEY C " + dot + " G" },
        { { "C#" },           samples::keyname::Major, "KEY C#" },
        { { "C", "D", "E" },  samples::keyname::Minor, "KEY 3 KEYS" },
        { {},                 samples::keyname::Minor, "KEY MINOR" },
        { {},                 samples::keyname::Major, "KEY MAJOR" },
        { {},                 samples::keyname::Any,   "KEY ANY" },
    };

    for (const auto& c : keyCases)
        EXPECT_EQ (keyChipText (c.keys, c.mode), c.text);

    EXPECT_EQ (typeChipText ("LOOP"), "TYPE LOOPS");
    EXPECT_EQ (typeChipText ("ONE SHOT"), "TYPE ONE-SHOTS");
    EXPECT_EQ (typeChipText ("loop"), "TYPE ANY");
    EXPECT_EQ (typeChipText (""), "TYPE ANY");

    EXPECT_EQ (categoryChipText ({}), "CATEGORY ANY");
    // A single category is named only if it is short enough: "Construction" has 12 characters and
    // falls back to the count, which is 1.
    EXPECT_EQ (categoryChipText ({ "Construction" }), "CATEGORY 1");
    EXPECT_EQ (categoryChipText ({ "Bass" }), "CATEGORY BASS");
    EXPECT_EQ (categoryChipText ({ "Ambiences" }), "CATEGORY AMBIENCES");     // 9 characters still shown
    EXPECT_EQ (categoryChipText ({ "Bass", "FX" }), "CATEGORY 2");
}

TEST (Facets, ChipActiveFlags)
{
    ViewState state;
    EXPECT_FALSE (isBpmChipActive (state) || isKeyChipActive (state) || isTypeChipActive (state) || isCategoryChipActive (state));

    state.bpmHigh = 120;        // the high bound alone is no tempo choice
    state.keyMode = samples::keyname::Minor;
    state.typeFilter = "LOOP";
    state.categories = { "Bass" };
    EXPECT_FALSE (isBpmChipActive (state));
    EXPECT_TRUE (isKeyChipActive (state));
    EXPECT_TRUE (isTypeChipActive (state));
    EXPECT_TRUE (isCategoryChipActive (state));

    // Only the low bound changes between the two tempo checks, so it alone is what turns the chip
    // on.
    state.bpmLow = 1;
    EXPECT_TRUE (isBpmChipActive (state));
}

} // namespace
} // namespace brisel::orvolite::ui
