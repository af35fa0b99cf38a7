/*
 * Stateless drawing helpers for facts strips, header lines, section labels, rules and film cards.
 * Each paints into the given Graphics from its arguments alone and leaves its last colour, and
 * font where it sets one, behind. The facts strip works in two stages: factColumnWidths measures
 * the texts and shares out the width, then drawFacts walks those columns from left to right.
 */
#include "store/FaceDrawing.h"

#include "store/FaceFonts.h"
#include "store/FaceText.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    const juce::Colour cyan (0xff81e3ff);
    const juce::Colour grey (0xff9da1a9);
    const juce::Colour light (0xffe8e9ec);

    constexpr float factGap = 18.0f;   // room between fact columns
    constexpr int headerGap = 12;
}

// Starts from nominal widths, measures what each fact needs and redistributes only if some column
// is too narrow; otherwise the nominal widths are returned as they are.
std::vector<float> factColumnWidths (const std::vector<Fact>& facts, float width, float columnWidth)
{
    if (facts.empty())
        return {};

    // These two fonts must match the ones in drawFacts, or the measured needs won't fit what is
    // drawn.
    const auto labelFont = brisel::ui::monoFont (9.0f, 1.44f);
    const auto valueFont = brisel::ui::monoFont (13.0f, 0.26f);

    const auto n = facts.size();
    const auto base = columnWidth > 0.0f ? columnWidth : width / (float) n;

    std::vector<float> widths (n, base);
    // With width 300, columnWidth 80 and three facts this gives 80, 80 and 140. It stops at 0 when
    // the earlier columns already use up the width.
    widths.back() = juce::jmax (width - (float) (n - 1) * base, 0.0f);

    std::vector<float> needs (n, 0.0f);

    for (size_t i = 0; i < n; ++i)
    {
        // A blank fact needs nothing, so its whole column counts as spare room, even if its label
        // is long.
        if (facts[i].value.trim().isEmpty())
            continue;

        // The wider of value and label decides. The gap is part of the need except in the last
        // column, which has no neighbour to its right.
        needs[i] = juce::jmax (brisel::ui::textWidth (valueFont, facts[i].value),
                               brisel::ui::textWidth (labelFont, facts[i].label))
                   + (i + 1 < n ? factGap : 0.0f);
    }

    float deficit = 0.0f, surplus = 0.0f, needSum = 0.0f;

    for (size_t i = 0; i < n; ++i)
    {
        needSum += needs[i];

        if (needs[i] > widths[i])
            deficit += needs[i] - widths[i];
        else
            surplus += widths[i] - needs[i];
    }

    if (deficit > 0.0f)
    {
        if (surplus >= deficit)
        {
            // Example: widths 100, 100, 100 and needs 130, 40, 80 give deficit 30 and surplus 80.
            // The first grows to 130, the others give up 60 * 30 / 80 = 22.5 and 20 * 30 / 80 =
            // 7.5, and the sum stays 300. The divisor can't be 0 here, since surplus is at least
            // the positive deficit.
            for (size_t i = 0; i < n; ++i)
                widths[i] = widths[i] > needs[i] ? widths[i] - (widths[i] - needs[i]) * deficit / surplus
                                                 : needs[i];
        }
        else if (needSum > 0.0f)
        {
            // Needs of 200, 100 and 100 in a width of 300 become 150, 75 and 75. Blank facts drop
            // to 0 here.
            for (size_t i = 0; i < n; ++i)
                widths[i] = width * needs[i] / needSum;   // a share of the whole width
        }
    }

    return widths;
}

void drawFacts (juce::Graphics& g, const std::vector<Fact>& facts, float x, float y, float width,
                float columnWidth, float lineGap)
{
    if (facts.empty() || width <= 0.0f)
        return;

    const auto labelFont = brisel::ui::monoFont (9.0f, 1.44f);
    const auto valueFont = brisel::ui::monoFont (13.0f, 0.26f);
    const auto n = facts.size();
    const auto widths = factColumnWidths (facts, width, columnWidth);

    const auto labelHeight = labelFont.getHeight();
    const auto valueHeight = valueFont.getHeight();
    auto cursor = x;

    for (size_t i = 0; i < n; ++i)
    {
        const auto& fact = facts[i];

        if (fact.value.trim().isNotEmpty())
        {
            // Takes off the gap that the column width includes, so neighbouring texts stay apart
            // even when each is cut to fit.
            const auto textW = i + 1 < n ? juce::jmax (widths[i] - factGap, 0.0f) : juce::jmax (widths[i], 0.0f);

            g.setColour (grey);
            g.setFont (labelFont);
            g.drawText (fitText (labelFont, fact.label, textW), juce::Rectangle<float> (cursor, y, textW, labelHeight),
                        juce::Justification::centredLeft, false);

            g.setColour (light);
            g.setFont (valueFont);
            g.drawText (fitText (valueFont, fact.value, textW),
                        juce::Rectangle<float> (cursor, y + labelHeight + lineGap, textW, valueHeight),
                        juce::Justification::centredLeft, false);
        }

        // Advances for blank facts too, so the facts after them keep their columns.
        cursor += widths[i];
    }
}

// Lays the parts out from left to right with a cursor that moves past each drawn part by its
// measured width plus the gap. A part that is left out takes no room.
void drawHeaderLine (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& kicker,
                     const juce::String& title, juce::Colour titleColour, const juce::String& rightText,
                     bool withKicker)
{
    const auto fontA = brisel::ui::monoFont (10.0f, 2.0f);
    const auto fontB = brisel::ui::monoFont (9.0f, 1.44f);
    auto cursor = bounds.getX();
    const auto right = bounds.getRight();

    if (withKicker)
    {
        const auto word = "// " + kicker;
        g.setFont (fontA);
        g.setColour (cyan);
        g.drawText (word, bounds, juce::Justification::centredLeft, false);
        cursor = bounds.getX() + juce::roundToInt (brisel::ui::textWidth (fontA, word)) + headerGap;
    }

    if (title.isNotEmpty())
    {
        g.setFont (fontA);
        g.setColour (titleColour);
        // Keeps the width from going negative when the kicker already runs past the right edge.
        g.drawText (title, juce::Rectangle<int> (cursor, bounds.getY(), juce::jmax (right - cursor, 0), bounds.getHeight()),
                    juce::Justification::centredLeft, false);
        cursor += juce::roundToInt (brisel::ui::textWidth (fontA, title)) + headerGap;
    }

    if (rightText.isNotEmpty())
    {
        // With right = 400 and a 60 px text the box starts at 340; if the title pushed the cursor
        // to 360, it starts there and is only 40 px wide.
        const auto edge = juce::jmax (right - juce::roundToInt (brisel::ui::textWidth (fontB, rightText)), cursor);
        g.setFont (fontB);
        g.setColour (grey);
        g.drawText (rightText, juce::Rectangle<int> (edge, bounds.getY(), juce::jmax (right - edge, 0), bounds.getHeight()),
                    juce::Justification::centredRight, false);
    }
}

// The two texts are fitted independently, each to the full width, so leaving room for both is up
// to the caller.
void drawSectionLabel (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& label,
                       const juce::String& rightText, bool compact)
{
    const auto font = compact ? brisel::ui::monoFont (9.0f, 1.44f) : brisel::ui::monoFont (10.0f, 2.0f);
    const auto width = (float) bounds.getWidth();

    g.setFont (font);
    g.setColour (cyan);
    g.drawText (fitText (font, "// " + label, width), bounds, juce::Justification::centredLeft, false);

    if (rightText.isNotEmpty())
    {
        g.setColour (grey);
        g.drawText (fitText (font, rightText, width), bounds, juce::Justification::centredRight, false);
    }
}

// alpha replaces the colour's own alpha and runs from 0 to 1; the height of bounds is ignored.
void drawHairline (juce::Graphics& g, juce::Rectangle<int> bounds, float alpha)
{
    g.setColour (juce::Colour (0xff26282e).withAlpha (alpha));
    g.fillRect (bounds.getX(), bounds.getY(), bounds.getWidth(), 1);
}

// Paints from back to front, so the order of the steps matters: ground, poster, shade, texts,
// button shadow, button, triangle and finally the outline.
void drawFilmCard (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Image& poster,
                   const juce::String& text, const juce::String& title, bool compact, bool hovered)
{
    const auto margin = compact ? 15 : 19;
    const auto left = (float) bounds.getX();
    const auto bottom = (float) bounds.getBottom();

    {
        // Limits the clip to this block; the caller's clip is back in force for the outline below.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (bounds);

        // Stays visible when there is no poster, and through any transparent parts of one.
        g.setColour (juce::Colour (0xff131417));
        g.fillRect (bounds);

        if (poster.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // fillDestination keeps the poster's proportions and covers the whole card; the clip
            // cuts off the overhang.
            g.drawImage (poster, bounds.toFloat(), juce::RectanglePlacement::fillDestination);
        }

        // On a card shorter than the shade this lies above the top edge, so the gradient is
        // already partly dark there and the clip removes the rest.
        const auto shadeTop = bottom - (compact ? 82.0f : 176.0f);
        const juce::Colour shade (0xff0d0e10);
        g.setGradientFill (juce::ColourGradient (shade.withAlpha (0.0f), left, shadeTop,
                                                 shade.withAlpha (0.78f), left, bottom, false));
        g.fillRect (juce::Rectangle<float> (left, shadeTop, (float) bounds.getWidth(), bottom - shadeTop));

        const auto filmFont = mediumFont (9.0f, 1.8f);
        // The row is 13 px high and its lower edge sits margin px above the bottom of the card.
        const auto rowY = bounds.getBottom() - margin - 13;
        g.setFont (filmFont);
        g.setColour (cyan);
        g.drawText ("FILM", juce::Rectangle<int> (bounds.getX() + margin, rowY, 60, 13), juce::Justification::centredLeft, false);

        if (title.isNotEmpty())
        {
            g.setFont (brisel::ui::monoFont (10.0f, 0.8f));
            g.setColour (light);
            const auto titleX = bounds.getX() + margin + juce::roundToInt (brisel::ui::textWidth (filmFont, "FILM")) + 10;
            g.drawText (title, juce::Rectangle<int> (titleX, rowY, 80, 13), juce::Justification::centredLeft, false);
        }

        // Stands in for a missing poster. Its 16 px line ends 12 px above the FILM row: 41 - 16 -
        // 13.
        if (! poster.isValid() && text.isNotEmpty())
        {
            g.setFont (brisel::ui::monoFont (12.0f, 0.24f));
            g.setColour (grey);
            g.drawText (text, juce::Rectangle<int> (bounds.getX() + margin, bounds.getBottom() - margin - 41,
                                                    bounds.getWidth() - 2 * margin, 16),
                        juce::Justification::centredLeft, true);
        }

        const auto side = compact ? 44.0f : 64.0f;
        const auto corner = bounds.toFloat().getCentre() - juce::Point<float> (side / 2.0f, side / 2.0f);
        const juce::Rectangle<float> button (corner.x, corner.y, side, side);

        // Has to come before the button so that the square covers the shadow's middle.
        juce::DropShadow (juce::Colours::black.withAlpha (0.45f), 12, { 0, 8 })
            .drawForRectangle (g, button.toNearestInt());

        g.setColour (hovered ? cyan : juce::Colours::white);
        g.fillRect (button);

        const auto s = compact ? 20.0f : 28.0f;
        // The triangle's coordinates belong to a 28 px box, so k is 1 normally and 20 / 28, about
        // 0.71, when compact. Its centroid is near (13.8, 14), close to the box centre, which
        // makes it look centred in the button.
        const auto k = s / 28.0f;
        const auto sx = button.getCentreX() - s / 2.0f;
        const auto sy = button.getCentreY() - s / 2.0f;
        juce::Path triangle;
        triangle.addTriangle (sx + 9.33333f * k, sy + 6.06667f * k,
                              sx + 9.33333f * k, sy + 21.9333f * k,
                              sx + 22.6333f * k, sy + 14.0f * k);
        g.setColour (juce::Colour (0xff131417));
        g.fillPath (triangle);
    }

    g.setColour (juce::Colour (0xff2e3138).withAlpha (0.7f));
    g.drawRect (bounds, 1);
}

} // namespace brisel::orvolite::face
