/*
 * Turns a list of column descriptions into pixel rectangles and draws a table's title line from
 * them. layoutColumns starts from each column's fixed or minimum width, then hands out what
 * remains of the area in weighted passes; drawTableHeader insets its bounds and calls it. Both are
 * free functions without shared state, so a header and its rows line up only when given the same
 * columns, gap and inset.
 */
#include "pages/TableColumn.h"

#include "toolkit/Fonts.h"

#include <cmath>

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int maxPasses = 3;
    constexpr int titleInset = 14;   // the rows' accent bar sits in this margin
}

bool operator== (const TableColumn& a, const TableColumn& b)
{
    return a.title == b.title && a.fixedWidth == b.fixedWidth && a.minWidth == b.minWidth
        && a.maxWidth == b.maxWidth && juce::approximatelyEqual (a.flex, b.flex)
        && a.rightAligned == b.rightAligned;
}

std::vector<juce::Rectangle<int>> layoutColumns (const std::vector<TableColumn>& columns,
                                                 juce::Rectangle<int> area, int gap)
{
    const auto n = (int) columns.size();

    if (n == 0)
        return {};

    std::vector<int> widths;
    widths.reserve ((size_t) n);
    float weightSum = 0.0f;
    int used = 0;

    for (const auto& column : columns)
    {
        widths.push_back (column.fixedWidth > 0 ? column.fixedWidth : column.minWidth);
        used += widths.back();

        if (column.fixedWidth <= 0)
            weightSum += column.flex + 1.0f;
    }

    // Clamped at 0, so an area too narrow for the starting widths shrinks nothing and the cells
    // run past its right edge.
    int spare = juce::jmax (0, area.getWidth() - used - gap * (n - 1));
    int g = spare;

    // A pass can leave width over when maxWidth cuts a share; the next one offers it again by the
    // same weights. Two columns with minWidth 50 and flex 0, the second capped at 60, share 100
    // spare px as 50 and 10, then 20 and 0, then 10 and 0.
    for (int pass = 0; pass < maxPasses && spare > 0; ++pass)
    {
        g = spare;
        auto h = weightSum;

        for (int k = 0; k < n; ++k)
        {
            const auto& column = columns[(size_t) k];

            if (column.fixedWidth > 0)
                continue;

            const auto weight = column.flex + 1.0f;
            // std::lrint rounds halves to even in the default rounding mode.
            const auto share = h > 0.0f ? (int) std::lrint ((double) weight / (double) h * (double) g) : 0;
            auto take = juce::jmin (g, share);

            if (column.maxWidth > 0)
                take = juce::jmin (take, juce::jmax (0, column.maxWidth - widths[(size_t) k]));

            widths[(size_t) k] += take;
            g -= take;

            if (g < 1)
                break;

            // Dividing by the weight still to come lets the last flexible column take up the
            // rounding of the others.
            h -= weight;
        }

        if (g == spare)
            break;

        spare = g;
    }

    // This remainder ignores maxWidth: in the example above the last 10 px make the capped column
    // 70 wide.
    if (g >= 1)
    {
        for (int k = n; --k >= 0;)
        {
            if (columns[(size_t) k].fixedWidth <= 0)
            {
                widths[(size_t) k] += g;
                break;
            }
        }
    }

    std::vector<juce::Rectangle<int>> result;
    result.reserve ((size_t) n);
    auto x = area.getX();

    for (auto width : widths)
    {
        result.emplace_back (x, area.getY(), width, area.getHeight());
        x += width + gap;
    }

    return result;
}

void drawTableHeader (juce::Graphics& g, juce::Rectangle<int> bounds,
                      const std::vector<TableColumn>& columns, int gap)
{
    const juce::Rectangle<int> area (bounds.getX() + titleInset, bounds.getY(),
                                     juce::jmax (0, bounds.getWidth() - titleInset),
                                     juce::jmax (0, bounds.getHeight() - 1));
    const auto cells = layoutColumns (columns, area, gap);
    const auto font = brisel::ui::regularFont (10.0f, 0.8f);

    g.setFont (font);
    g.setColour (juce::Colour (0xff9da1a9));

    for (size_t k = 0; k < cells.size(); ++k)
        g.drawText (columns[k].title, cells[k],
                    columns[k].rightAligned ? juce::Justification::centredRight : juce::Justification::centredLeft,
                    false);

    g.setColour (juce::Colour (0xff26282e));
    g.fillRect (bounds.getX(), bounds.getBottom() - 1, bounds.getWidth(), 1);
}

} // namespace brisel::orvolite::ui
