/*
 * Turns the view state into the list of rows to show. scopeRows gathers the candidates, passes
 * tests them one by one, and visibleRows then sorts the kept ones or puts them in popular order.
 * Everything about packs, favourites and files is asked through SampleLibrary, which ModelLibrary
 * answers by forwarding. Rows travel as pointers into the library, so a result must not be kept
 * across a change of the model.
 */
#include "samples_ui/SampleFilter.h"

#include "samples/Favourites.h"
#include "samples/PackFolders.h"
#include "samples/SamplesModel.h"

#include <cctype>

namespace brisel::orvolite::ui
{

// Both arguments are held by reference and have to outlive this object.
ModelLibrary::ModelLibrary (const samples::SamplesModel& modelToUse, const samples::Favourites& favouritesToUse)
    : model (modelToUse), favourites (favouritesToUse)
{
}

const std::vector<samples::Pack>& ModelLibrary::packs() const                  { return model.packs; }
RowList ModelLibrary::fileRows (const juce::String& packId) const              { return model.fileRows (packId); }
const samples::Pack* ModelLibrary::findPack (const juce::String& packId) const { return model.findPack (packId); }
bool ModelLibrary::isFavourite (const juce::String& sampleId) const            { return favourites.contains (sampleId); }

bool ModelLibrary::isOnDisk (const samples::Row& row) const
{
    return row.file.isNotEmpty() && samples::libraryFile (row.packId, row.file).existsAsFile();
}

// passes compares these words exactly with the view state's typeFilter, so their spelling is part
// of the filter and not just display text.
juce::String formWord (int form)
{
    if (form == 0) return "LOOP";
    if (form == 1) return "ONE SHOT";
    return {};
}

RowList scopeRows (const ViewState& state, const SampleLibrary& library)
{
    if (state.isPackOpen())
        return library.fileRows (state.openPackId);

    RowList rows;

    for (const auto& pack : library.packs())
    {
        const auto packRows = library.fileRows (pack.id);
        rows.insert (rows.end(), packRows.begin(), packRows.end());
    }

    return rows;
}

namespace
{
    bool passesSource (Source source, const samples::Row& row, const SampleLibrary& library)
    {
        switch (source)
        {
            case Source::Previews:  return row.previewURL.isNotEmpty();
            case Source::PackFiles: return row.file.isNotEmpty();
            // This can cost a look at the disk for each row, so rows without a file are turned
            // away first.
            case Source::OnThisPc:  return row.file.isNotEmpty() && library.isOnDisk (row);
            case Source::Favorites: return library.isFavourite (row.id);
            case Source::All:       break;
        }

        return true;
    }

    bool passesCategories (const juce::StringArray& categories, const samples::Row& row)
    {
        // One match is enough, so several chosen categories widen the result. An empty list would
        // reject every row, which is why passes skips this call when none is chosen.
        for (const auto& category : categories)
            if (row.category.equalsIgnoreCase (category))
                return true;

        return false;
    }

    bool passesTag (const juce::String& tagFilter, const samples::Row& row)
    {
        for (const auto& tag : row.tags)
            if (tag.trim().equalsIgnoreCase (tagFilter))
                return true;

        return false;
    }

    // Called only when a root or a mode is chosen; a row whose key is empty or unreadable then
    // fails. With "A#" chosen, "Bbm" passes on its root but fails if the mode is Major as well.
    // The chosen keys must be spelt with sharps, as rootOf gives them.
    bool passesKey (const ViewState& state, const samples::Row& row)
    {
        if (row.key.isEmpty())
            return false;

        const auto root = samples::keyname::rootOf (row.key);

        if (root.isEmpty())
            return false;

        if (! state.keys.isEmpty() && ! state.keys.contains (root))
            return false;

        return state.keyMode == samples::keyname::Any || samples::keyname::modeOf (row.key) == state.keyMode;
    }

    /** Whether the text holds the lower-cased term, case-blind, in one pass over ASCII text; a text
        or term with other characters goes the framework's way. */
    bool containsFolded (const juce::String& text, const juce::String& lowerTerm)
    {
        const auto* s = lowerTerm.toRawUTF8();

        for (auto* q = s; *q != 0; ++q)
            if ((unsigned char) *q >= 0x80)
                return text.containsIgnoreCase (lowerTerm);

        if (*s == 0)
            return true;

        for (const auto* t = text.toRawUTF8(); *t != 0; ++t)
        {
            if ((unsigned char) *t >= 0x80)
                return text.containsIgnoreCase (lowerTerm);

            if ((char) std::tolower ((unsigned char) *t) != *s)
                continue;

            size_t k = 1;

            // A non-ASCII byte ends the comparison without a match here; if no match comes
            // earlier, the outer loop reaches that byte and hands the whole text to the framework.
            // After a failed attempt the search resumes one character on, so "aab" is found in
            // "aaab".
            while (s[k] != 0 && t[k] != 0 && (unsigned char) t[k] < 0x80 && (char) std::tolower ((unsigned char) t[k]) == s[k])
                ++k;

            if (s[k] == 0)
                return true;
        }

        return false;
    }

    bool passes (const ViewState& state, const samples::Row& row, const SampleLibrary& library,
                 bool applyCategories, const juce::String& term)
    {
        // The tab and the browse category count only while no pack is open, the source only inside
        // an open pack.
        if (! state.isPackOpen())
        {
            if (state.tab == browse::Favorites && ! library.isFavourite (row.id))
                return false;

            if (state.category != 0 && row.browseCategory != state.category)
                return false;
        }
        else if (! passesSource (state.source, row, library))
        {
            return false;
        }

        if (applyCategories && ! state.categories.isEmpty() && ! passesCategories (state.categories, row))
            return false;

        // A row that names no format is kept whatever format is chosen.
        if (state.formatFilter.isNotEmpty() && row.format.isNotEmpty() && ! row.format.equalsIgnoreCase (state.formatFilter))
            return false;

        // Form 2 passes either type: "LOOP" keeps forms 0 and 2 and drops form 1.
        if (state.typeFilter.isNotEmpty() && row.form != 2 && formWord (row.form) != state.typeFilter)
            return false;

        // A low bound of 0 switches the tempo filter off. Both ends are included, so 120 to 128
        // keeps 120 and 128, and a row without a tempo fails.
        if (state.bpmLow > 0 && ! (row.hasBpm && state.bpmLow <= row.bpm && row.bpm <= state.bpmHigh))
            return false;

        if ((! state.keys.isEmpty() || state.keyMode != samples::keyname::Any) && ! passesKey (state, row))
            return false;

        if (state.isPackOpen() && state.tagFilter.isNotEmpty() && ! passesTag (state.tagFilter, row))
            return false;

        // The term is lower-cased already; comparing case-blind spares a lower-cased copy per row.
        return term.isEmpty() || containsFolded (row.title, term);
    }
}

// Built from the packs in scope and not from the rows that passed, so a search or filter leaves
// the seed alone and each pack's remaining rows keep their relative order.
PackDates popularPackDates (const ViewState& state, const SampleLibrary& library)
{
    PackDates dates;

    if (state.isPackOpen())
    {
        if (auto* pack = library.findPack (state.openPackId))
            dates.emplace_back (pack->id, pack->releasedAt);

        return dates;
    }

    for (const auto& pack : library.packs())
        dates.emplace_back (pack.id, pack.releasedAt);

    return dates;
}

RowList visibleRows (const ViewState& state, const SampleLibrary& library, bool applyCategories)
{
    if (! state.isPackOpen() && state.tab != browse::Sounds && state.tab != browse::Favorites)
        return {};

    return visibleRows (state, library, applyCategories, scopeRows (state, library));
}

RowList visibleRows (const ViewState& state, const SampleLibrary& library, bool applyCategories, const RowList& scope)
{
    // Repeated from the other overload because callers with their own scope come straight here;
    // there it also saves gathering the rows.
    if (! state.isPackOpen() && state.tab != browse::Sounds && state.tab != browse::Favorites)
        return {};

    // Prepared once for all rows; containsFolded relies on the lower case. A search of spaces
    // alone becomes empty and matches everything.
    const auto term = state.searchText.trim().toLowerCase();
    RowList kept;
    kept.reserve (scope.size());

    for (auto* row : scope)
        if (passes (state, *row, library, applyCategories, term))
            kept.push_back (row);

    // Popular order has no direction, so sortAscending is not looked at.
    if (state.sortKey == sortByPopular)
        return popularOrder (kept, popularPackDates (state, library));

    sortRows (kept, state.sortKey, state.sortAscending);
    return kept;
}

} // namespace brisel::orvolite::ui
