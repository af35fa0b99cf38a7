#pragma once

#include "samples/Row.h"

#include <cstdint>
#include <utility>
#include <vector>

/*  The orders of the sample list: five sort keys with a direction, and the "popular" order that
    shuffles each pack's sounds with a seed taken from the packs and interleaves the packs. Works on
    row pointers only; pure; any thread.
*/
namespace brisel::orvolite::ui
{

/** The sort order in force; the value order is the order of the sort menu. */
enum SortKey
{
    sortByPopular = 0,
    sortByIndex = 1,
    sortByName = 2,
    sortByBpm = 3,
    sortByKey = 4,
    sortByLength = 5
};

static constexpr int sortKeyCount = 6;

/** The stored name ("popular", "index", ...); empty for other values. */
juce::String sortKeyName (int key);

/** The control's label ("POPULAR", "#", "SAMPLE", ...); empty for other values. */
juce::String sortKeyLabel (int key);

/** The sort menu's text ("POPULAR", "PACK ORDER", ...); empty for other values. */
juce::String sortMenuText (int key);

/** One sort menu item: its text, and for the key in force three spaces and a mark ("✓" for popular,
    "↑" or "↓" for the others). */
juce::String sortMenuItemText (int key, int keyInForce, bool ascending);

/** The key of a stored name, or -1 when it names none. */
int sortKeyFromName (const juce::String& name);

using RowList = std::vector<const samples::Row*>;

/** Pack ids with their release dates as the directory gives them, in directory order. */
using PackDates = std::vector<std::pair<juce::String, juce::String>>;

/** Stable ascending sort by the key's comparator, reversed as a whole when descending; the popular
    key is not handled here (the rows stay as they are). */
void sortRows (RowList& rows, int key, bool ascending);

/** The date when the first 10 characters form a real calendar day "YYYY-MM-DD", else empty. */
juce::String calendarDate (const juce::String& releasedAt);

/** 64-bit FNV-1a of the text's UTF-8 bytes. */
std::uint64_t fnv1a64 (const juce::String& text);

/** The seed of the popular order over the packs and their dates. */
std::uint64_t packSeed (const PackDates& packDates);

/** The shuffle key of one row under a seed (SplitMix64 finaliser of its id hash XOR the seed). */
std::uint64_t shuffleKey (const samples::Row& row, std::uint64_t seed);

/** Lower-cased pack ids, newest first, taken alternately from the front and the back. */
juce::StringArray packOrder (const PackDates& packDates);

/** The popular order: each pack's loops then its other sounds, shuffled by seed, the packs
    interleaved in packOrder; packs with rows missing from the dates follow in id order. */
RowList popularOrder (const RowList& rows, const PackDates& packDates);

} // namespace brisel::orvolite::ui
