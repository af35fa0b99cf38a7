/*
 * Wraps text greedily into lines, draws or measures the block, and sets the large stage title.
 * Measuring and drawing share one path: drawWrappedText works out its height from wrapText's lines
 * before it looks at g, so a layout pass and a paint pass with the same arguments agree. The
 * title's height and drawing both scale the size from fitDisplaySize by one band ratio.
 */
#include "store/StageText.h"

#include "store/FaceFonts.h"
#include "store/FaceText.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    // Band height per unit of font size: a title fitted at 110 gets a band of 96, one fitted at 55
    // gets 48.
    constexpr float titleBandRatio = 96.0f / 110.0f;
    constexpr float titleTracking = -0.03f;
    constexpr float titleOverhang = 60.0f;
}

juce::StringArray wrapText (const juce::Font& font, const juce::String& text, float maxWidth, int maxLines)
{
    juce::StringArray out;

    if (text.isEmpty() || maxWidth <= 0.0f)
        return out;

    // With maxLines at 0 or below this stays false, so the number of lines is unlimited.
    auto full = [&] { return maxLines > 0 && out.size() >= maxLines; };

    for (const auto& sourceLine : juce::StringArray::fromLines (text))
    {
        juce::String current;

        for (const auto& word : juce::StringArray::fromTokens (sourceLine, " ", {}))
        {
            // Runs of spaces yield empty tokens; skipping them collapses the run to one space, and
            // a blank source line adds no output line.
            if (word.isEmpty())
                continue;

            const auto candidate = current.isEmpty() ? word : current + " " + word;

            // The first word of a line is taken unmeasured. Otherwise a word wider than maxWidth
            // would never be placed.
            if (current.isEmpty() || brisel::ui::textWidth (font, candidate) <= maxWidth)
            {
                current = candidate;
                continue;
            }

            out.add (current);
            if (full())
                return out;

            current = word;
        }

        if (current.isNotEmpty())
        {
            out.add (current);
            if (full())
                return out;
        }
    }

    return out;
}

float drawWrappedText (juce::Graphics* g, const juce::Font& font, const juce::String& text, juce::Colour colour,
                       float x, float y, float width, float lineGap, int maxLines)
{
    const auto lines = wrapText (font, text, width, maxLines);

    if (lines.isEmpty())
        return 0.0f;

    const auto lineHeight = font.getHeight();
    // Gaps lie only between lines: 3 lines of height 12 with a gap of 4 give 36 + 8 = 44.
    const auto total = (float) lines.size() * lineHeight + (float) (lines.size() - 1) * lineGap;

    if (g != nullptr)
    {
        // A single word wider than the box would run past it: the box is the limit.
        juce::Graphics::ScopedSaveState state (*g);
        g->reduceClipRegion (juce::Rectangle<float> (x, y, width, total).getSmallestIntegerContainer());
        g->setFont (font);
        g->setColour (colour);

        auto lineTop = y;
        for (const auto& line : lines)
        {
            g->drawText (line, juce::Rectangle<float> (x, lineTop, width, lineHeight), juce::Justification::centredLeft, false);
            lineTop += lineHeight + lineGap;
        }
    }

    return total;
}

float stageTitleHeight (const juce::String& name, float width)
{
    return fitDisplaySize (name, 110.0f, width, false) * titleBandRatio;
}

void drawStageTitle (juce::Graphics& g, const juce::String& name, float x, float top, float width,
                     juce::Colour colour, float size)
{
    if (name.isEmpty() || width <= 0.0f)
        return;

    const auto fitted = fitDisplaySize (name, size, width, false);
    const auto band = fitted * titleBandRatio;
    // Tracking scales with the fitted size: at 100 it is -3.
    const auto font = brisel::ui::applyTracking (displayFont (fitted), titleTracking * fitted);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (juce::Rectangle<float> (x, top - titleOverhang, width, band + 2.0f * titleOverhang).getSmallestIntegerContainer());
    g.setFont (font);
    g.setColour (colour);
    // drawSingleLineText takes a baseline, so the font's height is centred in the band and its
    // ascent added.
    g.drawSingleLineText (name, juce::roundToInt (x), juce::roundToInt (top + (band - font.getHeight()) / 2.0f + font.getAscent()));
}

float factsBlockHeight (float extra)
{
    return brisel::ui::monoFont (9.0f, 0.0f).getHeight() + brisel::ui::monoFont (13.0f, 0.0f).getHeight() + extra;
}

} // namespace brisel::orvolite::face
