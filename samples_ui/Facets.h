#pragma once

#include "samples_ui/ViewState.h"

#include <map>
#include <vector>

/*  What the filter choices offer, computed from the rows of the current scope, and the short chip
    texts that summarise each choice. Pure functions over row pointers; recomputed on every call.
*/
namespace brisel::orvolite::ui
{

/** A tempo band; both bounds inclusive. */
struct BpmBand
{
    juce::String name;
    int low = 0;
    int high = 0;
};

/** The fixed bands, slowest first. */
const std::vector<BpmBand>& bpmBandTable();

struct CategoryCounts
{
    std::map<int, int> counts;      // browse category 1..7 -> scope rows in it
    int total = 0;
    int uncategorised = 0;

    /** The categories with rows, most rows first; equal counts by upper-cased name. */
    std::vector<std::pair<int, int>> ranked() const;
};

/** One row of the category panel: a row category text as the service gave it, and its count. */
struct RowCategoryCount
{
    juce::String name;
    int count = 0;
};

/** The browse categories 1 to 7. */
const std::vector<int>& allBrowseCategories();

/** The distinct key roots of the rows, in plain character order. */
juce::StringArray scopeKeys (const RowList& scope);

/** The bands that the rows' tempos reach; none when no row has a tempo above 0. */
std::vector<BpmBand> bpmBands (const RowList& scope);

CategoryCounts categoryCounts (const RowList& scope);

/** The row categories in first-seen scope order, each counted over the filtered rows (the rows
    that pass every filter but the category choice). */
std::vector<RowCategoryCount> categoryPanelItems (const RowList& scope, const RowList& filteredWithoutCategories);

/** The distinct upper-cased formats of the rows, in plain character order. */
juce::StringArray formatFacet (const RowList& scope);

juce::String bpmChipText (bool active, int low, int high);
juce::String keyChipText (const juce::StringArray& keys, samples::keyname::Mode mode);
juce::String typeChipText (const juce::String& type);
juce::String categoryChipText (const juce::StringArray& categories);

bool isBpmChipActive (const ViewState& state);
bool isKeyChipActive (const ViewState& state);
bool isTypeChipActive (const ViewState& state);
bool isCategoryChipActive (const ViewState& state);

} // namespace brisel::orvolite::ui
