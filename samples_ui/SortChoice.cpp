/*
 * Reads and writes one sort choice per scope inside a single shared preferences object. Loading
 * begins with the default choice and returns it as soon as a piece is missing or unusable, so
 * callers need no error path. Saving builds a fresh object from the stored properties, changes one
 * and writes the whole back.
 */
#include "samples_ui/SortChoice.h"

#include "base/Prefs.h"
#include "samples_ui/SampleSort.h"

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Identifier storeKey { "samples_sort_v1" };

    /** The "samples_sort_v1" object of the preferences, or nullptr. */
    juce::DynamicObject* storedChoices (const juce::var& root)
    {
        if (auto* object = root.getDynamicObject())
            return object->getProperty (storeKey).getDynamicObject();

        return nullptr;
    }
}

SortChoice loadSortChoice (const juce::String& scopeKey)
{
    SortChoice choice;

    if (scopeKey.isEmpty())
        return choice;

    // Must outlive choices, which points into an object that root owns.
    const auto root = prefs::load();
    auto* choices = storedChoices (root);

    if (choices == nullptr)
        return choice;

    const auto stored = choices->getProperty (juce::Identifier (scopeKey));

    if (! stored.isString())
        return choice;

    const auto value = stored.toString();
    const int bar = value.indexOfChar ('|');
    const auto name = bar < 0 ? value : value.substring (0, bar);
    const int key = sortKeyFromName (name);

    if (key < 0)
        return choice;

    choice.key = key;
    // Only an exact "desc" after the bar means descending: "bpm|desc" splits at index 3, while a
    // bare "bpm" loads ascending.
    choice.ascending = ! (bar >= 0 && value.substring (bar + 1) == "desc");
    return choice;
}

bool saveSortChoice (const juce::String& scopeKey, const juce::String& value)
{
    if (scopeKey.isEmpty())
        return false;

    auto updated = std::make_unique<juce::DynamicObject>();
    const auto root = prefs::load();    // owns the stored object while it is copied

    if (auto* choices = storedChoices (root))
        for (const auto& property : choices->getProperties())
            updated->setProperty (property.name, property.value);

    updated->setProperty (juce::Identifier (scopeKey), value);
    // The var takes over the released object and frees it by reference count.
    return prefs::setValue (storeKey.toString(), juce::var (updated.release()));
}

juce::String sortChoiceValue (int key, bool ascending)
{
    return sortKeyName (key) + "|" + (ascending ? "asc" : "desc");
}

} // namespace brisel::orvolite::ui
