/*
 * Arranges a mixed list of cards in a grid that adapts to its width, paints them and reports
 * clicks. Both setCards and resized run layoutCards, which fills cardBounds with one rectangle per
 * card in the same order; painting, hover and clicks then look cards up by that shared index. The
 * component sets its own height from the content, while its width comes from outside. Images, the
 * bridge band's height, painting and button area, and the response to clicks come through optional
 * callbacks, each checked before it is called.
 */
#include "samples_ui/CardGrid.h"

#include "model/ArtworkCache.h"
#include "samples_ui/SampleTable.h"
#include "store/FaceDrawing.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour light { 0xffe8e9ec };
    const juce::Colour outline { 0xff2e3138 };
    const juce::Colour hoveredOutline { 0xffbbbbbb };
    const juce::Colour cardGround { 0xff1e2024 };
    const juce::Colour packGround { 0xff17181b };
    const juce::Colour coverGround { 0xff131417 };
    const juce::Colour track { 0xff26282e };

    static constexpr int gap = 8;
    static constexpr int columnStep = 248;    // the narrowest column, 240, and its gap
    static constexpr int categoryHeight = 77;
    static constexpr int bridgeGap = 14;

    // Heights for kinds that span the grid: 34 for a header, 48 for a divider and 64 for the rest.
    // Bridge cards don't come here, as their height depends on the width.
    int fullWidthHeight (int kind)
    {
        return kind == CardGrid::Header ? 34 : kind == CardGrid::Divider ? 48 : 64;
    }
} // namespace

// One gap is added to the width because n columns have only n - 1 gaps between them. Three columns
// need 3 * 240 + 2 * 8 = 736 px: (736 + 8) / 248 gives 3, while 735 gives 2. A narrower grid still
// gets one column.
int CardGrid::columnsFor (int width)
{
    return juce::jmax (1, (juce::jmax (1, width) + gap) / columnStep);
}

void CardGrid::setCards (std::vector<Card> newCards)
{
    cards = std::move (newCards);
    layoutCards();
}

void CardGrid::resized()
{
    // layoutCards calls setSize, which can lead back here. The second pass has the same width and
    // so reaches the same height, provided bridgeHeight answers consistently; setSize then changes
    // nothing and the recursion ends.
    layoutCards();
}

void CardGrid::layoutCards()
{
    const auto a = juce::jmax (1, getWidth());
    const auto n = columnsFor (a);
    // Shares the width left after the gaps. A width of 1000 gives 4 columns of (1000 - 32 + 8) / 4
    // = 244 px and a pack height of 137 + 68 = 205. Pixels lost in the division stay empty on the
    // right.
    const auto c = juce::jmax (1, (a - gap * n + gap) / n);
    const auto packHeight = juce::roundToInt (c * 9.0 / 16.0) + 68;

    std::vector<juce::Rectangle<int>> bounds;
    bounds.reserve (cards.size());
    int y = 0, inRow = 0, rowHeight = 0;

    // Ends the current row and moves y below its tallest card. With no open row it does nothing,
    // so full-width cards in succession get no extra gap.
    auto closeRow = [&]
    {
        if (inRow > 0)
        {
            y += rowHeight + gap;
            rowHeight = 0;
            inRow = 0;
        }
    };

    for (const auto& card : cards)
    {
        if (card.kind == Category || card.kind == Pack)
        {
            // A full row is closed when the next card needs space, not when it fills up. The call
            // after the loop closes the last one.
            if (inRow == n)
                closeRow();

            const auto h = card.kind == Category ? categoryHeight : packHeight;
            bounds.emplace_back (inRow * (c + gap), y, c, h);
            rowHeight = juce::jmax (rowHeight, h);
            ++inRow;
            continue;
        }

        // A full-width card can't share a row, so a partly filled one ends first. Without a
        // bridgeHeight callback the bridge card has height 0, and paint skips it.
        closeRow();
        const auto h = card.kind == Bridge ? (bridgeHeight ? bridgeHeight (a) : 0) : fullWidthHeight (card.kind);
        bounds.emplace_back (0, y, a, h);
        y += h + (card.kind == Bridge ? bridgeGap : 0);
    }

    closeRow();
    // Stored before setSize, which may run resized and with it another layout.
    cardBounds = std::move (bounds);
    setSize (getWidth(), juce::jmax (1, y));
    repaint();
}

// Returns -1 for the gaps between cards as well as for points outside the grid.
int CardGrid::cardAt (juce::Point<int> p) const
{
    for (int i = 0; i < (int) cardBounds.size(); ++i)
        if (cardBounds[(size_t) i].contains (p))
            return i;

    return -1;
}

int CardGrid::bridgeIndex() const
{
    for (int i = 0; i < (int) cards.size(); ++i)
        if (cards[(size_t) i].kind == Bridge)
            return i;

    return -1;
}

// Limits the repaint to the band, so changes there don't redraw the cards and their images.
void CardGrid::repaintBridge()
{
    if (const auto i = bridgeIndex(); i >= 0 && i < (int) cardBounds.size())
        repaint (cardBounds[(size_t) i]);
}

// The callback receives the point relative to the band's top left corner, plus the band's width,
// so it needs to know nothing about the grid. Without the callback or a bridge card the answer is
// false.
bool CardGrid::overBridgeButton (juce::Point<int> p) const
{
    const auto i = bridgeIndex();

    if (i < 0 || i >= (int) cardBounds.size() || ! isOnBridgeButton)
        return false;

    const auto box = cardBounds[(size_t) i];
    return box.contains (p) && isOnBridgeButton (p - box.getTopLeft(), box.getWidth());
}

void CardGrid::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();

    for (int i = 0; i < (int) cards.size() && i < (int) cardBounds.size(); ++i)
    {
        const auto& card = cards[(size_t) i];
        const auto box = cardBounds[(size_t) i];

        // Skips cards outside the area being redrawn, which also avoids asking for their images.
        if (box.getWidth() <= 0 || box.getHeight() <= 0 || ! box.intersects (clip))
            continue;

        switch (card.kind)
        {
            case Header:
                face::drawSectionLabel (g, box.withTrimmedTop (10), card.title, card.rightText, false);
                break;

            case Divider:
                face::drawHairline (g, { box.getX(), box.getY() + 28, box.getWidth(), 1 }, 1.0f);
                break;

            case Message:
                drawFittedText (g, brisel::ui::monoFont (11.0f, 0.8f), card.title, { box.getX(), box.getY() + 12, box.getWidth(), 20 }, light);
                drawFittedText (g, brisel::ui::monoFont (9.0f, 1.44f), card.subText, { box.getX(), box.getY() + 36, box.getWidth(), 16 }, grey);
                break;

            case Category:
                paintCategoryCard (g, card, box, i == hoverIndex);
                break;

            case Pack:
                paintPackCard (g, card, box, i == hoverIndex);
                break;

            case Bridge:
                if (paintBridge)
                    paintBridge (g, box, bridgeButtonHover);

                break;

            default:
                break;
        }
    }
}

void CardGrid::paintCategoryCard (juce::Graphics& g, const Card& card, juce::Rectangle<int> box, bool hovered)
{
    const auto x = box.getX(), y = box.getY(), w = box.getWidth();
    g.setColour (cardGround);
    g.fillRect (box);
    g.setColour (hovered ? hoveredOutline : outline);
    g.drawRect (box, 1);

    const auto t = juce::jmax (0, w - 32);
    drawFittedText (g, brisel::ui::monoFont (13.0f, 0.26f), card.title, { x + 16, y + 16, t, 16 }, juce::Colours::white);
    drawFittedText (g, brisel::ui::monoFont (9.0f, 1.44f), card.subText, { x + 16, y + 40, t, 11 }, grey);
    g.setColour (track.withAlpha (0.7f));
    g.fillRect (x + 16, y + 59, t, 2);

    // A negative fraction leaves the bare track. Other values are limited to 1, so on a 240 px
    // card, where t is 208, a fraction of 0.25 fills 52 px.
    if (card.fraction >= 0.0)
    {
        g.setColour (grey.withAlpha (0.55f));
        g.fillRect (x + 16, y + 59, juce::jmax (0, juce::roundToInt (juce::jlimit (0.0, 1.0, card.fraction) * t)), 2);
    }
}

void CardGrid::paintPackCard (juce::Graphics& g, const Card& card, juce::Rectangle<int> box, bool hovered)
{
    const auto x = box.getX(), y = box.getY(), w = box.getWidth();
    g.setColour (packGround);
    g.fillRect (box);

    // Must match the cover part of packHeight in layoutCards, which leaves 68 px below the cover
    // for the two text lines.
    const auto ch = juce::jmax (0, juce::roundToInt (w * 9.0 / 16.0));
    const juce::Rectangle<int> cover (x, y, w, ch);
    g.setColour (coverGround);
    g.fillRect (cover);

    // Asked for on each paint. While no valid image comes back, the plain cover ground stays
    // visible.
    const auto image = getImage ? getImage (card.coverURL) : juce::Image();

    if (image.isValid())
    {
        // Restores the clip region and the resampling quality at the end of this block, so neither
        // affects the text and outline drawn later.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (cover);

        if (isNearSixteenByNine (image))
        {
            // Fills the whole cover and lets the excess spill over the edges, where the clip cuts
            // it off.
            g.drawImage (image, cover.toFloat(), juce::RectanglePlacement::fillDestination);
        }
        else
        {
            // For other shapes the backdrop is stretched over the cover first, and the whole image
            // goes on top, centred and shrunk if needed but never enlarged.
            if (const auto backdrop = getBackdrop ? getBackdrop (card.coverURL) : juce::Image(); backdrop.isValid())
            {
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImage (backdrop, cover.toFloat(), juce::RectanglePlacement::stretchToFit);
            }

            g.drawImage (image, cover.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        }
    }

    const auto t = juce::jmax (0, w - 32);
    drawFittedText (g, brisel::ui::monoFont (12.0f, 0.96f), card.title, { x + 16, y + ch + 14, t, 14 }, juce::Colours::white);
    drawFittedText (g, brisel::ui::monoFont (9.0f, 1.44f), card.subText, { x + 16, y + ch + 34, t, 11 }, grey);
    // The outline comes last because the cover reaches the card's edges and would hide it.
    g.setColour (hovered ? hoveredOutline : outline);
    g.drawRect (box, 1);
}

void CardGrid::mouseMove (const juce::MouseEvent& e)
{
    const auto index = cardAt (e.getPosition());

    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }

    // Tracked apart from hoverIndex, since the pointer can move on or off the button while staying
    // on the same bridge card.
    const auto onButton = overBridgeButton (e.getPosition());
    setMouseCursor (onButton ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    if (onButton != bridgeButtonHover)
    {
        bridgeButtonHover = onButton;
        repaintBridge();
    }
}

void CardGrid::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }

    if (bridgeButtonHover)
    {
        bridgeButtonHover = false;
        repaintBridge();
    }
}

void CardGrid::mouseDown (const juce::MouseEvent& e)
{
    const auto index = cardAt (e.getPosition());

    if (index < 0)
        return;

    // Copied: the page's answer rebuilds the grid, which replaces the cards.
    const auto card = cards[(size_t) index];

    // Category and pack cards react anywhere on their surface, the bridge card only on its button.
    // Headers, dividers and messages ignore clicks.
    if (card.kind == Category || card.kind == Pack)
    {
        if (onCard)
            onCard (card);
    }
    else if (card.kind == Bridge && overBridgeButton (e.getPosition()) && onBridgeButton)
    {
        onBridgeButton();
    }
}

} // namespace brisel::orvolite::ui
