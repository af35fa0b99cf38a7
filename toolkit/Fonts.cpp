/*
 * Makes fonts from the faces BriselFontCache hands out and measures text set in them. makeFont and
 * monoFont pass a face through fontOf, and fontWithTracking then turns pixel tracking into the
 * framework's height-relative factor. The width functions measure with regularFont, so a button
 * painted with the same height and tracking fits the width found here.
 */
#include "toolkit/Fonts.h"
#include "toolkit/BriselFontCache.h"

namespace brisel::ui
{

namespace
{
    juce::Font fontOf (const juce::Typeface::Ptr& face, float height)
    {
        // The framework's Font dereferences the typeface it is given, so a missing face gets the default font.
        if (face == nullptr)
            return juce::Font().withHeight (height);

        return juce::Font (face).withHeight (height);
    }

    juce::Typeface::Ptr cachedFace (int weight)
    {
        if (auto* cache = BriselFontCache::getInstance())
            return cache->getTypeface (0, weight);

        return {};
    }
}

juce::Font applyTracking (const juce::Font& font, float tracking)
{
    return fontWithTracking (font, font.getHeight(), tracking);
}

juce::Font fontWithTracking (const juce::Font& font, float height, float tracking)
{
    // Written as a negated comparison so that a NaN height is turned away too, along with the zero
    // that would break the division.
    if (tracking == 0.0f || ! (height > 0.0f))
        return font;

    // Tracking of 0.8 px at height 11 gives a factor of about 0.073.
    return font.withExtraKerningFactor (tracking / height);
}

juce::Font monoFont (float height, float tracking)
{
    // Looked up on the first call and kept, so an empty result then also stays.
    static const juce::Typeface::Ptr regular = cachedFace (0);
    return applyTracking (fontOf (regular, height), tracking);
}

juce::Font makeFont (int /*family*/, int weight, float height, float kerningFactor)
{
    auto font = fontOf (cachedFace (weight), height);

    if (kerningFactor != 0.0f)
        font = font.withExtraKerningFactor (kerningFactor);

    return font;
}

juce::Font regularFont (float height, float tracking)
{
    return fontWithTracking (makeFont (0, 0, height, 0.0f), height, tracking);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 takes in the glyphs to the end.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

int textButtonWidth (const juce::Button& button)
{
    return juce::roundToInt (textWidth (regularFont (11.0f, 0.8f), button.getButtonText())) + 2;
}

juce::Typeface::Ptr boldTypeface()
{
    if (auto* cache = BriselFontCache::getInstance())
        return cache->boldFace();

    return {};
}

juce::Typeface::Ptr mediumTypeface()
{
    if (auto* cache = BriselFontCache::getInstance())
        return cache->mediumFace();

    return {};
}

} // namespace brisel::ui
