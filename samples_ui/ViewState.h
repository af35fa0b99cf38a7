#pragma once

#include "samples_ui/KeyNames.h"
#include "samples_ui/SampleSort.h"
#include "samples_ui/ViewTypes.h"

/*  What the samples page shows: the tab, the open pack, the search text, the filters and the sort
    choice, as plain fields, with the transitions the widgets make. The page calls rebuild after each
    transition and keeps its search field's text equal to searchText. Message thread only.
*/
namespace brisel::orvolite::ui
{

struct ViewState
{
    browse::Tab tab = browse::Browse;
    int category = 0;                   // browse category 1..7 of the SOUNDS tab; 0 = all sounds
    juce::String openPackId;            // lower-cased; empty when no pack is open
    juce::String searchText;
    juce::String typeFilter;            // empty, "LOOP" or "ONE SHOT"
    int bpmLow = 0, bpmHigh = 0;        // inclusive; bpmLow 0 = no tempo filter
    juce::StringArray keys;             // roots spelt with sharps
    samples::keyname::Mode keyMode = samples::keyname::Any;
    juce::String tagFilter;
    juce::String formatFilter;
    juce::StringArray categories;       // row category texts
    Source source = Source::All;
    int sortKey = sortByPopular;
    bool sortAscending = true;
    juce::String sortScope;
    bool sortScopeLoaded = false;
    bool canDownload = false;
    int shownCount = 0;
    int scopeCount = 0;

    bool isPackOpen() const { return openPackId.isNotEmpty(); }

    /** Shows the tab with no pack open; empties the search text, categories, tag and source. */
    void setTab (browse::Tab t);

    /** Lists one browse category's sounds on SOUNDS; nothing for 0. Keeps the search text. */
    void openCategory (int c);

    /** Opens the pack (lower-cased) and resets every filter but the format to start in pack order.
        The page then asks the samples model for the pack's sounds when openPackId is not empty. */
    void openPack (const juce::String& packId);

    /** The same key flips the direction (popular: nothing, false is returned); another key starts
        ascending. The choice is stored for the scope, if there is one. True when the page must rebuild. */
    bool setSort (int key);

    /** Empties every filter and the search text (Escape and the rail's CLEAR ALL). */
    void clearFilters();

    bool hasActiveFilters() const;

    /** Escape with no panel open: clears the filters when any is set; true when it did (consumed). */
    bool clearFiltersOnEscape();

    /** "sounds", "sounds:<category name>", "favorites", or empty (no stored choice). */
    juce::String sortScopeKey() const;

    /** Takes the stored sort choice when the scope is met first or changed; the first step of every rebuild. */
    void takeSortScope();
};

} // namespace brisel::orvolite::ui
