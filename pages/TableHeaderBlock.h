/*
 * Declares the page block that carries a table's titles: it owns a constant copy of the columns,
 * so comparing and painting use one list for its whole life.
 */
#pragma once

#include "pages/Block.h"
#include "pages/TableColumn.h"

namespace brisel::orvolite::ui
{

/** The column titles of a table, 38 px high. */
class TableHeaderBlock : public Block
{
public:
    explicit TableHeaderBlock (std::vector<TableColumn> columns);

    int heightForWidth (int width) const override { return 38; }
    bool sameAs (const Block& other) const override;
    void paint (juce::Graphics& g) override;

    const std::vector<TableColumn> columns;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableHeaderBlock)
};

} // namespace brisel::orvolite::ui
