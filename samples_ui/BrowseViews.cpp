/*
 * Paints the browse navigation as three components, a row of tab words, a vertical tab menu and a
 * scrolling rail of mixed entries, and turns clicks on them into callbacks. None of them keeps
 * child components or stored hit areas: paint and the mouse handlers walk the same measurements
 * separately, so a change to a width, gap or height has to be made on both sides. The owner sets
 * currentTab or calls RailView::setItems, painting reads that state, and a click reports the
 * choice without changing the selection here. Hover state is the exception, since the views update
 * it themselves and repaint when it changes.
 */
#include "samples_ui/BrowseViews.h"

#include "samples_ui/SampleTable.h"
#include "store/FaceDrawing.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::browse
{

const std::vector<Tab>& allTabs()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference. TabRowView places tabs by their position in this list, but MenuView uses the
    // integer value of the enum; the two orders agree as long as the values run from 0 in this
    // order.
    static const std::vector<Tab> tabs { Browse, Sounds, Favorites, Packs };
    return tabs;
}

juce::String tabName (Tab tab)
{
    switch (tab)
    {
        case Browse:    return "BROWSE";
        case Sounds:    return "SOUNDS";
        case Favorites: return "FAVORITES";
        case Packs:     return "PACKS";
    }

    return {};
}

} // namespace brisel::orvolite::browse

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour accent { 0xff81e3ff };
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour light { 0xffe8e9ec };
    const juce::Colour dim { 0xff6e737c };
    const juce::Colour activeFill { 0xff26282e };
    const juce::Colour hoverFill { 0xff1e2024 };
    const juce::Colour outline { 0xff2e3138 };

    juce::Font tabFont() { return brisel::ui::monoFont (11.0f, 1.2f); }
    juce::Font rowFont() { return brisel::ui::monoFont (10.0f, 1.2f); }
    juce::Font smallFont() { return brisel::ui::monoFont (9.0f, 1.44f); }

    // Painting and hit testing both measure through this helper, so rounding can't make a drawn
    // word and its clickable area drift apart.
    int roundedWidth (const juce::Font& font, const juce::String& text)
    {
        return juce::roundToInt (brisel::ui::textWidth (font, text));
    }
} // namespace

const std::vector<Source>& allSources()
{
    static const std::vector<Source> sources { Source::All, Source::Previews, Source::PackFiles, Source::OnThisPc, Source::Favorites };
    return sources;
}

// These names are also lookup keys: RailView::mouseDown finds the clicked source by comparing them
// with the row's label. A new source needs an entry here and in allSources, and its row must carry
// exactly this text.
juce::String sourceName (Source source)
{
    switch (source)
    {
        case Source::All:       return "ALL";
        case Source::Previews:  return "PREVIEWS";
        case Source::PackFiles: return "PACK FILES";
        case Source::OnThisPc:  return "ON THIS PC";
        case Source::Favorites: return "FAVORITES";
    }

    return {};
}

//==============================================================================
void TabRowView::paint (juce::Graphics& g)
{
    // Each tab takes its text width plus 2, then a gap of 24. A word 40 px wide gets a 42 px box,
    // and the next tab starts 66 px further on.
    int x = 0;

    for (auto tab : browse::allTabs())
    {
        const auto word = browse::tabName (tab);
        const auto w = roundedWidth (tabFont(), word) + 2;
        drawFittedText (g, tabFont(), word, { x, 0, w, 18 }, tab == currentTab ? juce::Colours::white : grey);

        if (tab == currentTab)
        {
            // The underline covers y 24 to 25, so the component must be at least 26 px high to
            // show it whole.
            g.setColour (accent);
            g.fillRect (x, 24, w, 2);
        }

        x += w + 24;
    }
}

// Repeats the walk from paint to find the tab under the pointer. The height isn't tested, so a
// click above or below the word counts too, while the 24 px gaps between words belong to no tab.
void TabRowView::mouseDown (const juce::MouseEvent& e)
{
    int x = 0;

    for (auto tab : browse::allTabs())
    {
        const auto w = roundedWidth (tabFont(), browse::tabName (tab)) + 2;

        if (e.x >= x && e.x < x + w)
        {
            if (onTab)
                onTab (tab);

            return;
        }

        x += w + 24;
    }
}

//==============================================================================
void MenuView::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    for (auto tab : browse::allTabs())
    {
        // The row comes from the enum value, not the loop position: value 2 starts at y 60. The
        // mouse handlers divide by tabHeight to reverse this.
        const auto y = tabHeight * (int) tab;
        const bool isCurrent = tab == currentTab;
        const bool isHover = hoverTab.has_value() && *hoverTab == tab;

        if (isCurrent || isHover)
        {
            g.setColour (hoverFill);
            g.fillRect (0, y, w, tabHeight);
        }

        if (isCurrent)
        {
            g.setColour (accent);
            g.fillRect (0, y, 2, tabHeight);
        }

        // The text starts 14 px in and stops 16 px before the right edge. The lower limit of 0
        // keeps the width from going negative in a very narrow menu.
        drawFittedText (g, tabFont(), browse::tabName (tab), { 14, y, juce::jmax (0, w - 30), tabHeight },
                        isCurrent ? juce::Colours::white : isHover ? light : grey);
    }

    // Drawn after the rows so that their fills don't cover the edge line.
    if (showEdge)
    {
        g.setColour (outline);
        g.fillRect (w - 1, 0, 1, getHeight());
    }
}

void MenuView::mouseMove (const juce::MouseEvent& e)
{
    const auto index = e.y / tabHeight;
    std::optional<browse::Tab> hover;

    // Integer division rounds toward zero, so y -5 would also give row 0; the test on e.y rules
    // that out. Below the fourth row, from y 120 on, hover stays empty.
    if (e.y >= 0 && index >= 0 && index <= 3)
        hover = (browse::Tab) index;

    if (hover != hoverTab)
    {
        hoverTab = hover;
        repaint();
    }
}

void MenuView::mouseExit (const juce::MouseEvent&)
{
    if (hoverTab.has_value())
    {
        hoverTab.reset();
        repaint();
    }
}

void MenuView::mouseDown (const juce::MouseEvent& e)
{
    // Works the row out again instead of using hoverTab, so a click counts even if no mouse move
    // came before it.
    const auto index = e.y / tabHeight;

    if (e.y >= 0 && index >= 0 && index <= 3 && onTab)
        onTab ((browse::Tab) index);
}

//==============================================================================
void RailView::setItems (std::vector<Item> newItems)
{
    items = std::move (newItems);
    int total = 0;

    for (const auto& item : items)
        total += item.height;

    // The width stays as the owner set it and the height follows the content, so heights of 30, 24
    // and 24 give 78. The repaint below is still needed, because setSize does nothing when the new
    // total equals the old one.
    setSize (getWidth(), juce::jmax (1, total));
    repaint();
}

// Adds up the heights before the index. An index past the end gives the total height, and 0 or
// less gives 0.
int RailView::slotTop (int index) const
{
    int top = 0;

    for (int i = 0; i < index && i < (int) items.size(); ++i)
        top += items[(size_t) i].height;

    return top;
}

// Each entry owns the y values from its top up to, but not including, the next top. With heights
// 30, 0 and 24, y 30 gives index 2, since an entry of height 0 can't be hit. Positions above or
// below the entries give -1.
int RailView::indexAt (int y) const
{
    int top = 0;

    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto h = items[(size_t) i].height;

        if (y >= top && y < top + h)
            return i;

        top += h;
    }

    return -1;
}

// Finds a chip by adding up the widths of those before it. Boxes are the text width plus 26 and
// advance by the text width plus 34, leaving 8 px between them: texts of 20 and 30 px give boxes
// at x 80 to 126 and 134 to 190. A bad entry index gives an empty rectangle, and a chip index past
// the end gives width 0.
juce::Rectangle<int> RailView::chipBounds (int index, int chip) const
{
    if (index < 0 || index >= (int) items.size())
        return {};

    const auto& item = items[(size_t) index];
    const auto top = slotTop (index);
    int x = 80;

    for (int i = 0; i < chip && i < item.chips.size(); ++i)
        x += roundedWidth (smallFont(), item.chips[i]) + 34;

    const auto width = chip < item.chips.size() ? roundedWidth (smallFont(), item.chips[chip]) + 26 : 0;
    return { x, top + item.height / 2 - 11, width, 22 };
}

void RailView::paint (juce::Graphics& g)
{
    const auto W = getWidth();
    const auto C = juce::jmax (0, W - 32);
    const auto clip = g.getClipBounds();
    int top = 0;

    for (int index = 0; index < (int) items.size(); ++index)
    {
        const auto& item = items[(size_t) index];
        const auto height = item.height;
        const juce::Rectangle<int> slot (0, top, W, height);
        // Moves on before the skip test below, so entries outside the clip still push later ones
        // down. Keeping a running top also avoids calling slotTop, which starts from the first
        // entry each time.
        top += height;

        if (height <= 0 || W <= 0 || ! slot.intersects (clip))
            continue;

        const auto slotY = slot.getY();

        switch (item.kind)
        {
            case SectionLabel:
                face::drawSectionLabel (g, { 16, slotY + 6, C, juce::jmax (0, height - 6) }, item.label, item.rightText, false);
                break;

            case SourceRow:
            case FacetRow:
            case PackRow:
            {
                // Pack rows fill their slot, while the others use a 24 px bar centred in it: a
                // slot of 30 puts the bar 3 px down. Hover and clicks still use the full slot
                // height.
                const auto rowHeight = item.kind == PackRow ? height : 24;
                const auto rowTop = slotY + (height - rowHeight) / 2;

                if (item.active)
                {
                    g.setColour (activeFill.withAlpha (0.85f));
                    g.fillRect (16, rowTop, C, rowHeight);
                    g.setColour (accent);
                    g.fillRect (16, rowTop, 2, rowHeight);
                }
                else if (index == hoverIndex)
                {
                    g.setColour (hoverFill.withAlpha (0.7f));
                    g.fillRect (16, rowTop, C, rowHeight);
                }

                // Reserves room for the right-hand text so that a long label can't run into it.
                // With W 232, C is 200: no right text leaves the label 178 px, and a 30 px text
                // leaves 138, ending at x 166, 10 px before that text begins.
                const auto r = item.rightText.isEmpty() ? 10 : roundedWidth (smallFont(), item.rightText) + 20;
                const auto L = juce::jmax (0, juce::jmax (0, C - 12) - r);
                const auto labelColour = item.active ? juce::Colours::white : grey;

                if (item.kind == PackRow && item.subText.isNotEmpty())
                {
                    drawFittedText (g, rowFont(), item.label, { 28, rowTop + 2, L, rowHeight / 2 }, labelColour);
                    // A transparent subColour, the default in Item, stands for the normal grey.
                    drawFittedText (g, smallFont(), item.subText, { 28, rowTop + rowHeight / 2 - 2, L, rowHeight / 2 },
                                    item.subColour.isTransparent() ? grey : item.subColour);
                }
                else
                {
                    drawFittedText (g, rowFont(), item.label, { 28, rowTop, L, rowHeight }, labelColour);
                }

                drawFittedText (g, smallFont(), item.rightText, { 16, rowTop, juce::jmax (0, C - 10), rowHeight },
                                item.active ? light : dim, juce::Justification::centredRight);
                break;
            }

            case ChipRow:
            {
                drawFittedText (g, smallFont(), item.group, { 16, slotY, 56, height }, grey);

                for (int chip = 0; chip < item.chips.size(); ++chip)
                {
                    const auto box = chipBounds (index, chip);

                    if (box.getWidth() <= 0)
                        continue;

                    // chipSelected runs parallel to chips. If it is shorter, juce::Array returns a
                    // default value for the absent index, so the chip is drawn unselected.
                    const bool selected = item.chipSelected[chip];
                    g.setColour (selected ? accent : outline);
                    g.drawRect (box, 1);
                    // The text area is 4 px wider than the measured text and has 11 px on either
                    // side: a 20 px text gives a 46 px box with a 24 px text area.
                    drawFittedText (g, smallFont(), item.chips[chip],
                                    { box.getX() + 11, box.getY(), juce::jmax (0, box.getWidth() - 24) + 2, box.getHeight() },
                                    selected ? accent : grey, juce::Justification::centred);
                }

                break;
            }

            case ClearAll:
                drawFittedText (g, smallFont(), "CLEAR ALL", { 16, slotY, C, height }, index == hoverIndex ? accent : grey,
                                juce::Justification::centredRight);
                break;

            case Note:
                drawFittedText (g, rowFont(), item.label, { 16, slotY, C, height }, dim);
                break;

            case Divider:
                face::drawHairline (g, { 16, slotY + height / 2, C, 1 }, 1.0f);
                break;

            // Spacers end up here; they take up height but draw nothing.
            default:
                break;
        }
    }
}

void RailView::mouseMove (const juce::MouseEvent& e)
{
    const auto index = indexAt (e.y);

    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void RailView::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void RailView::mouseDown (const juce::MouseEvent& e)
{
    const auto index = indexAt (e.y);

    if (index < 0)
        return;

    // Copied: a callback rebuilds the rail, which replaces the entries.
    const auto item = items[(size_t) index];

    switch (item.kind)
    {
        // The row is identified by its label, not its value. A label that matches no source name
        // does nothing.
        case SourceRow:
            for (auto source : allSources())
            {
                if (sourceName (source) == item.label)
                {
                    if (onSource)
                        onSource (source);

                    return;
                }
            }

            break;

        case ChipRow:
            for (int chip = 0; chip < item.chips.size(); ++chip)
            {
                const auto box = chipBounds (index, chip);

                // The clickable area reaches 4 px above and below the 22 px box, making it 30 px
                // high. It isn't widened sideways, so the gaps between chips stay inactive.
                if (e.x >= box.getX() && e.x < box.getRight() && e.y >= box.getY() - 4 && e.y < box.getY() + 22 + 4)
                {
                    const auto text = item.chips[chip];
                    // Clicking a selected chip or ANY sends an empty value; any other chip sends
                    // its own text. The first argument of onChip is the entry's value field,
                    // because group holds the caption that paint draws.
                    const auto value = item.chipSelected[chip] || text == "ANY" ? juce::String() : text;

                    if (onChip)
                        onChip (item.value, value);

                    return;
                }
            }

            break;

        case ClearAll:
            if (onClearAll)
                onClearAll();

            break;

        // Tags and categories share one row kind, and group decides the callback: "tag" goes to
        // onTag, and anything else goes to onCategory.
        case FacetRow:
            if (item.group == "tag")
            {
                if (onTag)
                    onTag (item.value);
            }
            else if (onCategory)
            {
                onCategory (item.value);
            }

            break;

        case PackRow:
            if (onPack)
                onPack (item.value);

            break;

        // Section labels, notes, dividers and spacers ignore clicks.
        default:
            break;
    }
}

} // namespace brisel::orvolite::ui
