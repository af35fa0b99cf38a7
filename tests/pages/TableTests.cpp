/*
 * Checks the table column layout, then the rows and header that use it, then the key-value row
 * with its optional button. The layout is a plain function from columns, an area and a gap to
 * rectangles, so it is tested by a table of numbers. The row tests compare a row's cells with that
 * same function, which is what keeps cells under their titles. Painting is checked by reading
 * single pixels from an image, and button clicks by running the message loop until their effect
 * shows.
 */
#include "pages/TableHeaderBlock.h"
#include "tests/pages/PageTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using ui::TableColumn;

// A width of 0 marks the column as flexible: it starts at minWidth and may grow. A maxWidth of 0
// means no cap, as the cases that grow such a column to 200 show.
TableColumn flexible (int minWidth, float flex = 0.0f, int maxWidth = 0)
{
    return { "F", 0, minWidth, maxWidth, flex, false };
}

TableColumn fixed (int width)
{
    return { "X", width, 0, 0, 0.0f, false };
}

TEST (ColumnLayout, SharesSpareWidthByWeightInUpToThreePasses)
{
    struct Case
    {
        const char* what;
        std::vector<TableColumn> columns;
        int width, gap;
        std::vector<int> widths;
    };

    // Spare width is the total less the gaps and the starting widths: 200 - 2 * 10 - 90 leaves 90,
    // which takes the middle column from 10 to 100. In the capped case 150 each leaves 100 over
    // because B stops at 50, then A reaches 200 and 225, and the last 25 make B 75. With 5 px for
    // two columns each 2.5 rounds to 2, and the odd pixel goes to the last one.
    const Case cases[] {
        { "no spare width keeps the starting widths", { fixed (100), flexible (50), flexible (70) }, 236, 8, { 100, 50, 70 } },
        { "too narrow keeps them too",               { fixed (100), flexible (50) }, 60, 8, { 100, 50 } },
        { "weights flex + 1",                        { flexible (0, 1.0f), flexible (0) }, 300, 0, { 200, 100 } },
        { "halves round to even",                    { flexible (0), flexible (0) }, 5, 0, { 2, 3 } },
        { "fixed columns never grow",                { fixed (40), flexible (10), fixed (40) }, 200, 10, { 40, 100, 40 } },
        // B is capped at 50: A takes B's share in passes 2 and 3, the rest lands on B past its cap.
        { "a capped column passes its share on",     { flexible (0), flexible (0, 0.0f, 50) }, 300, 0, { 225, 75 } },
        { "a pass that changes nothing ends it",     { flexible (10, 0.0f, 10), flexible (10, 0.0f, 10) }, 100, 0, { 10, 90 } },
        { "without flexible columns spare is lost",  { fixed (30), fixed (30) }, 200, 0, { 30, 30 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The area starts at 5, 7 rather than at the origin, so a layout that forgot the offset
        // would fail in each case.
        const auto rects = ui::layoutColumns (c.columns, { 5, 7, c.width, 20 }, c.gap);
        ASSERT_EQ (rects.size(), c.widths.size());

        auto x = 5;
        for (size_t k = 0; k < rects.size(); ++k)
        {
            EXPECT_EQ (rects[k], juce::Rectangle<int> (x, 7, c.widths[k], 20)) << "column " << k;
            x += c.widths[k] + c.gap;
        }
    }

    EXPECT_TRUE (ui::layoutColumns ({}, { 0, 0, 100, 10 }, 8).empty());
}

TEST (TableRows, CellsLineUpUnderTheHeaderTitles)
{
    // Declared before the model, so the folders outlive it.
    ScopedDataFolders folders;
    OrvoModel model;
    model.setCardsForTesting ({ makeCard ("alpha", "Alpha") });

    const std::vector<TableColumn> columns { { "PRODUCT", 0, 200, 0, 1.0f, false },
                                             { "STATE", 160, 0, 0, 0.0f, true } };
    NameRow row (model, "alpha", columns);
    row.setSize (800, 60);
    // The height is fixed and does not depend on the width passed in.
    EXPECT_EQ (row.heightForWidth (123), 60);
    EXPECT_EQ (row.card(), &model.cards[0]);

    const auto cells = row.cellBounds();
    // The cells start 14 px in and leave the bottom pixel free, where the row draws its rule.
    // STATE takes 640 to 800, the gap 8, and PRODUCT the remaining 618 px from 14 to 632.
    EXPECT_EQ (cells, ui::layoutColumns (columns, { 14, 0, 786, 59 }, 8));
    EXPECT_EQ (cells[1].getRight(), 800);

    // The rows compare by class, product and columns; a header by its columns.
    NameRow same (model, "alpha", columns), other (model, "beta", columns);
    ui::TableHeaderBlock header (columns);
    EXPECT_TRUE (row.sameAs (same));
    EXPECT_FALSE (row.sameAs (other));
    EXPECT_FALSE (row.sameAs (header));
    EXPECT_TRUE (header.sameAs (ui::TableHeaderBlock (columns)));
    EXPECT_FALSE (header.sameAs (ui::TableHeaderBlock ({ columns[0] })));

    // The row finds its card by product id at each call, so a card that has gone gives null and
    // not a stale pointer.
    model.cards.clear();
    EXPECT_EQ (row.card(), nullptr);
}

TEST (TableRows, RowBaseShowsHoverAndTheAccentBarAtTheRowAlpha)
{
    ScopedDataFolders folders;
    OrvoModel model;

    // Adds only the paint call to the base row, with the accent open to change between two paints.
    struct Plain : ui::TableRow
    {
        using ui::TableRow::TableRow;
        void paint (juce::Graphics& g) override { ui::paintRowBase (g, *this, accent, hasAccent); }
        juce::Colour accent { 0xffff0000 };
        bool hasAccent = true;
    };

    Plain row (model, "none", {});
    row.setSize (100, 60);

    // Each call paints into a fresh black image, so a changed flag shows in the next pixel read
    // and nothing is left from the one before.
    auto pixel = [&] (int x, int y)
    {
        juce::Image image (juce::Image::ARGB, 100, 60, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        row.paint (g);
        return image.getPixelAt (x, y);
    };

    EXPECT_EQ (pixel (1, 30), juce::Colour (0xffff0000));
    EXPECT_EQ (pixel (50, 30), juce::Colours::black) << "no fill unless hovered";
    EXPECT_EQ (pixel (50, 59), juce::Colour (0xff26282e));
    EXPECT_EQ (pixel (1, 59), juce::Colour (0xff26282e)) << "the bar stops above the rule";

    row.hovered = true;
    EXPECT_EQ (pixel (50, 30), juce::Colour (0xff1e2024));

    row.hasAccent = false;
    row.alpha = 0.5f;
    row.hovered = false;
    const auto dimmed = pixel (1, 30);
    // 0xbb is 187, so half strength over black gives about 93. The margin of 2 allows for rounding
    // in the blend.
    EXPECT_NEAR (dimmed.getRed(), 0xbb / 2, 2) << "light grey at half strength over black";
    EXPECT_EQ (dimmed.getRed(), dimmed.getBlue());
}

TEST (KeyValueRows, TheButtonExistsOnlyWithTextAndActionAndSitsByTheWidth)
{
    int values = 0;
    auto value = [&values] { ++values; return juce::String ("VALUE"); };

    EXPECT_EQ (ui::KeyValueBlock ("A", value, "", [] {}).getButton(), nullptr);
    EXPECT_EQ (ui::KeyValueBlock ("A", value, "COPY", nullptr).getButton(), nullptr);

    int clicks = 0;
    ui::KeyValueBlock block ("DEVICE ID", value, "COPY", [&clicks] { ++clicks; });
    auto* button = block.getButton();
    ASSERT_NE (button, nullptr);
    EXPECT_TRUE (button->isVisible());
    EXPECT_EQ (button->getParentComponent(), &block);
    EXPECT_EQ (block.heightForWidth (10), 46);

    const auto bw = button->getIdealWidth(), bh = button->getIdealHeight();
    struct Case { int width, x; };
    // Up to 1111 px the button keeps to the right edge; from 1112 it stays at 776. At 10 px the
    // right-aligned position would be negative, so it is held at 0.
    for (const auto& c : { Case { 800, 800 - bw }, Case { 1111, 1111 - bw }, Case { 1112, 776 },
                           Case { 1400, 776 }, Case { 10, 0 } })
    {
        block.setSize (c.width, 46);
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (c.x, 22 - bh / 2, bw, bh)) << c.width;
    }

    // triggerClick() only posts the click, so the count changes once the message loop has run.
    button->triggerClick();
    pumpUntil ([&] { return clicks == 1; }, 2000);
    EXPECT_EQ (clicks, 1);

    block.setSize (800, 46);
    juce::Image image (juce::Image::ARGB, 800, 46, true);
    {
        juce::Graphics g (image);
        block.paint (g);
        block.paint (g);
    }
    // The counter has run since the start of the test, so 2 also shows that building, resizing and
    // clicking a block do not read the value.
    EXPECT_EQ (values, 2) << "the value is read at every paint";
}

} // namespace
} // namespace brisel::orvolite
