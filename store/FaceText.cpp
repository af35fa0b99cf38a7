/*
 * Fits single lines of text into a given width, either by cutting them before an ellipsis or by
 * lowering the size of the tracked display font, and draws the large title. drawDisplayTitle
 * chains the steps: fitDisplaySize picks the size, displayTitleTracking picks the letter gap for
 * that size, and displayCapRatio corrects the baseline when the size has changed. The cap ratio is
 * measured on first use and then kept.
 */
#include "store/FaceText.h"

#include "store/FaceFonts.h"
#include "toolkit/Fonts.h"

#include <cmath>

namespace brisel::orvolite::face
{

namespace
{
    constexpr float displayTracking = -0.03f;   // display text sits slightly tighter than set
    constexpr float widthSlack = 0.01f;
    constexpr int maxShrinkSteps = 8;
    constexpr float displayFloor = 72.0f;

    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    juce::Font trackedDisplayFont (float size)
    {
        return brisel::ui::applyTracking (displayFont (size), displayTracking * size);
    }
}

juce::String fitText (const juce::Font& font, const juce::String& text, float maxWidth)
{
    if (text.isEmpty() || maxWidth <= 0.0f)
        return text;

    if (brisel::ui::textWidth (font, text) <= maxWidth + widthSlack)
        return text;

    if (brisel::ui::textWidth (font, ellipsis) > maxWidth)
        return {};

    // Binary search for the longest beginning that fits together with the ellipsis. Length 0 is
    // known to fit, because the ellipsis alone was checked above.
    int lo = 0, hi = text.length();

    while (lo < hi)
    {
        // Rounding up keeps mid above lo, so lo = mid makes progress. With lo 3 and hi 4 mid is 4;
        // rounding down would give 3 again and loop forever.
        const auto mid = (lo + hi + 1) / 2;

        if (brisel::ui::textWidth (font, text.substring (0, mid) + ellipsis) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }

    return text.substring (0, lo).trimEnd() + ellipsis;
}

float displayTextWidth (const juce::String& text, float size)
{
    if (text.isEmpty() || size <= 0.0f)
        return 0.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (trackedDisplayFont (size), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getRight();
}

float fitDisplaySize (const juce::String& text, float size, float maxWidth, bool floorAt72)
{
    if (maxWidth <= 0.0f || text.isEmpty() || size <= 0.0f)
        return size;

    // displayTracking is negative, so this term adds width: 3 px at size 100.
    const auto w = brisel::ui::textWidth (trackedDisplayFont (size), text) + (-displayTracking) * size;

    if (w <= 0.0f || w <= maxWidth)
        return size;

    // Takes width as proportional to size: size 110, w 500 and maxWidth 400 give 88. The loop
    // below corrects what this estimate misses.
    auto s = std::floor (size * maxWidth / w);

    if (floorAt72 && s < displayFloor)
        s = displayFloor;

    // The floor may have lifted s above the requested size: 60 became 72 and returns to 60 here.
    s = juce::jmin (s, size);

    for (int step = 0; step < maxShrinkSteps && s > 1.0f; ++step)
    {
        if (displayTextWidth (text, s) <= maxWidth)
            break;

        if (floorAt72 && s <= displayFloor)
            break;

        s -= 1.0f;
    }

    return juce::jmax (s, 1.0f);
}

float displayCapRatio()
{
    static const float ratio = []
    {
        const auto font = displayFont (100.0f);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        const auto box = outline.getBounds();

        if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
            return 0.0f;

        // The baseline lies at y = 0, so box.getY() is negative and the sum is the gap between the
        // line's top and the top of the H. An ascent of 95, a top at -70 and 100 points give 0.25.
        return (box.getY() + font.getAscent()) / font.getHeightInPoints();
    }();

    return ratio;
}

float displayTitleTracking (const juce::String& text, float fitted, float width, bool spread)
{
    static constexpr float maxSpread = 0.08f;   // letters at most 8 % of the size apart
    auto tracking = displayTracking * fitted;

    if (spread && text.length() > 1)
    {
        const auto natural = brisel::ui::textWidth (displayFont (fitted), text);
        // Eleven letters with 30 px to spare get 3 px in each of ten gaps. At size 100 the
        // accepted range is -3 to 8, so 3 is used, while a gap of 20 would leave the tracking at
        // -3.
        const auto perGap = (width - natural) / (float) (text.length() - 1);

        if (perGap <= maxSpread * fitted && perGap >= tracking)
            tracking = perGap;
    }

    return tracking;
}

void drawDisplayTitle (juce::Graphics& g, const juce::String& text, float x, float y, float width,
                       juce::Colour colour, float size, bool spread)
{
    static constexpr float baselineShift = -19.5f / 110.0f;

    if (text.isEmpty() || width <= 0.0f)
        return;

    const auto fitted = fitDisplaySize (text, size, width, true);
    const auto tracking = displayTitleTracking (text, fitted, width, spread);
    const auto font = brisel::ui::applyTracking (displayFont (fitted), tracking);

    juce::Graphics::ScopedSaveState saved (g);
    // At the floor of 72 the text can still be wider than the space, and this clip cuts it off.
    g.reduceClipRegion (juce::roundToInt (x), juce::roundToInt (y - 40.0f),
                        juce::roundToInt (width), juce::roundToInt (size * 96.0f / 110.0f + 80.0f));

    auto offset = baselineShift * size;

    if (std::abs (fitted - size) > 0.01f)
    {
        const auto r = displayCapRatio();
        // Keeps the top of the capitals where the unshrunk title would have it. For size 110,
        // fitted 88 and a ratio of 0.25 the offset goes from -19.5 to -14.
        offset = r * size + offset - r * fitted;
    }

    g.setColour (colour);
    g.setFont (font);
    g.drawSingleLineText (text, juce::roundToInt (x), juce::roundToInt (y + font.getAscent() + offset));
}

} // namespace brisel::orvolite::face
