/*
 * Checks the pure functions behind the sample list's sorting: key names and menu texts, row
 * sorting, date validation, hashing, and the pack order used by the popular sort. Most cases build
 * a few rows on the stack, put their addresses in a RowList, sort it and compare the ids. The
 * later cases build on the earlier ones: calendar dates feed the pack seed and pack order, and
 * these feed the popular order. A RowList holds pointers, so the rows must outlive each list made
 * from them.
 */
#include "tests/samples_ui/RowFixtures.h"

#include <gtest/gtest.h>

namespace brisel::orvolite::ui
{
namespace
{

using testing::idsOf;

// The id doubles as the title, so a result can be read back through idsOf(). Tempo, key, index and
// length keep their defaults until a test sets them.
samples::Row makeRow (const juce::String& id)
{
    samples::Row row;
    row.id = id;
    row.title = id;
    row.packId = "p";
    return row;
}

TEST (SampleSort, NamesLabelsAndMenuTexts)
{
    struct Case { int key; const char* name; const char* label; const char* menu; };
    const Case cases[] {
        { 0, "popular", "POPULAR", "POPULAR" },
        { 1, "index",   "#",       "PACK ORDER" },
        { 2, "name",    "SAMPLE",  "SAMPLE" },
        { 3, "bpm",     "BPM",     "BPM" },
        { 4, "key",     "KEY",     "KEY" },
        { 5, "length",  "LENGTH",  "LENGTH" },
        { 6, "",        "",        "" },
        { -1, "",       "",        "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (sortKeyName (c.key), c.name);
        EXPECT_EQ (sortKeyLabel (c.key), c.label);
        EXPECT_EQ (sortMenuText (c.key), c.menu);

        // Keys 6 and -1 have no name, so they can't make the round trip: the empty name maps to
        // -1, which would not give 6 back.
        if (c.name[0] != 0)
        {
            EXPECT_EQ (sortKeyFromName (c.name), c.key);
        }
    }

    EXPECT_EQ (sortKeyFromName (""), -1);
    // Name lookup is case-sensitive: "bpm" gives 3, while the label "BPM" is no name.
    EXPECT_EQ (sortKeyFromName ("BPM"), -1);
}

TEST (SampleSort, MenuMarksOnlyTheKeyInForce)
{
    const auto check = juce::String::charToString (0x2713);
    const auto up = juce::String::charToString (0x2191);
    const auto down = juce::String::charToString (0x2193);

    // The arguments are the item's key, the key in force and the direction. Popular gets a tick
    // instead of an arrow, and an item that is not in force gets no mark whatever the direction.
    EXPECT_EQ (sortMenuItemText (sortByPopular, sortByPopular, false), "POPULAR   " + check);
    EXPECT_EQ (sortMenuItemText (sortByBpm, sortByBpm, false), "BPM   " + down);
    EXPECT_EQ (sortMenuItemText (sortByIndex, sortByIndex, true), "PACK ORDER   " + up);
    EXPECT_EQ (sortMenuItemText (sortByKey, sortByBpm, true), "KEY");
}

TEST (SampleSort, MissingTempoAndKeySortLastAscendingAndFirstDescending)
{
    auto slow = makeRow ("slow"), fast = makeRow ("fast"), none = makeRow ("none");
    slow.hasBpm = true, slow.bpm = 80;
    fast.hasBpm = true, fast.bpm = 140;
    none.bpm = 1;   // not stated: hasBpm stays false, the number must be ignored

    // The starting order differs from both expected orders, so a sort that left the list alone
    // would fail.
    RowList rows { &none, &fast, &slow };
    sortRows (rows, sortByBpm, true);
    EXPECT_EQ (idsOf (rows), juce::StringArray ({ "slow", "fast", "none" }));

    // Descending is the full reverse of ascending, so the row without a tempo moves from the end
    // to the front.
    sortRows (rows, sortByBpm, false);
    EXPECT_EQ (idsOf (rows), juce::StringArray ({ "none", "fast", "slow" }));

    auto am = makeRow ("am"), cm = makeRow ("cm"), empty = makeRow ("empty");
    // The mixed case matters: by character code "Cm" would come first, as C is 67 and a is 97.
    // Expecting "am" first shows that case is ignored.
    am.key = "am", cm.key = "Cm";
    RowList keyed { &empty, &cm, &am };
    sortRows (keyed, sortByKey, true);
    EXPECT_EQ (idsOf (keyed), juce::StringArray ({ "am", "cm", "empty" }));
}

TEST (SampleSort, EqualTitlesKeepScopeOrderAscendingAndReverseDescending)
{
    auto first = makeRow ("first"), second = makeRow ("second"), apple = makeRow ("apple");
    // "Kick" and "KICK" differ in case alone and so count as equal titles, which leaves the
    // position in the list to decide.
    first.title = "Kick";
    second.title = "KICK";
    apple.title = "apple";

    RowList rows { &first, &second, &apple };
    sortRows (rows, sortByName, true);
    EXPECT_EQ (idsOf (rows), juce::StringArray ({ "apple", "first", "second" }));

    // Refilled so that the tie is judged from the starting order again. Descending turns ties
    // round too: second now precedes first.
    rows = { &first, &second, &apple };
    sortRows (rows, sortByName, false);
    EXPECT_EQ (idsOf (rows), juce::StringArray ({ "second", "first", "apple" }));
}

TEST (SampleSort, IndexAndLength)
{
    auto a = makeRow ("a"), b = makeRow ("b"), c = makeRow ("c");
    a.index = 3, b.index = 1, c.index = 2;
    a.seconds = 1, b.seconds = 9, c.seconds = 5;

    RowList rows { &a, &b, &c };
    sortRows (rows, sortByIndex, true);
    EXPECT_EQ (idsOf (rows), juce::StringArray ({ "b", "c", "a" }));

    sortRows (rows, sortByLength, false);
    EXPECT_EQ (idsOf (rows), juce::StringArray ({ "b", "c", "a" }));

    sortRows (rows, sortByLength, true);
    EXPECT_EQ (idsOf (rows), juce::StringArray ({ "a", "c", "b" }));
}

TEST (SampleSort, ReleaseDatesMustBeRealCalendarDays)
{
    // A valid text gives its first ten characters, anything else an empty string. The day is
    // checked against the length of its month, and whatever follows the tenth character, such as a
    // time, is dropped.
    struct Case { const char* text; const char* date; };
    const Case cases[] {
        { "2024-02-29", "2024-02-29" },
        { "2023-02-29", "" },
        { "2000-02-29", "2000-02-29" },     // divisible by 400
        { "1900-02-29", "" },               // divisible by 100 only
        { "2024-2-9",   "" },
        { "2024-04-31", "" },
        { "2024-13-01", "" },
        { "2024-00-10", "" },
        { "2024-01-00", "" },
        { "2024/01/10", "" },
        { "2024-01-1x", "" },
        { "2024-12-31T10:00", "2024-12-31" },
        { "",           "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (calendarDate (c.text), c.date);
    }
}

TEST (SampleSort, HashesAreFnv1aAndSplitMix64)
{
    EXPECT_EQ (fnv1a64 (""), 0xcbf29ce484222325ULL);
    // One byte is enough to tell FNV-1a from FNV-1: the byte is XORed in before the
    // multiplication, not after it.
    EXPECT_EQ (fnv1a64 ("a"), 0xaf63dc4c8601ec8cULL);

    // An empty id hashes to the offset basis; XOR with the same seed gives 0, whose SplitMix64
    // output is the well-known first value of the generator seeded with 0.
    samples::Row row;
    EXPECT_EQ (shuffleKey (row, 0xcbf29ce484222325ULL), 0xe220a8397b1dcdafULL);

    // The seed text is lower-cased ids with their days ("-" when none), sorted and joined.
    const PackDates dates { { "Zeta", "2023-02-29" }, { "alpha", "2024-01-05" }, { "Beta", "" } };
    // "2023-02-29" has the form of a date but is no real day, so zeta gets "-" just like beta,
    // whose date is empty.
    EXPECT_EQ (packSeed (dates), fnv1a64 ("alpha:2024-01-05|beta:-|zeta:-"));
}

TEST (SampleSort, PackOrderAlternatesNewestAndOldest)
{
    // From newest to oldest these are A, B, C, D, E. Taking one from each end in turn gives a, e,
    // b, d and finally c, with the ids in lower case.
    const PackDates five { { "C", "2024-03-01" }, { "A", "2024-05-01" }, { "E", "2024-01-01" },
                           { "B", "2024-04-01" }, { "D", "2024-02-01" } };
    EXPECT_EQ (packOrder (five), juce::StringArray ({ "a", "e", "b", "d", "c" }));

    // Undated packs are the oldest; equal dates go by id.
    const PackDates mixed { { "n", "bad" }, { "y", "2024-01-01" }, { "x", "2024-01-01" }, { "m", "" } };
    EXPECT_EQ (packOrder (mixed), juce::StringArray ({ "x", "n", "y", "m" }));
}

TEST (SampleSort, PopularInterleavesPacksAndPutsLoopsFirst)
{
    testing::FakeLibrary library;
    const char* names[] { "A", "B", "C", "D", "E" };
    const char* dates[] { "2024-05-01", "2024-04-01", "2024-03-01", "2024-02-01", "2024-01-01" };
    PackDates packDates;
    RowList rows;

    for (int i = 0; i < 5; ++i)
    {
        library.addPack (names[i], dates[i]);
        packDates.emplace_back (names[i], dates[i]);

        // The one-shot is added first, so the order has to move it behind the loops of its pack.
        for (auto suffix : { "-shot", "-loop1", "-loop2" })
        {
            auto& row = library.addRow (names[i], juce::String (names[i]) + suffix);
            row.form = juce::String (suffix).contains ("loop") ? 0 : 1;
        }
    }

    for (const auto& pack : library.directory)
        for (auto* row : library.fileRows (pack.id))
            rows.push_back (row);

    const auto order = popularOrder (rows, packDates);
    // The loop below indexes by this size, so a mismatch must end the test here.
    ASSERT_EQ (order.size(), rows.size());

    const juce::StringArray packSequence { "a", "e", "b", "d", "c" };

    for (size_t i = 0; i < order.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        EXPECT_EQ (order[i]->packId, packSequence[(int) i % 5]);
        // Five packs with two loops each fill places 0 to 9 in two rounds of the pack sequence.
        // The five one-shots form the third round.
        EXPECT_EQ (order[i]->form, i < 10 ? 0 : 1);
    }

    // Within a pack the loops follow their shuffle keys.
    const auto seed = packSeed (packDates);
    // Places 0 and 5 are the two loops of pack a, one round apart.
    EXPECT_LT (shuffleKey (*order[0], seed), shuffleKey (*order[5], seed));

    // The same inputs in another scope order give the same list.
    RowList reversed (rows.rbegin(), rows.rend());
    EXPECT_EQ (popularOrder (reversed, packDates), order);
}

TEST (SampleSort, PopularPutsUndatedPacksAfterInIdOrder)
{
    testing::FakeLibrary library;
    auto& known = library.addRow ("k", "k1");
    auto& zed = library.addRow ("z", "z1");
    auto& bee = library.addRow ("b", "b1");
    // All three are loops, so the form cannot decide and the pack order alone is measured.
    known.form = zed.form = bee.form = 0;

    const RowList rows { &zed, &known, &bee };
    // The date is listed under "K" while the row was added under "k", so the match ignores case.
    // Packs b and z have no entry and follow by id.
    const auto order = popularOrder (rows, { { "K", "2024-01-01" } });
    EXPECT_EQ (idsOf (order), juce::StringArray ({ "k1", "b1", "z1" }));

    // Fewer than two rows stay as they are.
    EXPECT_EQ (popularOrder ({ &zed }, {}), RowList { &zed });
}

} // namespace
} // namespace brisel::orvolite::ui
