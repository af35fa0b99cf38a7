/*
 * Moves the browser between tabs, categories and packs, resetting a different set of filters on
 * each move. The sort follows the place shown: sortScopeKey names it, setSort saves under that
 * name and takeSortScope loads from it once the name has changed. The transitions only assign
 * fields, so takeSortScope has to run after a move for the stored sort to apply.
 */
#include "samples_ui/ViewState.h"

#include "samples/Row.h"
#include "samples_ui/SortChoice.h"

namespace brisel::orvolite::ui
{

void ViewState::setTab (browse::Tab t)
{
    openPackId = {};
    tab = t;
    category = 0;
    searchText = {};
    categories.clear();
    tagFilter = {};
    source = Source::All;
}

// Unlike setTab, keeps searchText, so a search carries on inside the category.
void ViewState::openCategory (int c)
{
    if (c == 0)
        return;

    openPackId = {};
    tab = browse::Sounds;
    category = c;
    categories.clear();
    tagFilter = {};
    source = Source::All;
}

void ViewState::openPack (const juce::String& packId)
{
    openPackId = packId.toLowerCase();

    // An empty id leaves tab and category alone, but the filters and sort below are still reset;
    // formatFilter survives either way.
    if (openPackId.isNotEmpty())
    {
        tab = browse::Packs;
        category = 0;
    }

    searchText = {};
    categories.clear();
    typeFilter = {};
    tagFilter = {};
    bpmLow = bpmHigh = 0;
    keys.clear();
    keyMode = samples::keyname::Any;
    source = Source::All;
    sortKey = sortByIndex;
    sortAscending = true;
}

bool ViewState::setSort (int key)
{
    if (key == sortKey)
    {
        // Popular has no reverse order; false tells the caller that nothing changed or was saved.
        if (key == sortByPopular)
            return false;

        sortAscending = ! sortAscending;
    }
    else
    {
        sortKey = key;
        sortAscending = true;
    }

    // A failed write leaves the choice for this page's lifetime only.
    if (const auto scope = sortScopeKey(); scope.isNotEmpty())
        saveSortChoice (scope, sortChoiceValue (sortKey, sortAscending));

    return true;
}

void ViewState::clearFilters()
{
    categories.clear();
    searchText = {};
    typeFilter = {};
    formatFilter = {};
    bpmLow = bpmHigh = 0;
    keys.clear();
    keyMode = samples::keyname::Any;
    tagFilter = {};
    source = Source::All;
}

bool ViewState::clearFiltersOnEscape()
{
    if (! hasActiveFilters())
        return false;

    clearFilters();
    return true;
}

bool ViewState::hasActiveFilters() const
{
    return ! categories.isEmpty() || searchText.isNotEmpty() || typeFilter.isNotEmpty()
        || formatFilter.isNotEmpty() || bpmLow != 0 || bpmHigh != 0 || ! keys.isEmpty()
        || keyMode != samples::keyname::Any || tagFilter.isNotEmpty() || source != Source::All;
}

juce::String ViewState::sortScopeKey() const
{
    // An empty key means the sort is neither stored nor loaded here, so an open pack keeps the
    // index order set by openPack.
    if (isPackOpen())
        return {};

    if (tab == browse::Sounds)
        return category == 0 ? juce::String ("sounds") : "sounds:" + samples::browseCategoryName (category);

    if (tab == browse::Favorites)
        return "favorites";

    return {};
}

void ViewState::takeSortScope()
{
    const auto scope = sortScopeKey();

    // A repeat call in the same scope must not reload, or it would undo a choice whose write
    // failed.
    if (sortScopeLoaded && scope == sortScope)
        return;

    sortScopeLoaded = true;
    sortScope = scope;

    if (scope.isNotEmpty())
    {
        const auto choice = loadSortChoice (scope);
        sortKey = choice.key;
        sortAscending = choice.ascending;
    }
}

} // namespace brisel::orvolite::ui
