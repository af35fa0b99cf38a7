#pragma once

#include <juce_core/juce_core.h>

/*  The user's sort choice per scope, kept in the preferences under "samples_sort_v1" as one object
    whose properties are scope keys and whose values read "<name>|asc" or "<name>|desc".
    Message thread only (the preferences file is read and written whole).
*/
namespace brisel::orvolite::ui
{

struct SortChoice
{
    int key = 0;            // a SortKey
    bool ascending = true;
};

/** The stored choice of the scope; popular ascending when the file, the object, the property or
    its name is missing or unusable. */
SortChoice loadSortChoice (const juce::String& scopeKey);

/** Stores the value under the scope, keeping the other scopes' properties; the result of the write. */
bool saveSortChoice (const juce::String& scopeKey, const juce::String& value);

/** The stored value of a choice: "bpm|desc", "popular|asc". */
juce::String sortChoiceValue (int key, bool ascending);

} // namespace brisel::orvolite::ui
