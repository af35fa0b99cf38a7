/*
 * Orders rows by one column, or in a popular order that looks shuffled but comes out the same for
 * the same rows and pack dates. For the latter, packSeed hashes the packs into a seed, shuffleKey
 * mixes it with each row's id, packOrder ranks the packs, and popularOrder deals out their rows in
 * turn. No clock or random source takes part, so a change to a hashed text, separator or constant
 * reorders the list. The names and labels of the sort keys come from one table.
 */
#include "samples_ui/SampleSort.h"

#include <algorithm>
#include <map>

namespace brisel::orvolite::ui
{

namespace
{
    struct SortKeyWords
    {
        const char* name;
        const char* label;
        const char* menuText;
    };

    const SortKeyWords* wordsOf (int key)
    {
        // The key value is the index, so the entries must stand in the order of the sort keys. A
        // missing entry would leave null pointers for the functions below to read.
        static const SortKeyWords table[sortKeyCount] {
            { "popular", "POPULAR", "POPULAR" },
            { "index",   "#",       "PACK ORDER" },
            { "name",    "SAMPLE",  "SAMPLE" },
            { "bpm",     "BPM",     "BPM" },
            { "key",     "KEY",     "KEY" },
            { "length",  "LENGTH",  "LENGTH" },
        };

        if (key < 0 || key >= sortKeyCount)
            return nullptr;

        return &table[key];
    }

    // A row without a tempo sorts after every real one.
    static constexpr int missingTempo = 100000;

    int tempoOf (const samples::Row& row)
    {
        return row.hasBpm ? row.bpm : missingTempo;
    }

    // An empty key sorts after every real key text.
    juce::String keyTextOf (const samples::Row& row)
    {
        return row.key.isEmpty() ? juce::String ("zzzz") : row.key;
    }

    bool isLeapYear (int year)
    {
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }

    // The month must be 1 to 12, as it indexes the table unchecked.
    int daysInMonth (int year, int month)
    {
        static constexpr int lengths[12] { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        return month == 2 && isLeapYear (year) ? 29 : lengths[month - 1];
    }

    // Mixes the bits so that similar inputs land far apart. The arithmetic wraps by design, and
    // each step can be undone, so different inputs never give the same output.
    std::uint64_t splitMix64 (std::uint64_t z)
    {
        z += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    struct Keyed
    {
        std::uint64_t key;
        const samples::Row* row;
    };

    void sortByShuffleKey (std::vector<Keyed>& list)
    {
        std::sort (list.begin(), list.end(), [] (const Keyed& a, const Keyed& b)
        {
            if (a.key != b.key)
                return a.key < b.key;

            // std::sort may swap equal elements; deciding equal keys by id keeps the result
            // independent of the incoming order.
            return a.row->id.compare (b.row->id) < 0;
        });
    }
}

juce::String sortKeyName (int key)
{
    if (auto* words = wordsOf (key))
        return words->name;

    return {};
}

juce::String sortKeyLabel (int key)
{
    if (auto* words = wordsOf (key))
        return words->label;

    return {};
}

juce::String sortMenuText (int key)
{
    if (auto* words = wordsOf (key))
        return words->menuText;

    return {};
}

juce::String sortMenuItemText (int key, int keyInForce, bool ascending)
{
    auto text = sortMenuText (key);

    if (key != keyInForce)
        return text;

    juce::juce_wchar mark = 0x2713;     // check mark

    // Popular keeps the check mark because it has no direction to show.
    if (key != sortByPopular)
        mark = ascending ? 0x2191 : 0x2193;     // up / down arrow

    return text + "   " + juce::String::charToString (mark);
}

int sortKeyFromName (const juce::String& name)
{
    for (int key = 0; key < sortKeyCount; ++key)
        if (name == wordsOf (key)->name)
            return key;

    return -1;
}

void sortRows (RowList& rows, int key, bool ascending)
{
    using Row = samples::Row;
    // Stable, so rows that compare equal keep the order they came in.
    auto sortWith = [&rows] (auto before) { std::stable_sort (rows.begin(), rows.end(), before); };

    switch (key)
    {
        case sortByIndex:
            sortWith ([] (const Row* a, const Row* b) { return a->index < b->index; });
            break;
        case sortByName:
            sortWith ([] (const Row* a, const Row* b) { return a->title.compareIgnoreCase (b->title) < 0; });
            break;
        case sortByBpm:
            sortWith ([] (const Row* a, const Row* b) { return tempoOf (*a) < tempoOf (*b); });
            break;
        case sortByKey:
            // Compares the text as given, not the root: "Bb" sorts among the Bs, although the key
            // filter counts it as "A#".
            sortWith ([] (const Row* a, const Row* b) { return keyTextOf (*a).compareIgnoreCase (keyTextOf (*b)) < 0; });
            break;
        case sortByLength:
            sortWith ([] (const Row* a, const Row* b) { return a->seconds < b->seconds; });
            break;
        // Popular and unknown keys leave the rows untouched, even when descending is asked for.
        default:
            return;
    }

    // Reversing turns the whole list, ties and missing values included: tempos 90, 120, none
    // become none, 120, 90.
    if (! ascending)
        std::reverse (rows.begin(), rows.end());
}

juce::String calendarDate (const juce::String& releasedAt)
{
    // A longer timestamp is cut to its date: "2024-03-05T08:00" gives "2024-03-05". The fixed
    // width lets packOrder compare dates as plain text.
    const auto text = releasedAt.substring (0, 10);

    if (text.length() != 10)
        return {};

    for (int i = 0; i < 10; ++i)
    {
        const auto c = text[i];
        const bool wanted = (i == 4 || i == 7) ? c == '-' : (c >= '0' && c <= '9');

        if (! wanted)
            return {};
    }

    const int year = text.substring (0, 4).getIntValue();
    const int month = text.substring (5, 7).getIntValue();
    const int day = text.substring (8, 10).getIntValue();

    // The month is tested first because daysInMonth relies on it. "2024-02-29" passes, while
    // "2023-02-29" exceeds 28 days and gives the empty text.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth (year, month))
        return {};

    return text;
}

std::uint64_t fnv1a64 (const juce::String& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;

    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // The unsigned cast keeps bytes above 0x7f from being sign-extended into the upper bits of
        // the hash.
        hash ^= (std::uint64_t) (unsigned char) *p;
        hash *= 0x100000001b3ULL;
    }

    return hash;
}

std::uint64_t packSeed (const PackDates& packDates)
{
    juce::StringArray parts;

    for (const auto& [id, date] : packDates)
    {
        const auto day = calendarDate (date);
        // An id "Kit9" with the timestamp above becomes "kit9:2024-03-05", or "kit9:-" without a
        // valid date, so the time of day has no effect on the seed.
        parts.add (id.toLowerCase() + ":" + (day.isEmpty() ? juce::String ("-") : day));
    }

    // Sorted so that the order of the directory does not change the seed.
    parts.sort (false);
    return fnv1a64 (parts.joinIntoString ("|"));
}

std::uint64_t shuffleKey (const samples::Row& row, std::uint64_t seed)
{
    return splitMix64 (fnv1a64 (row.id) ^ seed);
}

juce::StringArray packOrder (const PackDates& packDates)
{
    std::vector<std::pair<juce::String, juce::String>> dated;   // (date, id)

    for (const auto& [id, date] : packDates)
        dated.emplace_back (calendarDate (date), id.toLowerCase());

    // Newest first; the empty date is the lowest, so undated packs come last.
    std::sort (dated.begin(), dated.end(), [] (const auto& a, const auto& b)
    {
        if (a.first != b.first)
            return a.first.compare (b.first) > 0;

        return a.second.compare (b.second) < 0;
    });

    juce::StringArray order;
    size_t front = 0, back = dated.size();

    // Takes alternately from the newest and the oldest end: packs a to e, newest first, come out
    // as a, e, b, d, c. The inner test keeps the middle pack of an odd count from being added
    // twice.
    while (front < back)
    {
        order.add (dated[front++].second);

        if (front < back)
            order.add (dated[--back].second);
    }

    return order;
}

RowList popularOrder (const RowList& rows, const PackDates& packDates)
{
    if (rows.size() < 2)
        return rows;

    const auto seed = packSeed (packDates);

    // std::map keeps the packs in plain case-sensitive id order for the ones missing from the dates.
    struct Sequence
    {
        std::vector<Keyed> loops, others;
        std::vector<const samples::Row*> rows;
        size_t next = 0;
    };

    std::map<juce::String, Sequence> byPack;

    // Rows come grouped by pack and a pack's rows share their id text: its address skips the map.
    const void* lastAddress = nullptr;
    // Stays valid while more packs are inserted, since std::map does not move its entries. Equal
    // ids at different addresses still meet in one entry, at the price of a lookup.
    Sequence* last = nullptr;

    for (auto* row : rows)
    {
        const void* address = row->packId.getCharPointer().getAddress();

        if (address != lastAddress)
        {
            last = &byPack[row->packId];
            lastAddress = address;
        }

        (row->form == 0 ? last->loops : last->others).push_back ({ shuffleKey (*row, seed), row });
    }

    // Each pack plays its shuffled loops first and its other forms after them.
    for (auto& [id, sequence] : byPack)
    {
        sortByShuffleKey (sequence.loops);
        sortByShuffleKey (sequence.others);
        sequence.rows.reserve (sequence.loops.size() + sequence.others.size());

        for (auto& keyed : sequence.loops)   sequence.rows.push_back (keyed.row);
        for (auto& keyed : sequence.others)  sequence.rows.push_back (keyed.row);
    }

    std::vector<Sequence*> order;
    juce::StringArray taken;

    for (const auto& id : packOrder (packDates))
    {
        // A pack listed twice in the dates must enter the order once, or it would deal two rows
        // per round.
        if (taken.contains (id))
            continue;

        if (auto found = byPack.find (id); found != byPack.end())
        {
            order.push_back (&found->second);
            taken.add (id);
        }
    }

    // Packs not placed yet still have to join: the loop below ends only when every row has been
    // dealt.
    for (auto& [id, sequence] : byPack)
        if (! taken.contains (id))
            order.push_back (&sequence);

    RowList result;
    result.reserve (rows.size());

    // One row per pack and round, passing over packs that have run out: a1, a2, a3 and b1 come out
    // as a1, b1, a2, a3.
    while (result.size() < rows.size())
        for (auto* sequence : order)
            if (sequence->next < sequence->rows.size())
                result.push_back (sequence->rows[sequence->next++]);

    return result;
}

} // namespace brisel::orvolite::ui
