/*
 * Checks how the sample browser's view state changes as the user moves between tabs, categories
 * and packs, filters and sorts. The first tests work in memory: they set fields, apply a
 * transition and look at what was reset and what stayed. The SortChoices tests add the prefs file,
 * which holds one sort choice per scope as text such as bpm|desc. A transition alone does not load
 * a stored choice: takeSortScope has to follow it, and setSort then writes under the scope in
 * force.
 */
#include "base/Prefs.h"
#include "samples_ui/SortChoice.h"
#include "samples_ui/ViewState.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace brisel::orvolite::ui
{
namespace
{

using samples::keyname::Mode;

/** A state with every filter and the search text set, on a category of SOUNDS. */
ViewState everythingSet()
{
    // The values differ from those the tests expect after a reset, so a field that a transition
    // leaves alone shows up. openPackId stays empty; a test that needs an open pack sets it
    // itself.
    ViewState state;
    state.tab = browse::Sounds;
    state.category = 3;
    state.searchText = "kick";
    state.typeFilter = "LOOP";
    state.bpmLow = 90;
    state.bpmHigh = 119;
    state.keys = { "C" };
    state.keyMode = samples::keyname::Minor;
    state.tagFilter = "dark";
    state.formatFilter = "WAV";
    state.categories = { "Bass" };
    state.source = Source::Previews;
    state.sortKey = sortByBpm;
    state.sortAscending = false;
    return state;
}

TEST (ViewState, TransitionsResetExactlyTheirFields)
{
    {
        auto state = everythingSet();
        state.openPackId = "p";
        state.setTab (browse::Favorites);
        EXPECT_EQ (state.tab, browse::Favorites);
        EXPECT_EQ (state.category, 0);
        EXPECT_TRUE (state.openPackId.isEmpty());
        EXPECT_TRUE (state.searchText.isEmpty());
        EXPECT_TRUE (state.tagFilter.isEmpty());
        EXPECT_TRUE (state.categories.isEmpty());
        EXPECT_EQ (state.source, Source::All);
        // The type, tempo, key and format filters and the sort stay.
        EXPECT_EQ (state.typeFilter, "LOOP");
        EXPECT_EQ (state.bpmLow, 90);
        EXPECT_EQ (state.keys, juce::StringArray ({ "C" }));
        EXPECT_EQ (state.keyMode, samples::keyname::Minor);
        EXPECT_EQ (state.formatFilter, "WAV");
        EXPECT_EQ (state.sortKey, sortByBpm);
    }
    {
        auto state = everythingSet();
        state.openPackId = "p";
        // Unlike setTab, opening a category keeps the search text, while the tag, the chosen
        // categories and the source still start over.
        state.openCategory (5);
        EXPECT_EQ (state.tab, browse::Sounds);
        EXPECT_EQ (state.category, 5);
        EXPECT_TRUE (state.openPackId.isEmpty());
        EXPECT_EQ (state.searchText, "kick");
        EXPECT_TRUE (state.tagFilter.isEmpty());
        EXPECT_TRUE (state.categories.isEmpty());
        EXPECT_EQ (state.source, Source::All);
        EXPECT_EQ (state.typeFilter, "LOOP");
        EXPECT_EQ (state.formatFilter, "WAV");

        auto untouched = everythingSet();
        // Category 0 opens nothing. The call leaves the state as it was, so category 3 and the
        // Previews source both survive.
        untouched.openCategory (0);
        EXPECT_EQ (untouched.category, 3);
        EXPECT_EQ (untouched.source, Source::Previews);
    }
    {
        // A format chosen in the SOUNDS band survives opening a pack; the rest starts over.
        auto state = everythingSet();
        state.openPack ("Deep-Pack");
        // The id is lower-cased on the way in, so Deep-Pack and deep-pack open the same pack.
        EXPECT_EQ (state.openPackId, "deep-pack");
        EXPECT_EQ (state.tab, browse::Packs);
        EXPECT_EQ (state.category, 0);
        EXPECT_EQ (state.formatFilter, "WAV");
        EXPECT_TRUE (state.searchText.isEmpty());
        EXPECT_TRUE (state.typeFilter.isEmpty());
        EXPECT_TRUE (state.tagFilter.isEmpty());
        EXPECT_TRUE (state.categories.isEmpty());
        EXPECT_TRUE (state.keys.isEmpty());
        EXPECT_EQ (state.bpmLow, 0);
        EXPECT_EQ (state.bpmHigh, 0);
        EXPECT_EQ (state.keyMode, samples::keyname::Any);
        EXPECT_EQ (state.source, Source::All);
        // A pack opens in its own index order, ascending, whatever sort was in force before; here
        // that was BPM descending.
        EXPECT_EQ (state.sortKey, sortByIndex);
        EXPECT_TRUE (state.sortAscending);

        auto none = everythingSet();
        // An empty id opens no pack, so the tab and category stay put, yet the search text is
        // cleared all the same.
        none.openPack ({});
        EXPECT_EQ (none.tab, browse::Sounds);
        EXPECT_EQ (none.category, 3);
        EXPECT_TRUE (none.searchText.isEmpty());
    }
    {
        auto state = everythingSet();
        state.clearFilters();
        // Clearing the filters leaves the place and the sort alone: neither the tab, the category
        // nor the sort key counts as a filter.
        EXPECT_FALSE (state.hasActiveFilters());
        EXPECT_EQ (state.tab, browse::Sounds);
        EXPECT_EQ (state.category, 3);
        EXPECT_EQ (state.sortKey, sortByBpm);
    }
}

TEST (ViewState, EachFilterCountsAsActiveAndEscapeClearsIt)
{
    // One setter per filter, each applied to a fresh state, so a filter missing from
    // hasActiveFilters or from the clearing fails on its own. The single space shows that search
    // text counts untrimmed, and a tempo limit counts with only one end set.
    const std::function<void (ViewState&)> setters[] {
        [] (ViewState& s) { s.categories = { "x" }; },
        [] (ViewState& s) { s.searchText = " "; },
        [] (ViewState& s) { s.typeFilter = "LOOP"; },
        [] (ViewState& s) { s.formatFilter = "WAV"; },
        [] (ViewState& s) { s.bpmLow = 1; },
        [] (ViewState& s) { s.bpmHigh = 1; },
        [] (ViewState& s) { s.keys = { "C" }; },
        [] (ViewState& s) { s.keyMode = samples::keyname::Major; },
        [] (ViewState& s) { s.tagFilter = "t"; },
        [] (ViewState& s) { s.source = Source::OnThisPc; },
    };

    for (size_t i = 0; i < std::size (setters); ++i)
    {
        // The setters have no names, so the index is what tells a failing case apart.
        SCOPED_TRACE ((int) i);
        ViewState state;
        setters[i] (state);
        EXPECT_TRUE (state.hasActiveFilters());
        EXPECT_TRUE (state.clearFiltersOnEscape());
        EXPECT_FALSE (state.hasActiveFilters());
        // Escape reports whether it cleared something. The second press finds nothing left and
        // returns false, which lets a caller give the key another meaning.
        EXPECT_FALSE (state.clearFiltersOnEscape());
    }

    // A tab and a category are a place, not a filter, so Escape has nothing to clear here.
    ViewState nothing;
    nothing.tab = browse::Sounds;
    nothing.category = 2;
    EXPECT_FALSE (nothing.clearFiltersOnEscape());
}

TEST (ViewState, SortScopeKeys)
{
    struct Case { browse::Tab tab; int category; const char* pack; const char* key; };
    // A category adds its name to the key, so 2 gives sounds:Bass & 808, while category 0 gives
    // plain sounds. An empty key means no scope: that holds for BROWSE, for PACKS and for an open
    // pack, even when the tab is still SOUNDS.
    const Case cases[] {
        { browse::Sounds,    0, "",  "sounds" },
        { browse::Sounds,    2, "",  "sounds:Bass & 808" },
        { browse::Sounds,    6, "",  "sounds:Construction Kits" },
        { browse::Favorites, 0, "",  "favorites" },
        { browse::Browse,    0, "",  "" },
        { browse::Packs,     0, "",  "" },
        { browse::Packs,     0, "p", "" },
        { browse::Sounds,    0, "p", "" },
    };

    for (const auto& c : cases)
    {
        ViewState state;
        state.tab = c.tab;
        state.category = c.category;
        state.openPackId = c.pack;
        EXPECT_EQ (state.sortScopeKey(), c.key);
    }
}

// The leading colons matter: inside this namespace plain testing finds brisel::orvolite::testing,
// where ScopedDataFolders lives, and not gtest's namespace.
class SortChoices : public ::testing::Test
{
protected:
    // Reads the file afresh on each call, so the tests see what was written and not what a
    // ViewState remembers. A root that is not an object gives a void var.
    juce::var stored() const
    {
        const auto root = prefs::load();

        if (auto* object = root.getDynamicObject())
            return object->getProperty ("samples_sort_v1");

        return {};
    }

    // Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves only this
    // helper; the calling test carries on.
    void writePrefs (const juce::String& text)
    {
        ASSERT_TRUE (prefs::prefsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (prefs::prefsFile().replaceWithText (text));
    }

    // gtest builds a new fixture for each TEST_F, so prefs written by one test are not there in
    // the next.
    testing::ScopedDataFolders folders;
};

TEST_F (SortChoices, SetSortSequenceAndStoredValues)
{
    ViewState state;
    state.tab = browse::Sounds;
    // With no prefs file the scope starts at popular, ascending, which is why choosing popular
    // next changes nothing and creates no file.
    state.takeSortScope();

    EXPECT_FALSE (state.setSort (sortByPopular));     // popular in force: nothing at all
    EXPECT_FALSE (prefs::prefsFile().exists());

    // The first sort by BPM must start from another column, because choosing the key already in
    // force flips the direction instead.
    EXPECT_TRUE (state.setSort (sortByKey));
    EXPECT_TRUE (state.setSort (sortByBpm));          // after KEY: ascending
    EXPECT_EQ (state.sortKey, sortByBpm);
    EXPECT_TRUE (state.sortAscending);
    EXPECT_EQ (stored()["sounds"].toString(), "bpm|asc");

    EXPECT_TRUE (state.setSort (sortByBpm));          // twice: descending
    EXPECT_FALSE (state.sortAscending);
    EXPECT_EQ (stored()["sounds"].toString(), "bpm|desc");

    EXPECT_TRUE (state.setSort (sortByPopular));
    EXPECT_EQ (stored()["sounds"].toString(), "popular|asc");

    // Inside a pack nothing is stored.
    state.openPack ("p");
    state.takeSortScope();
    EXPECT_TRUE (state.setSort (sortByLength));
    // Still one entry, the one for sounds: sorting by length inside the pack took effect but had
    // no scope to be stored under.
    EXPECT_EQ (stored().getDynamicObject()->getProperties().size(), 1);
}

TEST_F (SortChoices, WritingOneScopeKeepsTheOthersAndOtherKeys)
{
    // The number 5 is no usable sort choice. It is there to show that a write carries over entries
    // it cannot read, besides the unrelated intro_enabled key.
    writePrefs (R"({"intro_enabled": false, "samples_sort_v1": {"favorites": "name|desc", "other": 5}})");

    EXPECT_TRUE (saveSortChoice ("sounds:Vocals", "key|asc"));

    const auto root = prefs::load();
    EXPECT_FALSE ((bool) root["intro_enabled"]);
    EXPECT_EQ (stored()["favorites"].toString(), "name|desc");
    EXPECT_EQ ((int) stored()["other"], 5);
    EXPECT_EQ (stored()["sounds:Vocals"].toString(), "key|asc");

    const auto choice = loadSortChoice ("favorites");
    EXPECT_EQ (choice.key, sortByName);
    EXPECT_FALSE (choice.ascending);
}

TEST_F (SortChoices, UnusableStoresGivePopularAscendingAndAreReplacedOnWrite)
{
    struct Case { const char* label; const char* text; };
    // The cases go from the file inwards: no file, broken JSON, a wrong root, a wrong store, a
    // wrong value, then a name that is not known exactly as spelled.
    const Case cases[] {
        { "missing",            nullptr },
        { "malformed",          "{\"samples_sort_v1\": {\"sounds\": \"bpm|desc\"" },
        { "root array",         "[{\"samples_sort_v1\": {\"sounds\": \"bpm|desc\"}}]" },
        { "store is a text",    "{\"samples_sort_v1\": \"sounds=bpm|desc\"}" },
        { "store is an array",  "{\"samples_sort_v1\": [\"bpm|desc\"]}" },
        { "value is a number",  "{\"samples_sort_v1\": {\"sounds\": 3}}" },
        { "value is an object", "{\"samples_sort_v1\": {\"sounds\": {\"bpm\": \"desc\"}}}" },
        { "no such scope",      "{\"samples_sort_v1\": {\"favorites\": \"bpm|desc\"}}" },
        { "unknown name",       "{\"samples_sort_v1\": {\"sounds\": \"tempo|desc\"}}" },
        { "upper-case name",    "{\"samples_sort_v1\": {\"sounds\": \"BPM|desc\"}}" },
        { "empty value",        "{\"samples_sort_v1\": {\"sounds\": \"\"}}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The previous round ended with a good save, which would otherwise still be there for the
        // missing case's kind of check.
        prefs::prefsFile().deleteFile();

        if (c.text != nullptr)
            writePrefs (c.text);

        const auto choice = loadSortChoice ("sounds");
        EXPECT_EQ (choice.key, sortByPopular);
        EXPECT_TRUE (choice.ascending);

        // The save must succeed over whatever was there and read back, so a damaged store does not
        // block later choices.
        ASSERT_TRUE (saveSortChoice ("sounds", "length|desc"));
        const auto reloaded = loadSortChoice ("sounds");
        EXPECT_EQ (reloaded.key, sortByLength);
        EXPECT_FALSE (reloaded.ascending);
    }
}

TEST_F (SortChoices, StoredValueForms)
{
    struct Case { const char* value; int key; bool ascending; };
    // The name ends at the first bar and the rest must be exactly desc to descend: bpm|desc|x
    // leaves desc|x, so it ascends. An unknown or empty name drops the direction too, as |desc
    // shows, whereas popular|desc keeps it. Spaces are not trimmed.
    const Case cases[] {
        { "bpm",          sortByBpm,     true },
        { "bpm|DESC",     sortByBpm,     true },    // only a lower-case "desc" descends
        { "bpm|desc",     sortByBpm,     false },
        { "bpm|desc|x",   sortByBpm,     true },
        { "index|asc",    sortByIndex,   true },
        { "popular|desc", sortByPopular, false },
        { "|desc",        sortByPopular, true },
        { " bpm|desc",    sortByPopular, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ASSERT_TRUE (saveSortChoice ("favorites", c.value));
        const auto choice = loadSortChoice ("favorites");
        EXPECT_EQ (choice.key, c.key);
        EXPECT_EQ (choice.ascending, c.ascending);
    }
}

TEST_F (SortChoices, EachScopeStartsFromItsOwnStoredChoice)
{
    writePrefs (R"({"samples_sort_v1": {"sounds": "length|desc", "sounds:Vocals": "loudness|asc"}})");

    ViewState state;
    state.takeSortScope();      // BROWSE: no scope, popular stays
    EXPECT_EQ (state.sortKey, sortByPopular);

    state.setTab (browse::Sounds);
    state.takeSortScope();
    EXPECT_EQ (state.sortKey, sortByLength);
    EXPECT_FALSE (state.sortAscending);

    state.openCategory (3);     // Vocals
    state.takeSortScope();
    // The stored loudness does not load as a sort, so this scope falls back to popular ascending
    // and does not inherit length descending from sounds.
    EXPECT_EQ (state.sortKey, sortByPopular);
    EXPECT_TRUE (state.sortAscending);

    // Choosing the tab resets the category, so the scope goes from sounds:Vocals back to sounds
    // and its stored choice is read again.
    state.setTab (browse::Sounds);
    state.takeSortScope();
    EXPECT_EQ (state.sortKey, sortByLength);
    EXPECT_FALSE (state.sortAscending);

    // The same scope again keeps what is in force, even when it was never stored.
    state.sortKey = sortByKey;
    // Only a change of scope loads from the store; without that rule this call would put length
    // back.
    state.takeSortScope();
    EXPECT_EQ (state.sortKey, sortByKey);

    // With a pack open there is no scope: the pack's index order stays.
    state.openPack ("p");
    state.takeSortScope();
    EXPECT_EQ (state.sortKey, sortByIndex);
}

} // namespace
} // namespace brisel::orvolite::ui
