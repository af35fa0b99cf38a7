/*
 * Fills the shared panel frame with the tempo, key, type and category choices. Each paint calls
 * FilterPanel::paint first, because that fills the background, and then draws from contentTop
 * downwards. In the key, type and category panels a press updates the stored selection, calls
 * onChange and repaints. The tempo panel keeps its choice in text fields as well: track presses
 * are written into the fields and then read back by the same code that handles typing. Hit tests
 * repeat the geometry used for drawing, so both have to change together.
 */
#include "samples_ui/FilterPanels.h"

#include "samples_ui/SampleTable.h"
#include "toolkit/Fonts.h"

#include <cmath>

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour accent { 0xff81e3ff };
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour light { 0xffe8e9ec };
    const juce::Colour dim { 0xff6e737c };
    const juce::Colour rule { 0xff26282e };
    const juce::Colour outline { 0xff2e3138 };
    const juce::Colour plate { 0xff131417 };

    juce::Font smallFont() { return brisel::ui::monoFont (10.0f, 1.2f); }
    juce::Font labelFont() { return brisel::ui::monoFont (11.0f, 0.66f); }

    void styleEditor (juce::TextEditor& editor, const juce::String& placeholder)
    {
        editor.setMultiLine (false);
        editor.setJustification (juce::Justification::centred);
        // Three digits allow typed values up to 999; applyRangeText brings them into the range.
        editor.setInputRestrictions (3, "0123456789");
        editor.setFont (labelFont());
        editor.setColour (juce::TextEditor::backgroundColourId, plate.withAlpha (0.72f));
        editor.setColour (juce::TextEditor::outlineColourId, outline);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
        editor.setColour (juce::TextEditor::textColourId, light);
        editor.setTextToShowWhenEmpty (placeholder, grey);
    }

    // A value of 0 means no choice and gives an empty field, so the placeholder shows.
    juce::String tempoText (int value) { return value >= 1 ? juce::String (value) : juce::String(); }
} // namespace

//==============================================================================
BpmPanel::BpmPanel()
{
    setTabs ({ "RANGE", "EXACT" }, 0);
    buttonText = "SAVE";

    styleEditor (minEditor, "MIN");
    styleEditor (maxEditor, "MAX");
    styleEditor (exactEditor, "BPM");

    for (auto* editor : { &minEditor, &maxEditor, &exactEditor })
    {
        addAndMakeVisible (*editor);
        // onDone is looked up when Return is pressed, so it can be assigned after construction.
        editor->onReturnKey = [this]
        {
            if (onDone)
                onDone();
        };
    }

    // Each field passes itself along, so that editing can name the field the text came from while
    // onChange runs.
    minEditor.onTextChange = [this] { applyRangeText (&minEditor); };
    maxEditor.onTextChange = [this] { applyRangeText (&maxEditor); };
    exactEditor.onTextChange = [this] { applyExactText (&exactEditor); };
}

void BpmPanel::setValues (int low, int high, int chosenLow, int chosenHigh)
{
    rangeLow = low;
    rangeHigh = high;
    selectedLow = chosenLow;
    selectedHigh = chosenHigh;

    // Equal ends above 0 count as one tempo: 120 and 120 select EXACT, while 0 and 0 stay on
    // RANGE.
    const bool exact = chosenLow > 0 && chosenLow == chosenHigh;
    const bool typing = isBeingTyped (minEditor) || isBeingTyped (maxEditor) || isBeingTyped (exactEditor);

    // While the user types, the tab and the focused editor stay as they are; the others follow.
    if (! typing)
        setTabs ({ "RANGE", "EXACT" }, exact ? 1 : 0);

    auto refill = [this] (juce::TextEditor& editor, const juce::String& text)
    {
        // Setting text only when it differs leaves the caret alone. The false argument suppresses
        // the change notification; otherwise filling a field from outside would be handled as a
        // new choice by the user.
        if (! isBeingTyped (editor) && editor.getText() != text)
            editor.setText (text, false);
    };

    refill (minEditor, tempoText (chosenLow));
    refill (maxEditor, tempoText (chosenHigh));
    refill (exactEditor, exact ? juce::String (chosenLow) : juce::String());
    // setTabs does not call this hook, and the fields are placed from the current width, so it
    // runs even when the tab stays the same.
    tabChanged();
    repaint();
}

void BpmPanel::tabChanged()
{
    const bool range = selectedTab == 0;
    const auto top = contentTop();
    const auto w = getWidth();
    minEditor.setVisible (range);
    maxEditor.setVisible (range);
    exactEditor.setVisible (! range);

    if (range)
    {
        // Measured from the right edge: MIN ends 96 px before it and MAX starts at 78, leaving the
        // 18 px in which paint draws the dash.
        minEditor.setBounds (w - 158, top, 62, 28);
        maxEditor.setBounds (w - 78, top, 62, 28);
    }
    else
    {
        exactEditor.setBounds (w - 78, top, 62, 28);
    }
}

int BpmPanel::trackX (int tempo) const
{
    // At least 1, so an empty range does not divide by zero.
    const auto d = rangeHigh - rangeLow < 2 ? 1 : rangeHigh - rangeLow;
    const auto f = juce::jlimit (0.0, 1.0, (double) (tempo - rangeLow) / d);
    // On a range of 80 to 160 in a 300 px panel the track is 256 px long, so tempo 120 lands at 22
    // + 128 = 150. Tempos outside the range sit at the track ends.
    return 22 + (int) (juce::jmax (1, getWidth() - 44) * f);
}

void BpmPanel::pickFromTrack (int cx)
{
    if (selectedTab != 0)
        return;

    // The reverse of trackX for an x without the 16 px panel margin, which puts the track start at
    // 6 instead of 22. With the same range and width, cx 134 gives 128 / 256 and so tempo 120.
    const auto f = juce::jlimit (0.0, 1.0, (double) (cx - 6) / juce::jmax (1, getWidth() - 44));
    const auto v = (int) std::round (rangeLow + (rangeHigh - rangeLow) * f);
    // An unset end counts as the end of the track, where paint also draws its handle.
    const auto lo = selectedLow > 0 ? selectedLow : rangeLow;
    const auto hi = selectedHigh > 0 ? selectedHigh : rangeHigh;

    // The nearer handle takes the press and a tie goes to the low one: with 100 and 140 set, 120
    // moves MIN and 150 moves MAX. The limits keep one handle from passing the other.
    if (std::abs (v - lo) <= std::abs (v - hi))
        minEditor.setText (juce::String (juce::jmin (v, hi)), true);
    else
        maxEditor.setText (juce::String (juce::jmax (v, lo)), true);

    // The editor's own notification comes later; the choice is taken at once.
    applyRangeText();
}

void BpmPanel::applyRangeText (juce::TextEditor* source)
{
    // Ignores text from the fields of the tab that is not showing, which could otherwise replace
    // an exact tempo.
    if (selectedTab != 0)
        return;

    const auto a = minEditor.getText().trim();
    const auto b = maxEditor.getText().trim();

    // Two empty fields mean no tempo filter, reported as 0 and 0 instead of the full range. This
    // is sent without checking whether it was already so.
    if (a.isEmpty() && b.isEmpty())
    {
        selectedLow = selectedHigh = 0;
        const juce::ScopedValueSetter<juce::TextEditor*> typingIn (editing, source);

        if (onChange)
            onChange (0, 0);

        repaint();
        return;
    }

    // One empty field leaves that side open: on a range of 80 to 160, MIN 100 alone gives 100 to
    // 160. A half-typed "1" in MIN is raised to 80 until more digits follow.
    auto low = a.isEmpty() ? rangeLow : juce::jmax (rangeLow, a.getIntValue());
    auto high = b.isEmpty() ? rangeHigh : juce::jmin (rangeHigh, b.getIntValue());

    // MIN 170 with MAX 120 on the same range swaps to 120 and 170, and the limits below turn that
    // into 120 to 160.
    if (low > high)
        std::swap (low, high);

    // Clamped again after the swap: a MIN above the track end would otherwise survive as the high end.
    low = juce::jlimit (rangeLow, rangeHigh, low);
    high = juce::jlimit (rangeLow, rangeHigh, high);

    // Also ends the delayed notification after a track press, as long as the values taken then are
    // still the current ones.
    if (low == selectedLow && high == selectedHigh)
        return;

    selectedLow = low;
    selectedHigh = high;
    // Restored on leaving the function, so editing names the field only while the handler and the
    // repaint request run. Setting it after the call would be too late for a handler that calls
    // setValues.
    const juce::ScopedValueSetter<juce::TextEditor*> typingIn (editing, source);

    if (onChange)
        onChange (low, high);

    repaint();
}

void BpmPanel::applyExactText (juce::TextEditor* source)
{
    if (selectedTab != 1)
        return;

    const auto text = exactEditor.getText().trim();
    const auto v = text.isEmpty() ? 0 : text.getIntValue();
    // Both ends carry the one tempo, which is how setValues recognises an exact choice later. An
    // empty field gives 0 and 0, the same as no choice.
    selectedLow = selectedHigh = v;
    const juce::ScopedValueSetter<juce::TextEditor*> typingIn (editing, source);

    if (onChange)
        onChange (v, v);

    repaint();
}

void BpmPanel::paint (juce::Graphics& g)
{
    FilterPanel::paint (g);
    const auto w = getWidth();
    const auto top = contentTop();
    const bool range = selectedTab == 0;
    drawFittedText (g, labelFont(), range ? "RANGE" : "EXACT", { 16, top, w - 32, 28 }, light);

    if (range)
    {
        // The dash is centred between the fields' actual bounds, so it follows them when
        // tabChanged moves them.
        const auto gapX = minEditor.getRight();
        drawFittedText (g, smallFont(), "-", { gapX, minEditor.getY(), maxEditor.getX() - gapX, 28 }, grey, juce::Justification::centred);
        g.setColour (outline);
        g.fillRect (22, top + 51, juce::jmax (1, w - 44), 3);

        const auto lo = selectedLow > 0 ? selectedLow : rangeLow;
        const auto hi = selectedHigh > 0 ? selectedHigh : rangeHigh;
        const auto xl = trackX (lo), xh = trackX (hi);
        g.setColour (accent);
        // At least 1 px wide, so the bar does not vanish when both ends share a position.
        g.fillRect (xl, top + 51, juce::jmax (1, xh - xl), 3);
        g.setColour (juce::Colours::white);
        // Handles are 12 px wide and shifted by 6, which centres them on the tempo's position.
        g.fillRect (xl - 6, top + 46, 12, 12);
        g.fillRect (xh - 6, top + 46, 12, 12);

        drawFittedText (g, smallFont(), juce::String (rangeLow), { 16, top + 76, w - 32, 14 }, grey);
        drawFittedText (g, smallFont(), juce::String (rangeHigh), { 16, top + 76, w - 32, 14 }, grey, juce::Justification::centredRight);
    }
    else
    {
        drawFittedText (g, smallFont(), "ONE TEMPO. " + juce::String (rangeLow) + " TO " + juce::String (rangeHigh) + ".",
                        { 16, top + 42, w - 32, 14 }, dim);
    }
}

//==============================================================================
KeyPanel::KeyPanel()
{
    // The tabs change only how the five raised keys are labelled. Stored names stay sharp, so
    // switching tabs leaves the selection as it is.
    setTabs ({ "FLAT KEYS", "SHARP KEYS" }, 1);
}

// Built afresh from the current width for both painting and presses, in panel coordinates.
std::vector<KeyPanel::Item> KeyPanel::items() const
{
    std::vector<Item> list;
    const auto top = contentTop();
    const int sharpX[] = { 16, 54, 106, 144, 182 };
    const char* sharps[] = { "C#", "D#", "F#", "G#", "A#" };

    for (int i = 0; i < 5; ++i)
        list.push_back ({ sharps[i], { sharpX[i], top, 30, 28 }, false });

    const char* naturals[] = { "C", "D", "E", "F", "G", "A", "B" };

    for (int i = 0; i < 7; ++i)
        list.push_back ({ naturals[i], { 16 + 38 * i, top + 38, 30, 28 }, false });

    // At width 300 each mode button is 129 px: MAJOR covers 16 to 145 and MINOR 155 to 284, which
    // leaves the 16 px margin on the right.
    const auto m = (getWidth() - 42) / 2;
    list.push_back ({ "MAJOR", { 16, top + 80, m, 28 }, true });
    list.push_back ({ "MINOR", { m + 26, top + 80, m, 28 }, true });
    return list;
}

void KeyPanel::paint (juce::Graphics& g)
{
    FilterPanel::paint (g);

    for (const auto& item : items())
    {
        auto label = item.text;

        if (selectedTab == 0 && ! item.isMode && item.text.endsWithChar ('#'))
        {
            // A sharp equals the flat of the next letter, so C# shows as D flat. G wraps to A
            // because note letters end at G. Only the label changes; the checks below still use
            // the sharp name.
            const auto next = (juce::juce_wchar) (item.text[0] == 'G' ? 'A' : item.text[0] + 1);
            label = juce::String::charToString (next) + juce::String::charToString (0x266d);
        }

        const bool selected = item.isMode ? (item.text == "MAJOR" ? mode == samples::keyname::Major : mode == samples::keyname::Minor)
                                          : selectedKeys.contains (item.text);

        if (selected)
        {
            g.setColour (rule);
            g.fillRect (item.bounds);
            g.setColour (accent);
        }
        else
        {
            g.setColour (outline);
        }

        g.drawRect (item.bounds, 1);
        // Selection is tested first, so a chosen key stays white even when it is not in
        // availableKeys.
        const auto colour = selected ? juce::Colours::white : (! item.isMode && ! availableKeys.contains (item.text)) ? dim : grey;
        drawFittedText (g, labelFont(), label, item.bounds, colour, juce::Justification::centred);
    }
}

void KeyPanel::contentMouseDown (juce::Point<int> p)
{
    // Undoes toContent, since the item boxes are in panel coordinates. The 36 is the tab strip, so
    // this fits only while the panel has tabs.
    const auto at = p + juce::Point<int> (16, 16 + 36);

    for (const auto& item : items())
    {
        if (! item.bounds.contains (at))
            continue;

        if (item.isMode)
        {
            const auto m = item.text == "MAJOR" ? samples::keyname::Major : samples::keyname::Minor;
            // Pressing the mode in force returns to Any; pressing the other replaces it, so the
            // two are never on together.
            mode = mode == m ? samples::keyname::Any : m;
        }
        else
        {
            // Keys outside availableKeys do not react, while the mode buttons are not limited this
            // way.
            if (! availableKeys.contains (item.text))
                return;

            if (selectedKeys.contains (item.text))
                selectedKeys.removeString (item.text);
            else
                selectedKeys.add (item.text);
        }

        // Passes a copy, so a handler that changes selectedKeys does not alter the list it is
        // reading.
        if (onChange)
            onChange (juce::StringArray (selectedKeys), mode);

        repaint();
        return;
    }
}

//==============================================================================
std::array<juce::Rectangle<int>, 2> TypePanel::itemBounds() const
{
    // Rows are 28 px high and 34 px apart; a press in the 6 px between them hits neither.
    const auto top = contentTop();
    return { juce::Rectangle<int> (16, top, getWidth() - 32, 28), juce::Rectangle<int> (16, top + 34, getWidth() - 32, 28) };
}

void TypePanel::paint (juce::Graphics& g)
{
    FilterPanel::paint (g);
    const auto rows = itemBounds();
    // words holds the filter values and texts the labels for them, matched by index. The values
    // must agree with contentMouseDown and typeChipText.
    const char* words[] = { "LOOP", "ONE SHOT" };
    const char* texts[] = { "LOOPS", "ONE-SHOTS" };

    for (int i = 0; i < 2; ++i)
    {
        const auto r = rows[(size_t) i];
        const bool selected = value == words[i];
        const juce::Rectangle<float> mark ((float) r.getX(), (float) (r.getY() + r.getHeight() / 2 - 5), 11.0f, 11.0f);

        if (selected)
        {
            g.setColour (accent);
            g.fillEllipse (mark);
        }
        else
        {
            g.setColour (outline);
            g.drawEllipse (mark, 1.0f);
        }

        drawFittedText (g, labelFont(), texts[i], { r.getX() + 21, r.getY(), r.getWidth() - 21, r.getHeight() },
                        selected ? juce::Colours::white : light);
    }
}

void TypePanel::contentMouseDown (juce::Point<int> p)
{
    // Adds back only the margin, which is right as long as this panel has no tab strip.
    const auto at = p + juce::Point<int> (16, 16);
    const auto rows = itemBounds();
    const char* words[] = { "LOOP", "ONE SHOT" };

    for (int i = 0; i < 2; ++i)
    {
        if (rows[(size_t) i].contains (at))
        {
            // Pressing the chosen type again stores an empty text, meaning any type.
            value = value == words[i] ? juce::String() : juce::String (words[i]);

            if (onChange)
                onChange (value);

            repaint();
            return;
        }
    }
}

//==============================================================================
void CategoryPanel::setItems (std::vector<RowCategoryCount> newItems, const juce::StringArray& newSelected)
{
    items = std::move (newItems);
    selected = newSelected;
    // Comes after the new items are in place, because the limit depends on their number. The
    // scroll position is kept where possible; a list that fits in rowsShown goes back to 0.
    firstVisible = juce::jlimit (0, juce::jmax (0, (int) items.size() - rowsShown), firstVisible);
    repaint();
}

void CategoryPanel::paint (juce::Graphics& g)
{
    FilterPanel::paint (g);
    const auto w = getWidth();
    const auto top = contentTop();

    // Stops at whichever comes first, the visible rows or the end of the list.
    for (int k = 0; k < rowsShown && firstVisible + k < (int) items.size(); ++k)
    {
        const auto& item = items[(size_t) (firstVisible + k)];
        const auto r = top + 30 * k;
        const bool checked = selected.contains (item.name);
        const juce::Rectangle<int> box (16, r + 7, 14, 14);

        if (checked)
        {
            g.setColour (accent);
            g.fillRect (box);
            g.drawRect (box, 1);
            juce::Path tick;
            tick.startNewSubPath (19.0f, (float) r + 14.0f);
            tick.lineTo (22.0f, (float) r + 17.0f);
            tick.lineTo (27.0f, (float) r + 10.0f);
            g.setColour (plate);
            g.strokePath (tick, juce::PathStrokeType (1.6f));
        }
        else
        {
            g.setColour (outline);
            g.drawRect (box, 1);
        }

        // The name box ends 62 px before the right edge, which leaves 46 px for the right-aligned
        // count before the margin.
        drawFittedText (g, labelFont(), item.name.toUpperCase(), { 40, r, juce::jmax (0, w - 102), 28 }, checked ? juce::Colours::white : light);
        drawFittedText (g, smallFont(), juce::String (item.count), { 16, r, juce::jmax (0, w - 32), 28 }, grey, juce::Justification::centredRight);
    }
}

void CategoryPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A positive delta scrolls towards the start. A delta of 0.4 gives 1.2, so one row, and the
    // limits stop the list at both ends.
    const auto moved = juce::jlimit (0, juce::jmax (0, (int) items.size() - rowsShown),
                                     firstVisible - juce::roundToInt (wheel.deltaY * 3.0f));

    if (moved != firstVisible)
    {
        firstVisible = moved;
        repaint();
    }
}

void CategoryPanel::contentMouseDown (juce::Point<int> p)
{
    const auto at = p + juce::Point<int> (16, 16);

    for (int k = 0; k < rowsShown && firstVisible + k < (int) items.size(); ++k)
    {
        // The 16 equals contentTop without tabs, and the 30 px step matches paint. The last 2 px
        // of each step belong to no row.
        const auto r = 16 + 30 * k;

        if (at.x >= 16 && at.x < getWidth() - 16 && at.y >= r && at.y < r + 28)
        {
            // Refers into items, which a handler may replace through setItems, so name must not be
            // used after onChange.
            const auto& name = items[(size_t) (firstVisible + k)].name;

            if (selected.contains (name))
                selected.removeString (name);
            else
                selected.add (name);

            // The copy keeps the argument intact if the handler calls setItems, which overwrites
            // selected.
            if (onChange)
                onChange (juce::StringArray (selected));

            repaint();
            return;
        }
    }
}

} // namespace brisel::orvolite::ui
