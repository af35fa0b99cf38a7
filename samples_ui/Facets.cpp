/*
 * Turns lists of row pointers into the choices each filter can offer, and turns a current choice
 * into the short text on its chip. The counting functions walk the rows in order and keep nothing
 * between calls; the band and category tables are static and handed out by reference. Rows are
 * dereferenced directly, so each pointer in a list must be valid. The chip texts and the active
 * checks read the same choice separately, so a change to what counts as "no choice" has to be made
 * in both.
 */
#include "samples_ui/Facets.h"

#include <cstring>

#include <algorithm>

namespace brisel::orvolite::ui
{

const std::vector<BpmBand>& bpmBandTable()
{
    // Built once, on the first call, so the returned reference stays valid. Neighbouring bands
    // meet without a gap in whole tempos: 89 ends one and 90 starts the next.
    static const std::vector<BpmBand> table {
        { "< 90",    1,  89 },
        { "90-119",  90, 119 },
        { "120-139", 120, 139 },
        { "140-159", 140, 159 },
        { "160 +",   160, 400 },
    };
    return table;
}

std::vector<std::pair<int, int>> CategoryCounts::ranked() const
{
    std::vector<std::pair<int, int>> list;

    // Reading the map with operator[] can leave entries with a count of zero, which are dropped
    // here.
    for (const auto& [number, count] : counts)
        if (count > 0)
            list.emplace_back (number, count);

    std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b)
    {
        // std::sort is not stable, so the name comparison is what keeps categories with equal
        // counts in a repeatable order.
        if (a.second != b.second)
            return a.second > b.second;

        return samples::browseCategoryName (a.first).toUpperCase()
                   .compare (samples::browseCategoryName (b.first).toUpperCase()) < 0;
    });

    return list;
}

const std::vector<int>& allBrowseCategories()
{
    static const std::vector<int> list { 1, 2, 3, 4, 5, 6, 7 };
    return list;
}

juce::StringArray scopeKeys (const RowList& scope)
{
    juce::StringArray roots;

    for (auto* row : scope)
    {
        const auto root = samples::keyname::rootOf (row->key);

        if (root.isNotEmpty())
            roots.addIfNotAlreadyThere (root);
    }

    roots.sort (false);
    return roots;
}

std::vector<BpmBand> bpmBands (const RowList& scope)
{
    // Both start values lie outside the expected tempos, so the first row with a tempo replaces
    // them; a highest still at 0 afterwards means nothing usable was found.
    int lowest = 100000, highest = 0;

    for (auto* row : scope)
    {
        if (! row->hasBpm)
            continue;

        lowest = std::min (lowest, row->bpm);
        highest = std::max (highest, row->bpm);
    }

    std::vector<BpmBand> reached;

    if (highest == 0)
        return reached;

    // Tests overlap with the span from lowest to highest, not single rows: tempos 100 and 150 also
    // return 120-139, though no row lies in it.
    for (const auto& band : bpmBandTable())
        if (band.high >= lowest && band.low <= highest)
            reached.push_back (band);

    return reached;
}

CategoryCounts categoryCounts (const RowList& scope)
{
    CategoryCounts result;

    for (auto* row : scope)
    {
        // Counted before the split, so total equals uncategorised plus the sum of counts.
        ++result.total;

        if (row->browseCategory == 0)
            ++result.uncategorised;
        else
            ++result.counts[row->browseCategory];
    }

    return result;
}

std::vector<RowCategoryCount> categoryPanelItems (const RowList& scope, const RowList& filteredWithoutCategories)
{
    std::vector<RowCategoryCount> items;
    std::map<juce::String, int> counts;

    // The scope decides which categories appear and the filtered rows decide their numbers. With
    // Bass and Drums in scope but two Bass rows left after filtering, the result is Bass 2, Drums
    // 0, so Drums can still be picked.
    for (auto* row : filteredWithoutCategories)
        if (row->category.isNotEmpty())
            ++counts[row->category];

    juce::StringArray seen;

    for (auto* row : scope)
    {
        if (row->category.isEmpty() || seen.contains (row->category))
            continue;

        seen.add (row->category);
        const auto found = counts.find (row->category);
        items.push_back ({ row->category, found != counts.end() ? found->second : 0 });
    }

    return items;
}

juce::StringArray formatFacet (const RowList& scope)
{
    juce::StringArray words;

    // Points into a row's own text without copying it, so the rows must not change during the
    // loop.
    const char* last = "";

    for (auto* row : scope)
    {
        // Most rows repeat the format of the row before (a byte compare of the stored texts); the
        // list is short and asked before copying.
        const auto* format = row->format.toRawUTF8();

        if (*format == 0 || std::strcmp (format, last) == 0)
            continue;

        last = format;

        // Ignoring case matters here: "wav" after "WAV" passes the byte compare but adds no second
        // entry.
        if (! words.contains (row->format, true))
            words.addIfNotAlreadyThere (row->format.toUpperCase());
    }

    words.sort (false);
    return words;
}

juce::String bpmChipText (bool active, int low, int high)
{
    if (! active)
        return "BPM ANY";

    if (low == high)
        return "BPM " + juce::String (low);

    return "BPM " + juce::String (low) + "-" + juce::String (high);
}

juce::String keyChipText (const juce::StringArray& keys, samples::keyname::Mode mode)
{
    if (keys.isEmpty())
        return mode == samples::keyname::Any ? juce::String ("KEY ANY") : "KEY " + samples::keyname::modeName (mode);

    // From three keys on, the chip shows a number and leaves out the mode.
    if (keys.size() >= 3)
        return "KEY " + juce::String (keys.size()) + " KEYS";

    juce::StringArray taken;

    // Walks the chromatic list, so names appear in its order, not in the order they were picked.
    // Minor adds an "m", as in "KEY F#m"; Major looks the same as Any.
    for (const auto& name : samples::keyname::chromaticKeys())
        if (keys.contains (name))
            taken.add (mode == samples::keyname::Minor ? name + "m" : name);

    return "KEY " + taken.joinIntoString (juce::String (" ") + juce::String::charToString (0x00b7) + " ");
}

juce::String typeChipText (const juce::String& type)
{
    // Compares with the exact values that TypePanel sends; another text reads as ANY.
    if (type == "LOOP")
        return "TYPE LOOPS";

    if (type == "ONE SHOT")
        return "TYPE ONE-SHOTS";

    return "TYPE ANY";
}

juce::String categoryChipText (const juce::StringArray& categories)
{
    if (categories.isEmpty())
        return "CATEGORY ANY";

    if (categories.size() >= 2)
        return "CATEGORY " + juce::String (categories.size());

    // Longer names do not fit the chip.
    static constexpr int longestShownName = 9;
    // A name of nine characters is still written out; one of ten becomes "CATEGORY 1".
    const auto& name = categories[0];
    return name.length() > longestShownName ? juce::String ("CATEGORY 1") : "CATEGORY " + name.toUpperCase();
}

// A low end of 0 stands for no tempo choice, which is what BpmPanel reports when its fields are
// empty.
bool isBpmChipActive (const ViewState& state)      { return state.bpmLow >= 1; }
bool isKeyChipActive (const ViewState& state)      { return ! state.keys.isEmpty() || state.keyMode != samples::keyname::Any; }
bool isTypeChipActive (const ViewState& state)     { return state.typeFilter.isNotEmpty(); }
bool isCategoryChipActive (const ViewState& state) { return ! state.categories.isEmpty(); }

} // namespace brisel::orvolite::ui
