/*
 * Checks the card's drawing code by painting into transparent images without a window and reading
 * the pixels back. The door tests compare colours at chosen points and the position of the mark
 * and the text. The consent line test checks both the returned ranges and the painted colour, and
 * the backdrop tests cover the blur radius and the blurred result. Expected positions are computed
 * from the same fonts the widgets use, so they hold whatever font the machine provides.
 */
#include "signin/CardDrawing.h"
#include "signin/GoogleDoorButton.h"
#include "toolkit/Fonts.h"
#include "toolkit/OrvoAssetCache.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using googlemark::GoogleDoorButton;

namespace
{
    // Calls the paint method directly, so the hover look can be chosen without a mouse. An empty
    // mark image gives the door as it looks when it has no mark.
    juce::Image paintDoor (GoogleDoorButton& button, bool highlighted, const juce::Image& mark)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        button.paintDoor (g, highlighted, false, mark);
        return image;
    }

    // Walks the area of the first image only, so both must have the same size, as pictures of
    // equally large doors do.
    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    /** The leftmost column holding a pixel of the colour (inside the border). */
    int firstColumnOf (const juce::Image& image, std::function<bool (juce::Colour)> matches)
    {
        // Columns form the outer loop, so the first hit is the leftmost one at whatever height it
        // lies. Returns -1 when no pixel matches.
        for (int x = 2; x < image.getWidth() - 2; ++x)
            for (int y = 2; y < image.getHeight() - 2; ++y)
                if (matches (image.getPixelAt (x, y)))
                    return x;
        return -1;
    }
} // namespace

TEST (DoorButton, RestHotAndDisabledLooks)
{
    GoogleDoorButton button ("SEND LOGIN CODE", false);
    button.setSize (440, 32);

    const auto rest = paintDoor (button, false, {});
    EXPECT_EQ (rest.getPixelAt (0, 10), juce::Colour (0xff2e3138));     // outline
    EXPECT_EQ (rest.getPixelAt (5, 5).getAlpha(), 0);                    // no fill

    const auto hot = paintDoor (button, true, {});
    EXPECT_EQ (hot.getPixelAt (5, 5), juce::Colours::white);

    button.setEnabled (false);
    const auto disabled = paintDoor (button, false, {});
    EXPECT_EQ (disabled.getPixelAt (0, 10), juce::Colour (0xff26282e)) << "no outline";
    EXPECT_EQ (disabled.getPixelAt (5, 5), juce::Colour (0xff26282e));
    EXPECT_TRUE (sameImage (disabled, paintDoor (button, true, {}))) << "hovering a disabled door changes nothing";

    // Its text is grey: no pixel is brighter than the disabled text colour.
    int brightest = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 440; ++x)
            brightest = juce::jmax (brightest, (int) disabled.getPixelAt (x, y).getGreen());
    // The bound allows two steps of rounding above 0x73. The lower bound proves that text was
    // painted at all, because the disabled fill has a green of only 0x28.
    EXPECT_LE (brightest, 0x73 + 2);
    EXPECT_GT (brightest, 0x40);
}

TEST (DoorButton, MarkAndTextFormOneCentredGroup)
{
    ASSERT_TRUE (GoogleDoorButton::markPicture().isValid());
    // The aspect ratio 200 / 204 is used below to get the mark's width from its height, so a
    // picture of another size must fail here first.
    EXPECT_EQ (GoogleDoorButton::markPicture().getWidth(), 200);
    EXPECT_EQ (GoogleDoorButton::markPicture().getHeight(), 204);

    GoogleDoorButton withMark ("CONTINUE WITH GOOGLE", true);
    GoogleDoorButton plain ("CONTINUE WITH GOOGLE", false);
    withMark.setSize (440, 32);
    plain.setSize (440, 32);

    // A mark that cannot be decoded centres the text alone, exactly as a door without a mark.
    EXPECT_TRUE (sameImage (paintDoor (withMark, false, {}), paintDoor (plain, false, {})));

    const auto font = brisel::ui::monoFont (12.0f, 0.8f);
    const int textWidth = juce::roundToInt (brisel::ui::textWidth (font, "CONTINUE WITH GOOGLE"));
    const float markHeight = GoogleDoorButton::markHeightFor (font);
    const int markSpan = (int) std::ceil (markHeight * 200.0f / 204.0f);
    // The group is the mark, a gap of 12 and the text. With a mark span of 12 and a text width of
    // 160, for instance, it would start at (440 - 12 - 160 - 12) / 2 = 128.
    const int left = (440 - markSpan - textWidth - 12) / 2;

    EXPECT_GT (markHeight, 0.5f * font.getHeight());

    const auto image = paintDoor (withMark, false, GoogleDoorButton::markPicture());
    // Unequal channels tell the coloured mark from white text. The outline colour 0xff2e3138 has
    // unequal channels too, but firstColumnOf() skips the two outermost columns and rows.
    auto isMark = [] (juce::Colour c) { return c.getAlpha() > 100 && (c.getRed() != c.getGreen() || c.getGreen() != c.getBlue()); };
    auto isText = [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };
    // The tolerance covers the mark's soft edge, whose faint pixels fall below the alpha limit.
    EXPECT_NEAR (firstColumnOf (image, isMark), left, 2);

    // A glyph does not start exactly at the x it is drawn at, so the text is drawn alone at its
    // expected place and the first bright columns are compared instead of a computed number.
    juce::Image textOnly (juce::Image::ARGB, 440, 32, true);
    {
        juce::Graphics g (textOnly);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText ("CONTINUE WITH GOOGLE", left + markSpan + 12, 0, textWidth + 2, 32, juce::Justification::centredLeft, false);
    }
    EXPECT_EQ (firstColumnOf (image, isText), firstColumnOf (textOnly, isText));
}

TEST (ConsentLine, LinkWordsTakeTheirColoursAndPositions)
{
    const juce::String text ("By continuing you agree to the Terms and Privacy Policy.");
    const auto font = brisel::ui::monoFont (10.0f, 0.0f);
    juce::Array<juce::Range<int>> spans;
    // The ranges exclude their end: 31 to 36 is "Terms" and 41 to 55 is "Privacy Policy" without
    // the full stop.
    spans.add ({ 31, 36 });
    spans.add ({ 41, 55 });
    juce::Image image (juce::Image::ARGB, 460, 13, true);

    for (const bool termsHovered : { false, true })
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        // The hover flags run parallel to the spans. The second one stays false, so only the first
        // link changes between the two rounds.
        const auto drawn = googlemark::drawConsentLine (g, font, text, { 0, 0, 440, 13 }, spans, juce::Array<bool> (termsHovered, false),
                                                        juce::Colour (0xff9da1a9), juce::Colour (0xff81e3ff), juce::Colours::white);
        ASSERT_EQ (drawn.size(), 2);
        EXPECT_EQ (drawn[0].getStart(), juce::roundToInt (brisel::ui::textWidth (font, text.substring (0, 31))));
        EXPECT_EQ (drawn[0].getLength(), juce::roundToInt (brisel::ui::textWidth (font, "Terms")));
        // The second link is placed from the end of the first plus the rounded width of the words
        // between them, so rounding happens piece by piece and not over the whole prefix.
        EXPECT_EQ (drawn[1].getStart(), drawn[0].getEnd() + juce::roundToInt (brisel::ui::textWidth (font, " and ")));

        // The strongest pixel of the "Terms" word: white when hovered, cyan otherwise.
        juce::Colour strongest;
        for (int y = 0; y < 13; ++y)
            for (int x = drawn[0].getStart(); x < drawn[0].getEnd(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                    strongest = image.getPixelAt (x, y);

        // Red separates the two colours: the link colour has 0x81, just under the bound of 0x90,
        // while white has 0xff.
        if (termsHovered)
            EXPECT_GT (strongest.getRed(), 200);
        else
            EXPECT_LT (strongest.getRed(), 0x90);
    }
}

TEST (Backdrop, BlurRadiusFollowsTheCardSize)
{
    struct Case { int w, h; float radius; };
    // The radius is 56 divided by the scale, kept within 0.5 and 8. The scale is the larger of w /
    // 120 and h / 80, and at least 1. At 840 x 560 it is 7, which gives exactly 8. At 120000 x
    // 80000 it is 1000, and 0.056 is raised to 0.5.
    const Case cases[] {
        { 60, 40, 8.0f },          // smaller than the picture: scale 1
        { 240, 160, 8.0f },        // twice: 56 / 2 = 28, clamped
        { 840, 560, 8.0f },        // seven times
        { 1680, 1120, 4.0f },      // fourteen times
        { 1680, 100, 4.0f },       // the larger of the two scales counts
        { 120000, 80000, 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (face::backdropBlurRadius ({ c.w, c.h }, 120, 80), c.radius) << c.w << " x " << c.h;
}

TEST (Backdrop, PictureIsBlurredVeiledAndWithoutOneTheCardIsPlain)
{
    // A missing picture and an empty area both end in an invalid image instead of a blank one, so
    // the caller can tell that there is no backdrop to draw.
    EXPECT_FALSE (face::makeBackdrop ({}, { 0, 0, 400, 300 }).isValid());
    EXPECT_FALSE (face::makeBackdrop (theme::OrvoAssetCache::getInstance(), {}).isValid());

    // A hard black-white edge: the blur softens it symmetrically, and the veil darkens it.
    juce::Image picture (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.fillRect (20, 0, 20, 40);
    }

    const auto backdrop = face::makeBackdrop (picture, { 0, 0, 40, 40 });
    ASSERT_TRUE (backdrop.isValid());
    const int y = 5;   // above the bottom gradient
    // The edge lies between columns 19 and 20, so 18 and 21 mirror each other. Columns 0 and 39
    // serve as references far from the edge.
    const auto left = backdrop.getPixelAt (18, y).getBrightness();
    const auto right = backdrop.getPixelAt (21, y).getBrightness();
    const auto far = backdrop.getPixelAt (39, y).getBrightness();
    EXPECT_GT (left, backdrop.getPixelAt (0, y).getBrightness()) << "light bleeds across the edge";
    EXPECT_LT (right, far) << "and darkness the other way";
    // Pixels that mirror each other across the edge must add up to the sum of the two ends. With
    // ends of 0.0 and 0.4, values of 0.18 and 0.22 would fit, while a kernel shifted by a pixel
    // would raise or lower both.
    EXPECT_NEAR (backdrop.getPixelAt (19, y).getBrightness() + backdrop.getPixelAt (20, y).getBrightness(),
                 backdrop.getPixelAt (0, y).getBrightness() + far, 0.08f) << "the blur does not lean to one side";
    EXPECT_LT (far, 0.5f) << "veiled";
}
