/*
 * Shows a table's titles by handing its whole bounds and a gap of 8 px to drawTableHeader; two
 * headers are the same when their columns are equal.
 */
#include "pages/TableHeaderBlock.h"

namespace brisel::orvolite::ui
{

TableHeaderBlock::TableHeaderBlock (std::vector<TableColumn> columnsToUse)
    : columns (std::move (columnsToUse))
{
}

bool TableHeaderBlock::sameAs (const Block& other) const
{
    const auto* header = dynamic_cast<const TableHeaderBlock*> (&other);
    return header != nullptr && header->columns == columns;
}

void TableHeaderBlock::paint (juce::Graphics& g)
{
    drawTableHeader (g, getLocalBounds(), columns, 8);
}

} // namespace brisel::orvolite::ui
