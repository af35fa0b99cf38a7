/*
 * Draws and hit-tests the row of filter chips, and the frame around the filter panels. In the
 * band, setState stores the values and rebuild turns them into placed chips, which painting and
 * the mouse handlers then read, so setState needs a rebuild after it. A click does not change the
 * choice here: it goes out through onPanel or onFormat, and the new state comes back through
 * setState. FilterPanel deals with tabs, CLEAR and the footer button itself and passes other
 * presses to the derived panel in content coordinates.
 */
#include "samples_ui/FilterBand.h"

#include "samples_ui/SampleTable.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour accent { 0xff81e3ff };
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour dim { 0xff6e737c };
    const juce::Colour rule { 0xff26282e };
    const juce::Colour outline { 0xff2e3138 };
    const juce::Colour hovered { 0xffbbbbbb };
    const juce::Colour plate { 0xff131417 };

    static constexpr int chipHeight = 24;
    static constexpr int chipGap = 12;
    static constexpr int tabStripHeight = 36;
    static constexpr int footerHeight = 46;

    juce::Font bandFont() { return brisel::ui::monoFont (10.0f, 1.2f); }
    int widthOf (const juce::String& text) { return juce::roundToInt (brisel::ui::textWidth (bandFont(), text)); }
} // namespace

void FilterBand::setState (const State& s)
{
    // The slot order is fixed: rebuild derives each chip's kind from its index, so texts and flags
    // must both run tempo, key, type, category.
    chipTexts[0] = s.bpmText;
    chipTexts[1] = s.keyText;
    chipTexts[2] = s.typeText;
    chipTexts[3] = s.categoryText;
    chipActive[0] = s.bpmActive;
    chipActive[1] = s.keyActive;
    chipActive[2] = s.typeActive;
    chipActive[3] = s.categoryActive;
    formats = s.formats;
    selectedFormat = s.selectedFormat;
    openKind = s.openKind;
}

void FilterBand::rebuild()
{
    chips.clear();
    int x = 0;

    auto place = [&x] (Chip& chip)
    {
        // A 60 px text with an arrow gives 60 + 20 + 13 = 93 px, and the next chip starts at 105.
        // paint subtracts the same 20 and 13 again, so these numbers must change together.
        const auto w = widthOf (chip.text) + 20 + (chip.arrow ? 13 : 2);
        chip.bounds = { x, 0, w, chipHeight };
        x += w + chipGap;
    };

    for (int i = 0; i < 4; ++i)
    {
        Chip chip;
        chip.text = chipTexts[i];
        // Relies on the enum giving the four panels the values 1 to 4 in slot order.
        chip.kind = (samples::FilterPanelKind) (i + 1);
        chip.active = chipActive[i];
        chip.open = chip.kind == openKind;
        chip.arrow = true;
        place (chip);
        chips.push_back (chip);
    }

    // With a single format there is nothing to choose between, so no format chips are made. Their
    // kind stays None, which is how mouseDown recognises them.
    if (formats.size() > 1)
    {
        for (const auto& word : formats)
        {
            Chip chip;
            chip.text = word;
            chip.active = word == selectedFormat;
            place (chip);
            chips.push_back (chip);
        }
    }

    // x already includes the gap after the last chip, which is taken off again.
    contentWidth = juce::jmax (0, x - chipGap);
    repaint();
}

int FilterBand::chipAt (juce::Point<int> p) const
{
    for (int i = 0; i < (int) chips.size(); ++i)
    {
        const auto& b = chips[(size_t) i].bounds;

        // The vertical range is 4 px larger on both sides, so a 24 px chip at y 0 accepts -4 to
        // 27. Horizontally there is no slack, and the 12 px gaps return -1.
        if (p.x >= b.getX() && p.x < b.getRight() && p.y >= b.getY() - 4 && p.y < b.getBottom() + 4)
            return i;
    }

    return -1;
}

void FilterBand::paint (juce::Graphics& g)
{
    for (int i = 0; i < (int) chips.size(); ++i)
    {
        const auto& chip = chips[(size_t) i];
        const auto b = chip.bounds;

        if (chip.open)
        {
            g.setColour (rule.withAlpha (0.85f));
            g.fillRect (b);
        }

        // Active or open wins over hover, so such a chip looks the same under the mouse.
        g.setColour (chip.active || chip.open ? accent : i == hoverIndex ? hovered : outline);
        g.drawRect (b, 1);

        const auto textColour = chip.active || chip.open ? juce::Colours::white : grey;
        auto iw = juce::jmax (0, b.getWidth() - 20);

        if (chip.arrow)
            iw = juce::jmax (0, iw - 13);

        drawFittedText (g, bandFont(), chip.text, { b.getX() + 9, b.getY(), iw + 2, b.getHeight() }, textColour, juce::Justification::centred);

        if (chip.arrow)
        {
            // The arrow is 7 px wide and ends 8 px before the chip's right edge; on a 93 px chip
            // at x 0 it runs from 78 to 85, clear of the text box that ends at 71.
            const auto u = (float) (b.getX() + juce::jmax (0, b.getWidth() - 8) - 7);
            const auto v = (float) (b.getY() + b.getHeight() / 2 - 1);
            juce::Path p;
            p.startNewSubPath (u, v);
            p.lineTo (u + 3.5f, v + 3.5f);
            p.lineTo (u + 7.0f, v);
            g.setColour (textColour);
            g.strokePath (p, juce::PathStrokeType (1.2f));
        }
    }
}

void FilterBand::mouseMove (const juce::MouseEvent& e)
{
    const auto index = chipAt (e.getPosition());

    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void FilterBand::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void FilterBand::mouseDown (const juce::MouseEvent& e)
{
    const auto index = chipAt (e.getPosition());

    if (index < 0)
        return;

    // Copied: the handlers rebuild the band.
    const auto chip = chips[(size_t) index];

    if (chip.kind != samples::FilterPanelKind::None)
    {
        // Adding the band's position gives the box in the parent's coordinates, so a panel can be
        // placed under the chip there.
        if (onPanel)
            onPanel (chip.kind, chip.bounds + getPosition());
    }
    else if (onFormat)
    {
        // Pressing the chosen format again sends an empty text, which clears the choice.
        onFormat (chip.text == selectedFormat ? juce::String() : chip.text);
    }
}

//==============================================================================
void FilterPanel::setTabs (const juce::StringArray& labels, int index)
{
    // Only stores the values. Neither tabChanged nor repaint runs, so a caller that needs them,
    // such as BpmPanel::setValues, calls them itself.
    tabs = labels;
    selectedTab = index;
}

juce::Rectangle<int> FilterPanel::buttonBounds() const
{
    // Shared by paint and mouseDown, so the drawn and the pressed box agree. The 28 px height
    // leaves 9 px above and below in the 46 px footer.
    const auto bw = widthOf (buttonText) + 36;
    return { getWidth() - bw - 16, getHeight() - 37, bw, 28 };
}

void FilterPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff1e2024));
    g.setColour (juce::Colour (0xff3a3e46));
    g.drawRect (getLocalBounds(), 1);

    if (! tabs.isEmpty())
    {
        const auto n = tabs.size();
        const auto tw = w / n;

        for (int i = 0; i < n; ++i)
        {
            const auto x = i * tw;

            if (tw > 0)
                drawFittedText (g, bandFont(), tabs[i], { x, 0, tw, tabStripHeight }, i == selectedTab ? juce::Colours::white : grey,
                                juce::Justification::centred);

            if (i == selectedTab)
            {
                g.setColour (accent);
                g.fillRect (x, 34, tw, 2);
            }
        }

        g.setColour (outline);
        g.fillRect (0, 35, w, 1);
    }

    g.setColour (outline);
    g.fillRect (0, h - 47, w, 1);

    // The same condition guards the press in mouseDown, so a dimmed CLEAR does not react.
    const bool selection = hasSelection();
    drawFittedText (g, bandFont(), "CLEAR", { 16, h - footerHeight, 60, footerHeight }, selection ? grey : dim);

    if (selection)
    {
        g.setColour (grey);
        g.fillRect (16, h - 16, widthOf ("CLEAR"), 1);
    }

    const auto button = buttonBounds();
    g.setColour (accent);
    g.fillRect (button);
    drawFittedText (g, bandFont(), buttonText, button, plate, juce::Justification::centred);
}

juce::Point<int> FilterPanel::toContent (juce::Point<int> p) const
{
    // Takes off the 16 px margin and, with tabs, the strip: (20, 60) becomes (4, 8) with tabs and
    // (4, 44) without.
    return { p.x - 16, p.y - 16 - (tabs.isEmpty() ? 0 : tabStripHeight) };
}

void FilterPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto h = getHeight();

    if (! tabs.isEmpty() && p.y < tabStripHeight)
    {
        const auto n = tabs.size();
        // jmax prevents a division by zero in a very narrow panel. The limit gives leftover pixels
        // to the last tab: at width 301 with two tabs, x 300 gives 2, cut to 1.
        const auto index = juce::jlimit (0, n - 1, p.x / juce::jmax (1, getWidth() / n));

        if (index != selectedTab)
        {
            // Set before the hook runs, because tabChanged reads it to decide what to show.
            selectedTab = index;
            tabChanged();
            repaint();
        }

        return;
    }

    // The press area is larger than the word. Without a selection the press goes on to the checks
    // below and may reach the content.
    if (hasSelection() && p.x >= 12 && p.x < 80 && p.y >= h - 52 && p.y < h + 6)
    {
        if (onClear)
            onClear();

        return;
    }

    if (buttonBounds().contains (p))
    {
        if (onDone)
            onDone();

        return;
    }

    contentMouseDown (toContent (p));
}

void FilterPanel::mouseDrag (const juce::MouseEvent& e)
{
    // Forwarded wherever the drag began, so a content handler can also get drags that started on a
    // tab or in the footer.
    contentMouseDrag (toContent (e.getPosition()));
}

} // namespace brisel::orvolite::ui
