#pragma once

#include "model/OrvoModel.h"
#include "pages/Block.h"
#include "pages/TableColumn.h"

namespace brisel::orvolite::ui
{

/** The base of a table row: it keeps only a product id and looks its card up whenever it refreshes
    or paints. Subclasses add their buttons, refresh, resized and paint. 60 px high. */
class TableRow : public Block
{
public:
    TableRow (OrvoModel& model, const juce::String& productId, std::vector<TableColumn> columns);

    int heightForWidth (int width) const override { return 60; }

    /** The same row class for the same product with the same columns. A subclass that shows more
        than its product overrides this. */
    bool sameAs (const Block& other) const override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** The row's cells: the columns laid out over the local bounds less 14 px on the left and 1 px
        at the bottom, 8 px apart, so they line up under the table header's titles. */
    std::vector<juce::Rectangle<int>> cellBounds() const;

    /** The row's card now; null when the model no longer has it. */
    const CatalogCard* card() const { return model.findProduct (productId); }

    /** Paints the common background in the card's accent and answers the card; nothing is painted
        and null is answered when the model no longer has it. */
    const CatalogCard* paintGround (juce::Graphics& g);

    OrvoModel& model;
    const juce::String productId;
    const std::vector<TableColumn> columns;
    float alpha = 1.0f;
    bool hovered = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableRow)
};

/** The common background of a row: the hover fill, a 2-px accent bar (light grey without an
    accent) at the row's alpha, and the rule along the bottom. */
void paintRowBase (juce::Graphics& g, TableRow& row, juce::Colour accent, bool hasAccent);

} // namespace brisel::orvolite::ui
