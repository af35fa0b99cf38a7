/*
 * Draws one row of the stage rail and fades its selection highlight. setItem and setSelected store
 * a change and ask for a repaint, while the timer steps the fade until it settles. paintButton
 * reads both and lays out the right side first, status and then badge, so that the title and
 * subtitle get the width that is left.
 */
#include "store/RailRow.h"

#include "store/CanonButton.h"
#include "store/FaceFonts.h"
#include "store/FaceText.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    constexpr juce::uint32 hoverFill = 0xff1e2024;
    constexpr juce::uint32 selectedFill = 0xff26282e;
    constexpr juce::uint32 badgeText = 0xff131417;
    constexpr juce::uint32 restingTitle = 0xffe8e9ec;
    constexpr int textLeft = 28;
    constexpr int fadeMs = 150;
}

bool RailRow::Item::operator== (const Item& other) const
{
    // Progress counts as equal when neither value is below the other. The category fields take
    // part although paintButton does not read them, so a change in them alone still replaces the
    // stored item.
    return id == other.id && title == other.title && subtitle == other.subtitle
        && subtitleColour == other.subtitleColour && status == other.status && statusColour == other.statusColour
        && accent == other.accent && accentStripe == other.accentStripe && badge == other.badge
        && badgeColour == other.badgeColour && showBadge == other.showBadge
        && ! (progress < other.progress || other.progress < progress) && progressColour == other.progressColour
        && categoryId == other.categoryId && categoryLabel == other.categoryLabel;
}

RailRow::RailRow() : juce::Button ({})
{
    highlight.durationMs = fadeMs;
}

void RailRow::setItem (const Item& newItem)
{
    // A field added to Item must also join operator==, or a change in that field alone would be
    // dropped here.
    if (newItem == item)
        return;

    item = newItem;
    repaint();
}

void RailRow::setSelected (bool shouldBeSelected)
{
    if (shouldBeSelected == selected)
        return;

    // The flag flips at once and whitens the title, while the fill follows the highlight value as
    // it fades.
    selected = shouldBeSelected;
    highlight.setTarget (selected ? 1.0f : 0.0f, fadeMs);
    startTweenTimer (*this, highlight, lastTick);
    repaint();
}

void RailRow::timerCallback()
{
    // The repaint below also runs on the tick that stops the timer, so the final value gets drawn.
    if (! advanceTween (highlight, lastTick))
        stopTimer();

    repaint();
}

void RailRow::paintButton (juce::Graphics& g, bool hovered, bool)
{
    const int width = getWidth();

    // Hover lies under the selection fill and shows through while that fades; at full highlight it
    // is left out.
    if (hovered && highlight.value < 1.0f)
    {
        g.setColour (juce::Colour (hoverFill));
        g.fillRect (0, 0, width, rowHeight);
    }

    if (highlight.value > 0.001f)
    {
        g.setColour (juce::Colour (selectedFill).withMultipliedAlpha (highlight.value * 0.85f));
        g.fillRect (0, 0, width, rowHeight);
    }

    if (item.accentStripe)
    {
        g.setColour (item.accent);
        g.fillRect (14, 12, 2, 30);
    }

    // The right edge still free, moved left by each part drawn. In a 300 px row with a 60 px
    // status and a badge it goes from 286 to 214 to 162, leaving 162 - 8 - 28 = 126 px for the
    // texts.
    int right = width - 14;

    if (item.status.isNotEmpty())
    {
        const auto font = brisel::ui::monoFont (10.0f, 0.6f);
        const auto w = juce::roundToInt (brisel::ui::textWidth (font, item.status));
        g.setFont (font);
        g.setColour (item.statusColour);
        g.drawText (item.status, right - w, 0, w, rowHeight, juce::Justification::centredRight, false);
        right -= w + 12;
    }

    if (item.showBadge)
    {
        g.setColour (item.badgeColour);
        g.fillRect (right - 40, 18, 40, 18);
        g.setFont (mediumFont (9.0f, 1.26f));
        g.setColour (juce::Colour (badgeText));
        g.drawText (item.badge, right - 40, 18, 40, 18, juce::Justification::centred, false);
        right -= 52;
    }

    const auto titleFont = brisel::ui::monoFont (13.0f, 0.26f);
    const auto subtitleFont = brisel::ui::monoFont (10.0f, 1.2f);
    const auto textW = (float) juce::jmax (right - 8 - textLeft, 0);
    // Centred in rowHeight and not in the actual height, so the texts do not shift when a progress
    // line makes the row 56 px tall.
    const auto top = ((float) rowHeight - (titleFont.getHeight() + 4.0f + subtitleFont.getHeight())) / 2.0f;

    g.setFont (titleFont);
    g.setColour (selected || hovered ? juce::Colours::white : juce::Colour (restingTitle));
    g.drawText (fitText (titleFont, item.title, textW), juce::Rectangle<float> ((float) textLeft, top, textW, titleFont.getHeight()),
                juce::Justification::centredLeft, false);

    g.setFont (subtitleFont);
    g.setColour (item.subtitleColour);
    g.drawText (fitText (subtitleFont, item.subtitle, textW),
                juce::Rectangle<float> ((float) textLeft, top + titleFont.getHeight() + 4.0f, textW, subtitleFont.getHeight()),
                juce::Justification::centredLeft, false);

    // The line lies just below the 54 px body, so it shows only if the row was given
    // getRowHeight(). Zero draws the empty track, a negative value draws nothing, and values above
    // 1 fill the width.
    if (item.progress >= 0.0f)
    {
        g.setColour (juce::Colour (selectedFill));
        g.fillRect (0, rowHeight, width, 2);
        g.setColour (item.progressColour);
        g.fillRect (0.0f, (float) rowHeight, juce::jmax ((float) width * juce::jlimit (0.0f, 1.0f, item.progress), 0.0f), 2.0f);
    }
}

} // namespace brisel::orvolite::face
