#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace brisel::orvolite::samples
{

/** One favourite sound. */
struct Favourite
{
    juce::String id;
    juce::String packId;        // lower-cased
    juce::int64 addedAtMs = 0;  // ms since 1970 UTC
};

/** The user's favourite sounds, kept in "favourites.json" in the per-user folder.
    Message thread only; no lock. */
class Favourites
{
public:
    /** A store on this file; nothing is read until load(). */
    explicit Favourites (juce::File file);

    /** The store of the registered SampleServices (loaded when the services were built). */
    static Favourites& getInstance();

    /** True when the sound became a favourite, false when it stopped being one. Saves either way. */
    bool toggle (const juce::String& sampleId, const juce::String& packId);

    bool contains (const juce::String& sampleId) const { return ids.count (sampleId) > 0; }

    /** Newest first. */
    const std::vector<Favourite>& items() const { return list; }

    /** Reads the file; a missing file leaves the store empty, an unreadable or non-array one is
        logged and set aside by the next save instead of being overwritten. */
    void load();
    /** Replaces the file with the list; a failure is logged and the list in memory stays. */
    void save();

    const juce::File& file() const { return storeFile; }

private:
    juce::File storeFile;
    std::vector<Favourite> list;
    std::set<juce::String> ids;
    bool setAsideBeforeSave = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Favourites)
};

} // namespace brisel::orvolite::samples
