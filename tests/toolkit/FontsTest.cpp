/*
 * Checks which embedded face a weight gives, what undecodable bytes lead to, how tracking becomes
 * kerning, how text widths are measured and which glyphs the faces contain. Most tests read the
 * one shared font cache. Broken faces normally go into a cache local to the test; the last test
 * swaps them into the shared one and must put the embedded faces back, since later font calls in
 * the same process use it. Glyph coverage is read with FreeType directly, past the cache.
 */
#include <gtest/gtest.h>

#include "toolkit/BinaryData.h"
#include "toolkit/BriselFontCache.h"
#include "toolkit/EmbeddedFonts.h"
#include "toolkit/Fonts.h"
#include "toolkit/OrvoActionButton.h"

#include <ft2build.h>
#include FT_FREETYPE_H

using brisel::ui::BriselFontCache;

namespace
{

const char garbage[] = "not a TrueType face, just some bytes that are long enough to look like one";

// The block points at a static array, so its bytes outlive every cache made from it.
BriselFontCache::FaceBytes::Block garbageBlock()   { return { garbage, sizeof (garbage) }; }

// The first bytes of a real face: a header whose tables lie past the end.
BriselFontCache::FaceBytes::Block truncatedBlock() { return { brisel::ui::embeddedfonts::bold, 64 }; }

/** Code points a face lacks, looked up in its own character map (no fallback to system fonts). */
juce::String missingGlyphs (const void* data, size_t size, std::initializer_list<juce::juce_wchar> codePoints)
{
    // Returns an empty string when nothing is missing. Failures come back as text too, so a caller
    // that compares with an empty string prints the reason.
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return "no FreeType";

    juce::String missing;

    // FreeType reads from the caller's memory without copying it, so the data has to stay valid
    // until the face is released.
    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) != 0)
    {
        missing = "face does not open";
    }
    else
    {
        FT_Select_Charmap (face, FT_ENCODING_UNICODE);

        // Glyph index 0 is FreeType's answer for a character the map does not hold. A missing
        // middle dot is reported as "U+00B7": hex "b7", in capitals, padded to four digits.
        for (auto c : codePoints)
            if (FT_Get_Char_Index (face, (FT_ULong) c) == 0)
                missing << "U+" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) << " ";

        FT_Done_Face (face);
    }

    // The library goes last, after the face made from it. It is also released when the face did
    // not open.
    FT_Done_FreeType (library);
    // Removes the space after the last entry.
    return missing.trim();
}

} // namespace

TEST (Fonts, weightChoosesTheFace)
{
    // Two calls must return the same object, as the rest of the toolkit shares its typefaces
    // through it.
    auto* cache = BriselFontCache::getInstance();
    ASSERT_NE (cache, nullptr);
    EXPECT_EQ (cache, BriselFontCache::getInstance());

    auto regular = cache->getTypeface (0, 0);
    auto bold = cache->getTypeface (0, 3);
    auto extraBold = cache->getTypeface (0, 4);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    ASSERT_NE (extraBold, nullptr);

    EXPECT_EQ (regular->getName(), "JetBrains Mono");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getStyle(), "Bold");
    EXPECT_TRUE (extraBold->getStyle().contains ("ExtraBold") || extraBold->getName().contains ("ExtraBold"))
        << extraBold->getName() << " / " << extraBold->getStyle();

    // Weights are small index numbers, not the usual 100 to 900 scale: 3 is Bold, 4 is ExtraBold,
    // and the other values tried, such as -1, 5 and 700, give Regular. The raw pointers stay valid
    // because the three variables above hold references.
    const struct { int weight; juce::Typeface* expected; } table[] =
    {
        { -1, regular.get() }, { 0, regular.get() }, { 1, regular.get() }, { 2, regular.get() },
        { 3, bold.get() }, { 4, extraBold.get() }, { 5, regular.get() }, { 700, regular.get() },
    };

    for (auto& row : table)
    {
        // Comparing addresses shows that the same typeface object is handed out again, not merely
        // one of the same name.
        EXPECT_EQ (cache->getTypeface (0, row.weight).get(), row.expected) << row.weight;
        EXPECT_EQ (cache->getTypeface (99, row.weight).get(), row.expected) << "family is not used, weight " << row.weight;
    }

    // Made once, shared by reference.
    EXPECT_EQ (brisel::ui::boldTypeface().get(), bold.get());
    // Medium has an accessor of its own; none of the weights in the table leads to it.
    ASSERT_NE (brisel::ui::mediumTypeface(), nullptr);
    EXPECT_EQ (brisel::ui::mediumTypeface().get(), brisel::ui::mediumTypeface().get());
    EXPECT_TRUE (brisel::ui::mediumTypeface()->getStyle().contains ("Medium") || brisel::ui::mediumTypeface()->getName().contains ("Medium"));
}

TEST (Fonts, facesThatCannotBeMadeFallBackToRegularOrStayEmpty)
{
    // Three kinds of bad input: bytes that are no font, a real header cut off after 64 bytes, and
    // an empty block. Regular stays good each time, so there is something to fall back on.
    for (auto bad : { garbageBlock(), truncatedBlock(), BriselFontCache::FaceBytes::Block {} })
    {
        auto bytes = BriselFontCache::FaceBytes::embedded();
        bytes.bold = bad;
        bytes.extraBold = bad;
        bytes.medium = bad;
        // A cache of its own keeps the broken faces out of the shared one.
        BriselFontCache cache (bytes);

        auto regular = cache.getTypeface (0, 0);
        ASSERT_NE (regular, nullptr);
        EXPECT_EQ (cache.getTypeface (0, 3).get(), regular.get()) << "bad Bold gives Regular";
        EXPECT_EQ (cache.getTypeface (0, 4).get(), regular.get()) << "bad ExtraBold gives Regular";
        // The fallback exists only in getTypeface(). Callers of boldFace() and mediumFace() have
        // to expect null.
        EXPECT_EQ (cache.boldFace(), nullptr) << "no fallback for the Bold face itself";
        EXPECT_EQ (cache.mediumFace(), nullptr) << "no fallback for the Medium face";
    }

    auto bytes = BriselFontCache::FaceBytes::embedded();
    // The fallback runs one way: a bad Regular gives null for weight 0, while Bold still loads.
    bytes.regular = garbageBlock();
    BriselFontCache noRegular (bytes);
    EXPECT_EQ (noRegular.getTypeface (0, 0), nullptr);
    EXPECT_NE (noRegular.getTypeface (0, 3), nullptr);
}

TEST (Fonts, trackingBecomesAKerningFactorOfTheHeight)
{
    using namespace brisel::ui;

    // Tracking is given in the same unit as the height, and the font stores it as a fraction of
    // that height: 2.2 / 11 = 0.2.
    EXPECT_FLOAT_EQ (monoFont (11.0f, 2.2f).getExtraKerningFactor(), 0.2f);
    EXPECT_FLOAT_EQ (monoFont (11.0f, 2.2f).getHeight(), 11.0f);
    EXPECT_EQ (monoFont (11.0f, 0.0f).getTypefacePtr().get(), BriselFontCache::getInstance()->getTypeface (0, 0).get());

    // The base already has a factor of 0.05, so the checks can tell an unchanged font from one
    // whose factor was reset to 0.
    const auto base = makeFont (0, 0, 14.0f, 0.0f).withExtraKerningFactor (0.05f);
    EXPECT_TRUE (applyTracking (base, 0.0f) == base) << "tracking 0 returns the font unchanged";
    EXPECT_TRUE (fontWithTracking (base, 0.0f, 3.0f) == base) << "a height of 0 leaves the font unchanged";
    // 1.4 / 14 = 0.1. The result replaces the old 0.05; adding to it would give 0.15.
    EXPECT_FLOAT_EQ (applyTracking (base, 1.4f).getExtraKerningFactor(), 0.1f);

    // Here 1.4 is divided by the height passed in, 7, and not by the font's own 14.
    EXPECT_FLOAT_EQ (fontWithTracking (base, 7.0f, 1.4f).getExtraKerningFactor(), 0.2f) << "divides by the given height";
    EXPECT_TRUE (fontWithTracking (base, 7.0f, 0.0f) == base);

    EXPECT_FLOAT_EQ (makeFont (0, 3, 20.0f, 0.06f).getExtraKerningFactor(), 0.06f) << "makeFont's factor is not divided";
    EXPECT_FLOAT_EQ (makeFont (0, 3, 20.0f, 0.06f).getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (regularFont (11.0f, 0.8f).getExtraKerningFactor(), 0.8f / 11.0f);
    EXPECT_FLOAT_EQ (regularFont (11.0f, 0.0f).getExtraKerningFactor(), 0.0f);
}

TEST (Fonts, widthsComeFromTheEmbeddedFaces)
{
    using namespace brisel::ui;
    const auto font = regularFont (11.0f, 0.8f);

    EXPECT_EQ (textWidth (font, {}), 0.0f);
    EXPECT_GT (textWidth (font, "RESEND"), 0.0f);
    EXPECT_GT (textWidth (font, "RESEND  "), textWidth (font, "RESEND")) << "white space counts";
    EXPECT_NEAR (textWidth (font, "RESEND CODE"), font.getStringWidthFloat ("RESEND CODE"), 0.01f);

    // Monospaced: every character advances the same amount.
    EXPECT_NEAR (textWidth (font, "iiii"), textWidth (font, "WWWW"), 0.01f);

    // The button width is the label's width in the 11-high font with 0.8 tracking, rounded, plus
    // 2. An empty label therefore gives exactly 2.
    juce::TextButton empty, resend ("RESEND");
    resend.setButtonText ("RESEND");
    EXPECT_EQ (textButtonWidth (empty), 2);
    EXPECT_EQ (textButtonWidth (resend), juce::roundToInt (textWidth (font, "RESEND")) + 2);

    brisel::ui::orvo::OrvoActionButton download ("DOWNLOAD");
    // Action buttons measure their label in a 12-high font and add 36, so a blank one is still 36
    // wide.
    EXPECT_EQ (brisel::orvolite::ui::actionButtonWidth (download),
               juce::roundToInt (textWidth (regularFont (12.0f, 0.8f), "DOWNLOAD")) + 36);
    brisel::ui::orvo::OrvoActionButton blank ("");
    EXPECT_EQ (brisel::orvolite::ui::actionButtonWidth (blank), 36);
}

TEST (Fonts, embeddedFacesHoldTheGlyphsTheScreensDraw)
{
    namespace ef = brisel::ui::embeddedfonts;

    // middle dot, ellipsis, arrows right/up/down, check mark, flat sign, black circle
    const auto all = { (juce::juce_wchar) 0x00b7, (juce::juce_wchar) 0x2026, (juce::juce_wchar) 0x2192, (juce::juce_wchar) 0x2191,
                       (juce::juce_wchar) 0x2193, (juce::juce_wchar) 0x2713, (juce::juce_wchar) 0x266d, (juce::juce_wchar) 0x25cf };

    // Each face has a character map of its own, so finding a glyph in Regular says nothing about
    // Bold.
    const struct { const char* face; const char* data; int size; } monoFaces[] =
    {
        { "Regular", ef::regular, ef::regularSize }, { "Bold", ef::bold, ef::boldSize },
        { "ExtraBold", ef::extraBold, ef::extraBoldSize }, { "Medium", ef::medium, ef::mediumSize },
    };

    for (auto& f : monoFaces)
        EXPECT_EQ (missingGlyphs (f.data, (size_t) f.size, all), juce::String()) << f.face << " lacks these";

    // The display face sets titles and words; the check mark and the flat sign appear only in menus and
    // key tabs, which are set in the monospaced faces. This face does not carry those two.
    EXPECT_EQ (missingGlyphs (BinaryData::UnboundedSemiBold_ttf, (size_t) BinaryData::UnboundedSemiBold_ttfSize,
                              { (juce::juce_wchar) 0x00b7, (juce::juce_wchar) 0x2026, (juce::juce_wchar) 0x2192, (juce::juce_wchar) 0x2191,
                                (juce::juce_wchar) 0x2193, (juce::juce_wchar) 0x25cf }),
               juce::String()) << "display face lacks these";

    // The display face opens as a typeface from the embedded bytes.
    auto display = BriselFontCache::makeFace (BinaryData::UnboundedSemiBold_ttf, (size_t) BinaryData::UnboundedSemiBold_ttfSize);
    // Stops here on null, because the next line uses the pointer.
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->getName().startsWith ("Unbounded"));
}

TEST (Fonts, anUndecodableFaceFallsBackWithoutCrashingAPaint)
{
    using namespace brisel::ui;
    // Calling it here makes sure that this first call happens while the embedded faces are still
    // in place, not after the swap below.
    monoFont (11.0f, 0.0f);   // monoFont keeps its own Regular from the first call

    auto* cache = BriselFontCache::getInstance();
    BriselFontCache::FaceBytes bad;
    // Regular is broken as well, so no face is left to fall back on.
    bad.regular = bad.bold = bad.extraBold = bad.medium = garbageBlock();
    cache->replaceFacesForTesting (bad);

    // Without a decodable face the font is still usable and keeps the requested height; only the
    // typeface accessors return null.
    const auto font = regularFont (12.0f, 0.8f);
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_EQ (mediumTypeface(), nullptr);
    EXPECT_EQ (boldTypeface(), nullptr);

    brisel::ui::orvo::OrvoActionButton button ("DOWNLOAD");
    button.setBounds (0, 0, 120, 32);
    juce::Image image (juce::Image::ARGB, 120, 32, true);
    {
        // The inner scope ends the drawing context before the image's pixels are read.
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        g.setFont (font);
        g.drawText ("fallback", 0, 0, 120, 32, juce::Justification::centred);
    }
    // The pixel lies near the corner, away from the centred label, so it shows the fill and not
    // the text.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xffffffff)) << "the button still paints its fill";

    // The checks above are all EXPECTs, which do not leave the test on failure, so this restore is
    // still reached.
    cache->replaceFacesForTesting (BriselFontCache::FaceBytes::embedded());
    EXPECT_NE (cache->getTypeface (0, 0), nullptr);
}
