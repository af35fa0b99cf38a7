/*
 * Gives table rows their shared behaviour: comparison, hover state, cell layout and background.
 * paintGround looks the card up, draws the ground through paintRowBase and returns the card, so a
 * subclass can go on painting from it or stop on null.
 */
#include "pages/TableRow.h"

#include "pages/PageDrawing.h"

#include <typeinfo>

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int cellInset = 14;
    constexpr int cellGap = 8;
}

TableRow::TableRow (OrvoModel& modelToUse, const juce::String& id, std::vector<TableColumn> columnsToUse)
    : model (modelToUse), productId (id), columns (std::move (columnsToUse))
{
}

bool TableRow::sameAs (const Block& other) const
{
    // The exact types must match, so rows of two different subclasses are not the same even for
    // one product; the check also makes the static_cast below valid.
    if (typeid (other) != typeid (*this))
        return false;

    const auto& row = static_cast<const TableRow&> (other);

    return row.productId == productId && row.columns == columns;
}

void TableRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void TableRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

std::vector<juce::Rectangle<int>> TableRow::cellBounds() const
{
    // Inset and gap must stay equal to those of the table header.
    const juce::Rectangle<int> area (cellInset, 0, juce::jmax (0, getWidth() - cellInset),
                                     juce::jmax (0, getHeight() - 1));
    return layoutColumns (columns, area, cellGap);
}

const CatalogCard* TableRow::paintGround (juce::Graphics& g)
{
    const auto* c = card();

    if (c != nullptr)
    {
        bool hasAccent = false;
        const auto accent = rowAccent (*c, hasAccent);
        paintRowBase (g, *this, accent, hasAccent);
    }

    return c;
}

void paintRowBase (juce::Graphics& g, TableRow& row, juce::Colour accent, bool hasAccent)
{
    const auto w = row.getWidth();
    const auto h = row.getHeight();

    if (row.hovered)
    {
        g.setColour (juce::Colour (0xff1e2024));
        g.fillRect (0, 0, w, juce::jmax (0, h - 1));
    }

    // The bar comes after the hover fill, which would cover it if drawn later.
    const auto bar = hasAccent ? accent : juce::Colour (0xffbbbbbb);
    g.setColour (bar.withMultipliedAlpha (row.alpha));
    g.fillRect (0, 0, 2, h - 1);

    g.setColour (juce::Colour (0xff26282e));
    g.fillRect (0, h - 1, w, 1);
}

} // namespace brisel::orvolite::ui
