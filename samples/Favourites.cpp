/*
 * Keeps a list and a set of ids in step: the set answers membership, the list holds the order and
 * the details. load() rebuilds both from a JSON array, while toggle() changes both and at once
 * writes the whole list back through save(). When the stored text is not an array, load() only
 * raises a flag; the next save() acts on it by renaming the old file before it writes.
 */
#include "samples/Favourites.h"

#include "base/LogRedaction.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "samples/JsonFields.h"

#include <algorithm>

namespace brisel::orvolite::samples
{

namespace
{
    static constexpr int jsonDecimalPlaces = 15;

    // A broken file keeps its bytes: it goes to "favourites.json.bad" (or a free numbered name).
    bool moveAside (const juce::File& file)
    {
        auto target = file.getSiblingFile (file.getFileName() + ".bad");

        // Numbering starts at 2: when "favourites.json.bad" is taken, "favourites.json.bad2" is
        // tried, then "favourites.json.bad3", until a name is free.
        for (int n = 2; target.exists(); ++n)
            target = file.getSiblingFile (file.getFileName() + ".bad" + juce::String (n));

        return platform::replaceFile (file, target) || file.moveFileTo (target);
    }

} // namespace

Favourites::Favourites (juce::File file) : storeFile (std::move (file)) {}


void Favourites::load()
{
    list.clear();
    ids.clear();
    setAsideBeforeSave = false;

    if (! storeFile.exists())
        return;

    const auto parsed = parseJsonAnswer (platform::loadFileAsText (storeFile));

    if (! parsed.isArray())
    {
        logRedacted ("[Favourites] liste okunamadi: " + storeFile.getFileName());
        setAsideBeforeSave = true;
        return;
    }

    for (const auto& element : *parsed.getArray())
    {
        Favourite f;
        f.id = json::text (element, "id");

        // An element that is no object also ends here, since its id reads as empty. Skipped
        // elements are gone from the file after the next save().
        if (f.id.isEmpty())
            continue;

        f.packId = json::text (element, "packId").toLowerCase();
        f.addedAtMs = json::integer64 (element, "addedAtMs", 0);
        ids.insert (f.id);
        list.push_back (std::move (f));
    }

    // Equal times keep their order in the file, and an element without a time counts as 0, so it
    // sorts behind those with a positive one.
    std::stable_sort (list.begin(), list.end(),
                      [] (const Favourite& a, const Favourite& b) { return a.addedAtMs > b.addedAtMs; });
}

bool Favourites::toggle (const juce::String& sampleId, const juce::String& packId)
{
    if (ids.count (sampleId) == 0)
    {
        // Inserting at the front keeps the newest first without sorting again.
        list.insert (list.begin(), Favourite { sampleId, packId.toLowerCase(), platform::clock().currentTimeMillis() });
        ids.insert (sampleId);
        save();
        logRedacted ("[Favourites] eklendi: " + packId + " / " + sampleId + " (toplam " + juce::String ((int) list.size()) + ")");
        return true;
    }

    // An id that stood twice in the file has two list elements but one in the set; removing every
    // match keeps the two in step.
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const Favourite& f) { return f.id == sampleId; }), list.end());
    ids.erase (sampleId);
    save();
    logRedacted ("[Favourites] cikarildi: " + packId + " / " + sampleId + " (kalan " + juce::String ((int) list.size()) + ")");
    return false;
}

void Favourites::save()
{
    // If the move fails, nothing is written and the flag stays up, so the next save() tries the
    // move again.
    if (setAsideBeforeSave && storeFile.exists())
    {
        if (! moveAside (storeFile))
        {
            logRedacted ("[Favourites] liste yazilamadi: " + storeFile.getFileName());
            return;
        }
    }

    setAsideBeforeSave = false;

    juce::Array<juce::var> array;

    for (const auto& f : list)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", f.id);
        object->setProperty ("packId", f.packId);
        object->setProperty ("addedAtMs", f.addedAtMs);
        array.add (juce::var (object));
    }

    const auto text = juce::JSON::toString (juce::var (array), false, jsonDecimalPlaces);

    if (! platform::writeTextAtomically (storeFile, text, 0600)) // the user's own choices
        logRedacted ("[Favourites] liste yazilamadi: " + storeFile.getFileName());
}

} // namespace brisel::orvolite::samples
