/*
 * Checks which rows a view state lets through and in what order, by running the filter functions
 * against a FakeLibrary. The open pack or the tab sets the scope, the filter fields narrow it, and
 * the sort key orders what is kept. The flag passed to visibleRows says whether the chosen
 * categories take part. Each test builds its own library, so nothing carries over from one to the
 * next.
 */
#include "tests/samples_ui/RowFixtures.h"

#include <gtest/gtest.h>

namespace brisel::orvolite::ui
{
namespace
{

using testing::FakeLibrary;
using testing::idsOf;

/** State with a pack open, listed in pack order so that results read in row order. */
ViewState packView (const juce::String& packId)
{
    ViewState state;
    state.openPack (packId);
    return state;
}

TEST (SampleFilter, ScopeIsTheOpenPackOrEveryPackInDirectoryOrder)
{
    FakeLibrary library;
    // "Second" enters the directory first but gets its rows last, and it also sorts after "first".
    // The expected s1, f1 can therefore come only from walking the packs in directory order. The
    // mixed case shows that pack ids match whatever their case.
    library.addPack ("Second");
    library.addPack ("first");
    library.addRow ("first", "f1");
    library.addRow ("second", "s1");
    library.addRow ("second", "s2").file = {};     // no file: never in scope

    ViewState sounds;
    sounds.setTab (browse::Sounds);
    EXPECT_EQ (idsOf (scopeRows (sounds, library)), juce::StringArray ({ "s1", "f1" }));
    EXPECT_EQ (idsOf (scopeRows (packView ("FIRST"), library)), juce::StringArray ({ "f1" }));

    // BROWSE and PACKS list no rows without an open pack.
    for (auto tab : { browse::Browse, browse::Packs })
    {
        ViewState state;
        state.setTab (tab);
        // The library does hold rows with files at this point, so the empty result is due to the
        // tab and not to missing data.
        EXPECT_TRUE (visibleRows (state, library, true).empty());
    }
}

TEST (SampleFilter, SourcesOfThePackView)
{
    FakeLibrary library;
    library.addPack ("p");
    library.addRow ("p", "plain");
    library.addRow ("p", "preview").previewURL = "https://x/p.mp3";
    library.addRow ("p", "disk");
    library.addRow ("p", "fav");
    library.onDisk = { "disk" };
    library.favourites = { "fav" };

    struct Case { Source source; juce::StringArray ids; };
    // PackFiles gives the same four rows as All because addRow gives every row a file. The other
    // three sources each pick out the one row that was set up for them.
    const Case cases[] {
        { Source::All,       { "plain", "preview", "disk", "fav" } },
        { Source::Previews,  { "preview" } },
        { Source::PackFiles, { "plain", "preview", "disk", "fav" } },
        { Source::OnThisPc,  { "disk" } },
        { Source::Favorites, { "fav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.source);
        // A fresh state for each case, so that no source carries over from the case before.
        auto state = packView ("p");
        state.source = c.source;
        EXPECT_EQ (idsOf (visibleRows (state, library, true)), c.ids);
    }

    // The source applies to the pack view only.
    ViewState sounds;
    sounds.setTab (browse::Sounds);
    // Set after setTab, so that nothing the tab switch does to the state can undo it before the
    // check.
    sounds.source = Source::Previews;
    sounds.sortKey = sortByIndex;
    // With Previews in force just one row would remain.
    EXPECT_EQ (visibleRows (sounds, library, true).size(), 4u);
}

TEST (SampleFilter, RowTestsOneByOne)
{
    FakeLibrary library;
    library.addPack ("p");

    auto& loop = library.addRow ("p", "loop");
    // A form of 0 counts as a loop and 1 as a one-shot; the 2 used further down is neither and
    // passes both type filters. The keys "Eb", "d#m" and "D# Major" share the root D# but have the
    // modes Major, Minor and Any, so the key cases can tell root and mode apart.
    loop.form = 0, loop.format = "wav", loop.hasBpm = true, loop.bpm = 120, loop.key = "Eb";
    loop.category = "Bass", loop.tags = { " Dark ", "warm" }, loop.title = "Deep Kick Loop";

    auto& shot = library.addRow ("p", "shot");
    shot.form = 1, shot.format = "MP3", shot.hasBpm = true, shot.bpm = 90, shot.key = "d#m";
    shot.category = "drums", shot.tags = { "bright" }, shot.title = "Snare";

    auto& unknown = library.addRow ("p", "unknown");
    unknown.form = 2, unknown.key = "D# Major", unknown.category = "FX", unknown.title = "Riser kick";

    auto& oddKey = library.addRow ("p", "odd");
    // The tempo of 120 lies inside both tempo ranges tested below, but without hasBpm it must not
    // pass. "H" has no root, so this row also drops out of the key and mode cases.
    oddKey.form = 0, oddKey.key = "H", oddKey.hasBpm = false, oddKey.bpm = 120, oddKey.title = "Odd";

    struct Case { const char* label; std::function<void (ViewState&)> set; juce::StringArray ids; };
    // Some results are easy to misread. A type word in the wrong case matches neither form 0 nor
    // form 1, yet still filters, so only the row of form 2 is left. Rows without a format pass the
    // WAV filter. A chosen "Eb" is compared with roots already turned into sharps, so it misses
    // even the row whose key is written "Eb". Asking for minor drops "D# Major", whose mode is
    // Any.
    const Case cases[] {
        { "category ignoring case",  [] (ViewState& s) { s.categories = { "DRUMS", "fx" }; },      { "shot", "unknown" } },
        { "format, none passes",     [] (ViewState& s) { s.formatFilter = "WAV"; },                { "loop", "unknown", "odd" } },
        { "loops, unknown passes",   [] (ViewState& s) { s.typeFilter = "LOOP"; },                 { "loop", "unknown", "odd" } },
        { "one-shots",               [] (ViewState& s) { s.typeFilter = "ONE SHOT"; },             { "shot", "unknown" } },
        { "type word is exact",      [] (ViewState& s) { s.typeFilter = "loop"; },                 { "unknown" } },
        { "tempo band",              [] (ViewState& s) { s.bpmLow = 100; s.bpmHigh = 130; },       { "loop" } },
        { "tempo bounds inclusive",  [] (ViewState& s) { s.bpmLow = 90; s.bpmHigh = 120; },        { "loop", "shot" } },
        { "tempo high alone inert",  [] (ViewState& s) { s.bpmHigh = 100; },                       { "loop", "shot", "unknown", "odd" } },
        { "key D# any mode",         [] (ViewState& s) { s.keys = { "D#" }; },                     { "loop", "shot", "unknown" } },
        { "key D# minor",            [] (ViewState& s) { s.keys = { "D#" }; s.keyMode = samples::keyname::Minor; }, { "shot" } },
        { "major alone",             [] (ViewState& s) { s.keyMode = samples::keyname::Major; },   { "loop" } },
        { "flat choice never meets", [] (ViewState& s) { s.keys = { "Eb" }; },                     {} },
        { "tag trimmed, any case",   [] (ViewState& s) { s.tagFilter = "dark"; },                  { "loop" } },
        { "search in title only",    [] (ViewState& s) { s.searchText = "  KICK "; },              { "loop", "unknown" } },
        { "search misses category",  [] (ViewState& s) { s.searchText = "bass"; },                 {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto state = packView ("p");
        c.set (state);
        EXPECT_EQ (idsOf (visibleRows (state, library, true)), c.ids);
    }

    // The category facet counts without the chosen categories.
    auto state = packView ("p");
    state.categories = { "bass" };
    // Only "loop" is in the chosen category, so passing true here would leave one row instead of
    // four.
    EXPECT_EQ (visibleRows (state, library, false).size(), 4u);
}

TEST (SampleFilter, TagFilterAppliesOnlyInThePackView)
{
    FakeLibrary library;
    library.addPack ("p");
    library.addRow ("p", "a").tags = { "dark" };
    library.addRow ("p", "b");

    ViewState sounds;
    sounds.setTab (browse::Sounds);
    sounds.sortKey = sortByIndex;
    sounds.tagFilter = "dark";
    // Row "b" has no tags and would be missing if the filter applied here.
    EXPECT_EQ (visibleRows (sounds, library, true).size(), 2u);
}

TEST (SampleFilter, FavouritesTabAndBrowseCategory)
{
    FakeLibrary library;
    library.addPack ("p");
    library.addRow ("p", "drum").browseCategory = 1;
    library.addRow ("p", "vocal").browseCategory = 3;
    library.addRow ("p", "fav-vocal").browseCategory = 3;
    library.favourites = { "fav-vocal", "drum" };

    ViewState state;
    state.openCategory (3);
    // The sort key is set again after each navigation call, so that the expected row order does
    // not hang on what the call leaves behind.
    state.sortKey = sortByIndex;
    EXPECT_EQ (idsOf (visibleRows (state, library, true)), juce::StringArray ({ "vocal", "fav-vocal" }));

    state.setTab (browse::Favorites);
    state.sortKey = sortByIndex;
    // "drum" has browse category 1, so its presence shows that the category 3 opened earlier no
    // longer narrows the list.
    EXPECT_EQ (idsOf (visibleRows (state, library, true)), juce::StringArray ({ "drum", "fav-vocal" }));
}

TEST (SampleFilter, SortsKeptRowsAndReversesWhenDescending)
{
    FakeLibrary library;
    library.addPack ("p", "2024-01-01");

    // Added out of name order, so that a list left unsorted cannot pass for a sorted one. addRow
    // copies the id into the title, which gives the name sort its text.
    for (auto id : { "c", "a", "b" })
        library.addRow ("p", id);

    auto state = packView ("p");
    state.sortKey = sortByName;
    EXPECT_EQ (idsOf (visibleRows (state, library, true)), juce::StringArray ({ "a", "b", "c" }));

    state.sortAscending = false;
    EXPECT_EQ (idsOf (visibleRows (state, library, true)), juce::StringArray ({ "c", "b", "a" }));

    // Popular in a pack is seeded by that pack alone; a pack missing from the directory seeds with
    // the empty text, and either way every kept row comes back once.
    state.sortKey = sortByPopular;
    const auto seeded = popularPackDates (state, library);
    ASSERT_EQ (seeded.size(), 1u);
    EXPECT_EQ (seeded[0].second, "2024-01-01");
    // Only the number of rows is checked, because their order follows from the seed.
    EXPECT_EQ (visibleRows (state, library, true).size(), 3u);

    // This removes the pack but not its rows, which sit in a separate map and can still be listed
    // by pack id.
    library.directory.clear();
    EXPECT_TRUE (popularPackDates (state, library).empty());
    EXPECT_EQ (packSeed ({}), fnv1a64 (""));
    EXPECT_EQ (visibleRows (state, library, true).size(), 3u);
}

TEST (SampleFilter, SearchIsCaseBlindOverAsciiAndOtherTitles)
{
    FakeLibrary library;
    library.addPack ("p");
    struct Case { const char* title; const char* typed; bool kept; };
    // "aab" searched for "ab" needs a restart: the match begun at the first a fails on the second,
    // and the search must try again from there. "kick loop" is longer than its title and must
    // simply fail. The literals before "ber" are split because a hex escape takes in every hex
    // digit that follows, and b and e are hex digits.
    const Case cases[] = {
        { "Deep KICK Loop", "kick", true },
        { "Deep KICK Loop", "KICK lo", true },
        { "Deep KICK Loop", "kicks", false },
        { "Kick", "kick loop", false },
        { "ab", "b", true },
        { "aab", "ab", true },
        { "\xc3\x9c" "ber Bass", "\xc3\xbc" "ber", false },   // non-ASCII: the framework's folding, which leaves U+00DC here
        { "Caf\xc3\xa9 Keys", "keys", true },                  // non-ASCII before the match
        { "Caf\xc3\xa9 Keys", "caf", true },
        { "Caf\xc3\xa9 Keys", "cafe", false },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        // Rows pile up in the one pack from case to case, and an earlier title may match the
        // current search as well. The running number gives each row its own id, and the loop below
        // looks for that id alone.
        auto& row = library.addRow ("p", "r" + juce::String (n++));
        // The titles hold UTF-8 bytes, so they are decoded explicitly; JUCE's plain char
        // constructor is meant for ASCII text.
        row.title = juce::String::fromUTF8 (c.title);
        ViewState state;
        state.tab = browse::Sounds;
        state.searchText = juce::String::fromUTF8 (c.typed);

        const auto rows = visibleRows (state, library, true);
        bool kept = false;

        for (auto* r : rows)
            kept = kept || r->id == row.id;

        EXPECT_EQ (kept, c.kept) << c.title << " / " << c.typed;
        // Always the answer of the lower-cased title's search, without its copy.
        EXPECT_EQ (kept, row.title.toLowerCase().contains (state.searchText.trim().toLowerCase())) << c.title;
    }
}

} // namespace
} // namespace brisel::orvolite::ui
