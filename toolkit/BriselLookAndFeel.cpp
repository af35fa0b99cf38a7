/*
 * Draws scroll bars, text editor outlines and popup menus in a flat style from a palette and one
 * accent colour. The drawing methods here read those two directly, while widgets painted by the
 * base class look colours up by id, so applyColourScheme() copies both into the id table. It runs
 * at construction and again for each new accent, since the ids hold copies. Menu rows are measured
 * first, in getIdealPopupMenuItemSize(), and later painted into the area that results, so the
 * margins used in both places belong together.
 */
#include "toolkit/BriselLookAndFeel.h"
#include "toolkit/Fonts.h"

namespace brisel::ui
{

namespace
{
    constexpr float popupFontHeight = 13.0f;
    constexpr float shortcutFontHeight = 11.0f;
    constexpr int popupBorder = 4;
    constexpr int separatorHeight = 9;
    constexpr int minimumItemHeight = 26;
    constexpr int extraItemWidth = 24;

    juce::Font regularFace (float height)
    {
        return makeFont (0, 0, height, 0.0f);
    }
}

BriselLookAndFeel::BriselLookAndFeel()
{
    applyColourScheme();
}

void BriselLookAndFeel::setAccentColour (juce::Colour newAccent)
{
    // Stored first, because applyColourScheme() reads it. Setting colours on a look and feel
    // notifies no component, so those on screen keep what they have drawn until they are
    // repainted.
    accent = newAccent;
    applyColourScheme();
}

void BriselLookAndFeel::applyColourScheme()
{
    using namespace juce;
    const auto& p = palette;

    // Ids not listed keep the base class's colours. The popup background has zero alpha so that
    // the menu window is not treated as opaque; drawPopupMenuBackground() paints the visible fill
    // itself.
    const std::pair<int, Colour> scheme[] =
    {
        { ResizableWindow::backgroundColourId,          p.background },
        { Label::textColourId,                          p.mutedText },
        { ComboBox::backgroundColourId,                 p.control },
        { ComboBox::textColourId,                       p.text },
        { ComboBox::outlineColourId,                    p.outline },
        { ComboBox::arrowColourId,                      p.mutedText },
        { ComboBox::buttonColourId,                     p.control },
        { ComboBox::focusedOutlineColourId,             accent },
        { PopupMenu::backgroundColourId,                p.raised.withAlpha (0.0f) },
        { PopupMenu::textColourId,                      p.text },
        { PopupMenu::headerTextColourId,                p.mutedText },
        { PopupMenu::highlightedBackgroundColourId,     accent },
        { PopupMenu::highlightedTextColourId,           p.background },
        { TextEditor::backgroundColourId,               p.control },
        { TextEditor::textColourId,                     p.text },
        { TextEditor::outlineColourId,                  p.outline },
        { TextEditor::focusedOutlineColourId,           accent },
        { TextEditor::highlightColourId,                accent.withAlpha (0.3f) },
        { TextEditor::highlightedTextColourId,          p.text },
        { CaretComponent::caretColourId,                accent },
        { TextButton::buttonColourId,                   p.control },
        { TextButton::buttonOnColourId,                 accent },
        { TextButton::textColourOffId,                  p.mutedText },
        { TextButton::textColourOnId,                   p.background },
        { ToggleButton::textColourId,                   p.mutedText },
        { ToggleButton::tickColourId,                   accent },
        { Slider::rotarySliderFillColourId,             accent },
        { Slider::rotarySliderOutlineColourId,          p.outline },
        { Slider::trackColourId,                        accent },
        { Slider::backgroundColourId,                   p.outline },
        { Slider::thumbColourId,                        p.text },
        { Slider::textBoxTextColourId,                  p.text },
        { Slider::textBoxBackgroundColourId,            Colours::transparentBlack },
        { Slider::textBoxOutlineColourId,               Colours::transparentBlack },
        { ScrollBar::thumbColourId,                     p.outline },
        { AlertWindow::backgroundColourId,              p.raised },
        { AlertWindow::textColourId,                    p.text },
        { AlertWindow::outlineColourId,                 p.outline },
        { TooltipWindow::backgroundColourId,            p.ink },
        { TooltipWindow::textColourId,                  p.text },
        { TooltipWindow::outlineColourId,               p.outline },
    };

    for (auto& [id, colour] : scheme)
        setColour (id, colour);
}

void BriselLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                       bool isMouseOver, bool isMouseDown)
{
    // The thumb takes the middle half of the track: in a vertical bar 8 wide it starts 2 in and is
    // 4 wide. In a track 1 wide the integer division gives 0, and the check below skips drawing.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x + width / 4, thumbStartPosition, width / 2, thumbSize)
                           : juce::Rectangle<int> (thumbStartPosition, y + height / 4, thumbSize, height / 2);

    if (thumb.getWidth() <= 0 || thumb.getHeight() <= 0)
        return;

    // Pressed is tested before hovered, since the mouse is usually over the thumb while it drags.
    g.setColour (isMouseDown ? palette.mutedText
                 : isMouseOver ? palette.mutedText.withAlpha (0.7f)
                 : palette.outline);

    const auto bounds = thumb.toFloat();
    // A radius of half the shorter side gives fully round ends, whichever way the bar runs.
    g.fillRoundedRectangle (bounds, juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f);
}

void BriselLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;

    // Passing true also counts focus held by a child component of the editor.
    g.setColour (editor.hasKeyboardFocus (true) ? accent : palette.outline);
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0)), 1.0f);
}

void BriselLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Inset by half a pixel on each side: a menu 100 wide gets a box from 0.5 to 99.5. The outer
    // pixels are only partly covered, which the non-opaque menu window allows for.
    const juce::Rectangle<float> box (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    g.setColour (palette.raised);
    g.fillRect (box);
    g.setColour (palette.outline);
    g.drawRect (box, 1.0f);
}

// Paints one row from back to front: highlight, tick dot, then chevron or shortcut, then the
// label. In a row 200 wide at x 0, the highlight box runs from 4 to 196, the tick column starts at
// 14, and the label starts at 32 with 154 of width.
void BriselLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText,
                                           const juce::Drawable* /*icon*/, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour (palette.outline);
        // A line one pixel high, 10 in from each side; in a separator 9 high it sits 4 below the
        // top.
        g.fillRect (area.getX() + 10, area.getY() + juce::jmax (area.getHeight(), 0) / 2,
                    juce::jmax (area.getWidth() - 20, 0), 1);
        return;
    }

    const juce::Rectangle<int> box (area.getX() + 4, area.getY() + 1,
                                    juce::jmax (area.getWidth() - 8, 0), juce::jmax (area.getHeight() - 2, 0));

    // An inactive row keeps this colour, whatever highlight or custom text colour was passed in.
    juce::Colour colour = palette.disabledText;

    if (isActive)
    {
        if (isHighlighted)
        {
            // The highlight comes from the palette and not from the PopupMenu highlight ids, so
            // changing those ids has no effect on these rows.
            g.setColour (palette.control);
            g.fillRoundedRectangle (box.toFloat(), 2.0f);
        }

        colour = textColour != nullptr ? *textColour : palette.text;
    }

    const int textX = area.getX() + 14;
    const int avail = juce::jmax (box.getWidth() - 20, 0);
    // The column is set aside whether or not the row is ticked, so labels line up down the menu.
    // In a very narrow row it shrinks to the space there is, which keeps the label's width from
    // going negative.
    const int tickColumn = juce::jmin (avail, 18);

    if (isTicked)
    {
        g.setColour (accent);
        // A dot 6 across, centred in the tick column: with textX at 14 it spans 20 to 26.
        g.fillEllipse ((float) (textX + tickColumn / 2 - 3), (float) (box.getY() + box.getHeight() / 2 - 3), 6.0f, 6.0f);
    }

    if (hasSubMenu)
    {
        // The chevron is centred in a strip of up to 22 at the right end of the box, so at x 185
        // when the box ends at 196.
        const int strip = juce::jmin (box.getWidth(), 22);
        const float cx = (float) box.getRight() - (float) strip * 0.5f;
        const float cy = (float) box.getY() + (float) (box.getHeight() / 2);
        juce::Path chevron;
        chevron.startNewSubPath (cx - 1.4f, cy - 3.5f);
        chevron.lineTo (cx + 2.1f, cy);
        chevron.lineTo (cx - 1.4f, cy + 3.5f);
        g.setColour (colour);
        g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (palette.disabledText);
        g.setFont (getPopupMenuFont().withHeight (shortcutFontHeight));
        g.drawText (shortcutKeyText, juce::Rectangle<int> (textX, box.getY(), avail, box.getHeight()),
                    juce::Justification::centredRight, true);
    }

    g.setColour (colour);
    g.setFont (getPopupMenuFont());
    // Limited to one line: a label that is too long is squeezed horizontally, then cut with an
    // ellipsis.
    g.drawFittedText (text, juce::Rectangle<int> (textX + tickColumn, box.getY(), avail - tickColumn, box.getHeight()),
                      juce::Justification::centredLeft, 1);
}

juce::Font BriselLookAndFeel::getPopupMenuFont()
{
    return regularFace (popupFontHeight);
}

void BriselLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                   int& idealWidth, int& idealHeight)
{
    // The base class measures the text with getPopupMenuFont(), the font the rows are drawn in, so
    // a change of font there changes both together.
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);

    if (isSeparator)
    {
        idealHeight = separatorHeight;
        return;
    }

    // Room for the margins and the tick column is added to the width: an item measured at 100 by
    // 20 becomes 124 by 26. Separators have returned by now with their width as measured.
    idealHeight = juce::jmax (idealHeight, minimumItemHeight);
    idealWidth += extraItemWidth;
}

int BriselLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return popupBorder;
}

// Moves a colour by a fixed step in brightness, in the direction that leads from the palette's ink
// to its control colour, and keeps its alpha. With ink at grey 20 and control at grey 30 the
// distance is 10, so an amount of 1 gives a factor of 1.3 and adds 13 to each channel. If control
// were darker than ink, the same call would darken. Zero or negative amounts change nothing, and
// amounts above 1 count as 1.
juce::Colour shiftAlongPalette (const BriselLookAndFeel::Palette& palette, juce::Colour colour, float amount)
{
    if (amount <= 0.0f)
        return colour;

    // The weights add up to 1, so a grey's luma equals its channel value.
    auto luma = [] (juce::Colour c)
    {
        return 0.2126f * (float) c.getRed() + 0.7152f * (float) c.getGreen() + 0.0722f * (float) c.getBlue();
    };

    const auto d = std::abs (luma (palette.control) - luma (palette.ink));

    // With ink and control almost equally bright there is no usable direction, and the division
    // below would blow up.
    if (d < 0.5f)
        return colour;

    // 13 luma levels per unit of amount, along the ink-to-control direction.
    const auto f = juce::jmin (amount, 1.0f) * 13.0f / d;
    auto channel = [f] (juce::uint8 from, juce::uint8 to, juce::uint8 value)
    {
        // Limited before the cast, because a byte would wrap: 250 plus 13 must give 255, not 7.
        return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (((float) to - (float) from) * f + (float) value));
    };

    return juce::Colour (channel (palette.ink.getRed(),   palette.control.getRed(),   colour.getRed()),
                         channel (palette.ink.getGreen(), palette.control.getGreen(), colour.getGreen()),
                         channel (palette.ink.getBlue(),  palette.control.getBlue(),  colour.getBlue()),
                         colour.getAlpha());
}

} // namespace brisel::ui
