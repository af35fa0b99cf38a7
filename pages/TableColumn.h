#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace brisel::orvolite::ui
{

/** One column of a page's table. Column lists are static tables of the pages; blocks keep copies. */
struct TableColumn
{
    juce::String title;
    int fixedWidth = 0;     // the column is fixed when above 0
    int minWidth = 0;       // the starting width of a flexible column
    int maxWidth = 0;       // no cap when 0 or below
    float flex = 0.0f;      // spare width is shared by the weight flex + 1
    bool rightAligned = false;
};

bool operator== (const TableColumn& a, const TableColumn& b);
inline bool operator!= (const TableColumn& a, const TableColumn& b) { return ! (a == b); }

/** One rectangle per column, left to right across the area with gap px between them. Flexible
    columns share the spare width by weight in up to three passes (respecting maxWidth); what is
    left then goes whole to the last flexible column. Empty for an empty column list. */
std::vector<juce::Rectangle<int>> layoutColumns (const std::vector<TableColumn>& columns,
                                                 juce::Rectangle<int> area, int gap);

/** The column titles over bounds (less 14 px on the left and 1 px at the bottom) and a rule along
    the bottom of the whole bounds. */
void drawTableHeader (juce::Graphics& g, juce::Rectangle<int> bounds,
                      const std::vector<TableColumn>& columns, int gap);

} // namespace brisel::orvolite::ui
