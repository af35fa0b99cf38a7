/*
 * Exercises the store's drawing helpers directly: tween timing, text fitting, title size and
 * tracking, fact columns, glow pictures and the words for pages and nav entries. Several expected
 * widths are worked out again from brisel::ui::textWidth, so they follow the font instead of fixed
 * pixel counts. The tests that draw do so into a transparent image and then read its pixels back.
 * Whether animations run is switched by a free function rather than on the tween, so AnimationsOff
 * has to be alive before setTarget is called.
 */
#include "store/FaceDrawing.h"
#include "store/FaceFonts.h"
#include "store/FaceText.h"
#include "store/Nav.h"
#include "store/OrvoPageComponent.h"
#include "store/Tween.h"
#include "tests/TestSupport.h"
#include "toolkit/BinaryData.h"
#include "toolkit/Fonts.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;

namespace
{

// A single character, not three dots; the fitting test relies on this when it drops one character
// to get back the kept text.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

// Holds the animation switch for one scope. The destructor passes {} even when an ASSERT leaves
// the test early, so a forced setting does not leak into the next test.
struct AnimationsOff
{
    explicit AnimationsOff (bool off) { face::setAnimationsOffForTesting (off); }
    ~AnimationsOff() { face::setAnimationsOffForTesting ({}); }
};

TEST (Tween, MovesOverItsDurationAndArrivesExactly)
{
    AnimationsOff on (false);
    face::Tween tween;
    tween.setTarget (1.0f);

    // 150 ms is what setTarget uses when no duration is given, so the 75 ms step below lands
    // exactly halfway.
    EXPECT_EQ (tween.durationMs, 150);
    EXPECT_TRUE (tween.advance (75));
    EXPECT_GT (tween.value, 0.5f);   // the curve starts fast
    EXPECT_LT (tween.value, 1.0f);

    tween.setTarget (1.0f);          // same goal: the run is not restarted
    EXPECT_EQ (tween.elapsedMs, 75);

    // 75 + 75 reaches the 150 ms duration. The step that arrives already returns false, so a
    // caller can stop its timer on that result without one more tick.
    EXPECT_FALSE (tween.advance (75));
    EXPECT_FLOAT_EQ (tween.value, 1.0f);
    EXPECT_FALSE (tween.advance (10));

    tween.setTarget (0.0f, 100);     // turning back starts from where it is
    EXPECT_FLOAT_EQ (tween.from, 1.0f);
    EXPECT_TRUE (tween.advance (1));
    EXPECT_LT (tween.value, 1.0f);
}

TEST (Tween, JumpsWhenAnimationsAreOffOrTheDurationIsZero)
{
    {
        // The inner block ends this guard before the next one starts; otherwise the two would
        // overlap and the later destructor would decide the setting.
        AnimationsOff off (true);
        face::Tween tween;
        tween.setTarget (1.0f);
        EXPECT_FLOAT_EQ (tween.value, 1.0f);
        EXPECT_EQ (tween.durationMs, 0);
        EXPECT_FALSE (tween.isMoving());
    }

    AnimationsOff on (false);
    face::Tween tween;
    // A zero duration jumps even with animations on, and from moves along with value, so a later
    // run starts at 0.4.
    tween.setTarget (0.4f, 0);
    EXPECT_FLOAT_EQ (tween.value, 0.4f);
    EXPECT_FLOAT_EQ (tween.from, 0.4f);
}

TEST (Ease, FollowsTheCurveFromZeroToOne)
{
    EXPECT_DOUBLE_EQ (face::ease (0.0), 0.0);
    EXPECT_NEAR (face::ease (1.0), 1.0, 1e-9);
    // Input outside 0 to 1 is clamped, so a tween that overshoots its time still gets a valid
    // result.
    EXPECT_DOUBLE_EQ (face::ease (-3.0), face::ease (0.0));
    EXPECT_DOUBLE_EQ (face::ease (7.0), face::ease (1.0));

    // x (0.5) = 0.5 on the curve's parameter gives a known point: solved independently by bisection.
    const auto bezier = [] (double u, double p1, double p2)
    {
        // One axis of a cubic Bezier from 0 to 1: the start point's term is zero and drops out,
        // and the end point's weight is just u cubed.
        const auto v = 1.0 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };

    for (double t : { 0.1, 0.3, 0.5, 0.8 })
    {
        // Finds the u whose x equals t. The conditional picks the bound to move: x below t raises
        // lo, otherwise hi comes down. This needs x to rise with u. Sixty halvings shrink the
        // interval to about the precision of a double, and the same u then gives the expected y.
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i)
            (bezier ((lo + hi) / 2, 0.294, 0.913) < t ? lo : hi) = (lo + hi) / 2;

        EXPECT_NEAR (face::ease (t), bezier (lo, 0.7, 1.0), 1e-4) << t;
    }

    // The curve may stay level between two samples but must not go back, or a fade would flicker.
    double previous = 0.0;
    for (int i = 1; i <= 100; ++i)
    {
        const auto y = face::ease (i / 100.0);
        EXPECT_GE (y, previous);
        previous = y;
    }
}

TEST (FitText, KeepsFittingTextAndCutsTheRest)
{
    const auto font = brisel::ui::monoFont (13.0f, 0.26f);
    const juce::String text = "SOUND BANKS AND MORE";
    const auto full = brisel::ui::textWidth (font, text);

    EXPECT_EQ (face::fitText (font, text, full - 0.005f), text);   // within the 0.01 px slack
    // Zero width returns the text uncut, while a positive width too small for the ellipsis gives
    // an empty string.
    EXPECT_EQ (face::fitText (font, text, 0.0f), text);
    EXPECT_EQ (face::fitText (font, {}, 10.0f), juce::String());
    EXPECT_EQ (face::fitText (font, text, brisel::ui::textWidth (font, ellipsis) - 0.5f), juce::String());

    // Starts where only the ellipsis is sure to fit and stays below the full width, so each pass
    // has to cut.
    for (float width = brisel::ui::textWidth (font, ellipsis); width < full; width += 3.0f)
    {
        const auto cut = face::fitText (font, text, width);
        ASSERT_TRUE (cut.endsWith (ellipsis)) << width;
        EXPECT_LE (brisel::ui::textWidth (font, cut), width);

        // Spaces before the ellipsis are trimmed, so the kept part must end in a visible character
        // or be empty.
        const auto kept = cut.dropLastCharacters (1);
        EXPECT_FALSE (kept.endsWithChar (' ')) << width;
        EXPECT_TRUE (text.startsWith (kept));

        // The longest beginning: one more character would not fit.
        const auto longer = text.substring (0, kept.length() + 1);
        // Skipped when the next character is a space: that space could have fitted and been
        // trimmed away, so its width proves nothing.
        if (! longer.endsWithChar (' '))
        {
            EXPECT_GT (brisel::ui::textWidth (font, longer + ellipsis), width) << width;
        }
    }
}

TEST (DisplayTitle, ShrinksToFitWithinItsLimits)
{
    const juce::String title = "BRAXO ENGINE";
    const auto natural = face::displayTextWidth (title, 140.0f);
    ASSERT_GT (natural, 0.0f);

    EXPECT_FLOAT_EQ (face::fitDisplaySize (title, 140.0f, natural + 200.0f, true), 140.0f);
    // No width to fit into leaves the size as asked instead of shrinking it.
    EXPECT_FLOAT_EQ (face::fitDisplaySize (title, 140.0f, 0.0f, true), 140.0f);
    EXPECT_FLOAT_EQ (face::displayTextWidth ({}, 40.0f), 0.0f);
    EXPECT_FLOAT_EQ (face::displayTextWidth (title, 0.0f), 0.0f);

    // The fitted size is a whole number of pixels, so the text may end up a little narrower than
    // the limit but not wider.
    const auto fitted = face::fitDisplaySize (title, 140.0f, natural * 0.7f, false);
    EXPECT_LT (fitted, 140.0f);
    EXPECT_LE (face::displayTextWidth (title, fitted), natural * 0.7f);
    EXPECT_EQ (fitted, std::floor (fitted));

    // Far too narrow: the floor holds, unless the size itself is under it.
    EXPECT_FLOAT_EQ (face::fitDisplaySize (title, 140.0f, 50.0f, true), 72.0f);
    EXPECT_LE (face::fitDisplaySize (title, 40.0f, 50.0f, true), 40.0f);

    // At most 8 one-pixel steps below the first estimate.
    const auto w = brisel::ui::textWidth (brisel::ui::applyTracking (face::displayFont (140.0f), -0.03f * 140.0f), title)
                   + 0.03f * 140.0f;
    // Width grows in step with size, so 140 * 50 / w is the size that would fill 50 px. The w
    // above adds back 4.2 px, one unit of the negative tracking, because the last letter has no
    // neighbour to be pulled towards.
    const auto estimate = std::floor (140.0f * 50.0f / w);
    EXPECT_GE (face::fitDisplaySize (title, 140.0f, 50.0f, false), estimate - 8.0f);
    // Even half a pixel of room does not push the size below 1.
    EXPECT_GE (face::fitDisplaySize ("A", 500.0f, 0.5f, false), 1.0f);
}

TEST (DisplayTitle, SpreadStaysBetweenTheTightAndTheWideLimit)
{
    const juce::String word = "TOVEN";
    const float size = 100.0f;
    const auto natural = brisel::ui::textWidth (face::displayFont (size), word);
    // Five letters have four gaps, so the tracking that fills a width is (width - natural) / 4.
    // With 16 px spare that is 4. With 80 px spare it is 20, above the limit of 8, and the result
    // falls back to the tight -3 rather than stopping at 8.
    const auto gaps = (float) (word.length() - 1);

    struct Case { float width; bool spread; float expected; };
    const Case cases[] = {
        { natural + 4.0f * gaps, true,  4.0f },            // fills the width
        { natural + 20.0f * gaps, true, -3.0f },           // would need more than 8 % of the size
        { natural - 2.0f * gaps, true,  -2.0f },           // slightly tighter is allowed
        { natural - 5.0f * gaps, true,  -3.0f },           // never tighter than -0.03 x size
        { natural + 4.0f * gaps, false, -3.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (face::displayTitleTracking (word, size, c.width, c.spread), c.expected, 0.01f) << c.width;

    // One letter has no gaps to share the spare 50 px, so the tight tracking is used and nothing
    // is divided by zero.
    EXPECT_NEAR (face::displayTitleTracking ("X", size, natural + 50.0f, true), -3.0f, 0.01f);
}

TEST (DisplayTitle, DrawsInsideItsClipInTheCallersColour)
{
    juce::Image image (juce::Image::ARGB, 800, 200, true);
    {
        juce::Graphics g (image);
        face::drawDisplayTitle (g, "GLIMA", 20.0f, 40.0f, 700.0f, juce::Colours::red, 96.0f, true);
        face::drawDisplayTitle (g, {}, 20.0f, 40.0f, 700.0f, juce::Colours::blue, 96.0f, true);
    }

    // The image started transparent, so strong alpha can only come from the titles. The red check
    // also catches any ink from the empty blue title, and the allowed columns are 20 up to, but
    // not including, 20 + 700.
    int lit = 0, outside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
            {
                ++lit;
                EXPECT_GT (image.getPixelAt (x, y).getRed(), 200);
                outside += x < 20 || x >= 720;
            }

    EXPECT_GT (lit, 500);
    EXPECT_EQ (outside, 0);
}

TEST (DisplayFace, OpensTheEmbeddedFaceAndLogsAFailureOnce)
{
    const auto font = face::displayFont (30.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 30.0f);
    EXPECT_TRUE (font.getTypefaceName().containsIgnoreCase ("Unbounded")) << font.getTypefaceName();
    EXPECT_GT (face::displayCapRatio(), 0.0f);

    support::LogCapture log;
    const char garbage[] = "not a font at all";
    // Data that is not a font gives a null face and a log line, not an exception.
    EXPECT_EQ (face::openDisplayFace (garbage, sizeof (garbage)), nullptr);
    EXPECT_TRUE (log.contains ("[Face] display face Unbounded-SemiBold FAILED to open - the display word falls back to JetBrains Mono Bold"));

    log.clear();
    // This variable hides the namespace of the same name, but a name before :: is looked up only
    // among namespaces and types, so the call still resolves.
    const auto face = face::openDisplayFace (BinaryData::UnboundedSemiBold_ttf, (size_t) BinaryData::UnboundedSemiBold_ttfSize);
    ASSERT_NE (face, nullptr);
    EXPECT_TRUE (log.contains ("[Face] display face " + face->getName() + " / " + face->getStyle() + " ready ("
                               + juce::String (BinaryData::UnboundedSemiBold_ttfSize) + " bytes)"));
}

TEST (MonoFaces, BoldAndMediumCarryTheirTracking)
{
    const auto bold = face::boldFont (12.0f, 2.4f);
    EXPECT_TRUE (bold.getTypefaceStyle().containsIgnoreCase ("Bold")) << bold.getTypefaceStyle();
    // Tracking is given in pixels but stored relative to the font height: 2.4 / 12 and 1.8 / 9 are
    // both 0.2.
    EXPECT_NEAR (bold.getExtraKerningFactor(), 0.2f, 1e-5);

    const auto medium = face::mediumFont (9.0f, 1.8f);
    EXPECT_TRUE (medium.getTypefaceStyle().containsIgnoreCase ("Medium")) << medium.getTypefaceStyle();
    EXPECT_NEAR (medium.getExtraKerningFactor(), 0.2f, 1e-5);
}

TEST (GlowPicture, IsBuiltOncePerNameAndNeverBelowFourPixels)
{
    // A blur of 400 gives a scale of 8 / 400 = 0.02, which would turn 10 px into 0.2; the floor
    // raises each side to 4.
    const std::vector<face::Glow> glows { { 5.0f, 5.0f, 8.0f, 8.0f, juce::Colours::white, 400.0f } };
    const auto& tiny = face::glowPicture ("test-tiny-glow", 10, 10, glows);
    EXPECT_EQ (tiny.getWidth(), 4);
    EXPECT_EQ (tiny.getHeight(), 4);

    const std::vector<face::Glow> soft { { 300.0f, 200.0f, 300.0f, 200.0f, juce::Colour (0xff2af4ff), 80.0f } };
    const auto& first = face::glowPicture ("test-soft-glow", 600, 400, soft);
    EXPECT_EQ (first.getWidth(), 60);   // scale 8 / 80 keeps the blur at 8 picture pixels
    EXPECT_EQ (first.getHeight(), 40);

    // The name alone is the key: another size and an empty glow list still return the first
    // picture. Two different glows must therefore not share a name.
    const auto& again = face::glowPicture ("test-soft-glow", 1200, 50, {});
    EXPECT_EQ (&again, &first);
    EXPECT_EQ (again.getWidth(), 60);

    // Blurred: the centre is bright, the light fades towards the edge of the blob.
    const auto centre = first.getPixelAt (30, 20);
    // 15 picture pixels right of the centre, which is 150 px at full size.
    const auto rim = first.getPixelAt (45, 20);
    EXPECT_GT (centre.getAlpha(), 100);
    EXPECT_GT (centre.getBlue(), centre.getRed());
    EXPECT_GT (rim.getAlpha(), 0);
    EXPECT_LT (rim.getAlpha(), centre.getAlpha());
}

TEST (Facts, ColumnsTakeMissingRoomFromRoomyColumns)
{
    const auto valueFont = brisel::ui::monoFont (13.0f, 0.26f);
    const auto labelFont = brisel::ui::monoFont (9.0f, 1.44f);
    const std::vector<face::Fact> facts { { "FORMAT", "VST3 / AU / AAX / STANDALONE" }, { "SIZE", "1 GB" },
                                          { "V", "2.1" }, { "OS", "WIN" } };
    // A column needs the wider of its value and label, plus an 18 px gap unless it is the last.
    const auto need = [&] (size_t i)
    {
        return juce::jmax (brisel::ui::textWidth (valueFont, facts[i].value), brisel::ui::textWidth (labelFont, facts[i].label))
               + (i + 1 < facts.size() ? 18.0f : 0.0f);
    };

    const float width = 560.0f;
    const auto widths = face::factColumnWidths (facts, width, 0.0f);
    ASSERT_EQ (widths.size(), 4u);
    // Equal shares are 140 px. Unless the first column needs more than that, nothing is
    // redistributed and the checks below would show little.
    ASSERT_GT (need (0), width / 4);

    EXPECT_NEAR (widths[0], need (0), 0.01f);
    float total = 0.0f;
    for (auto w : widths)
        total += w;
    EXPECT_NEAR (total, width, 0.01f);

    // Spare room given up in proportion to what each roomy column had spare.
    const auto deficit = need (0) - width / 4;
    float surplus = 0.0f;
    for (size_t i = 1; i < 4; ++i)
        surplus += width / 4 - need (i);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NEAR (widths[i], width / 4 - (width / 4 - need (i)) * deficit / surplus, 0.01f) << i;

    // Not enough room at all: proportional shares of the whole width.
    const auto narrow = face::factColumnWidths (facts, 200.0f, 0.0f);
    float needs = 0.0f;
    for (size_t i = 0; i < 4; ++i)
        needs += need (i);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (narrow[i], 200.0f * need (i) / needs, 0.01f) << i;

    // A fixed column step; the last column takes the rest.
    const auto fixed = face::factColumnWidths ({ { "A", "1" }, { "B", "2" }, { "C", "3" } }, 400.0f, 100.0f);
    EXPECT_EQ (fixed, (std::vector<float> { 100.0f, 100.0f, 200.0f }));
}

TEST (Facts, AnEmptyValueKeepsItsColumnButDrawsNothing)
{
    juce::Image image (juce::Image::ARGB, 300, 40, true);
    {
        juce::Graphics g (image);
        // A value of spaces counts as empty. The fixed step of 150 puts the second column's start
        // at x = 150.
        face::drawFacts (g, { { "EMPTY", "  " }, { "SIZE", "9" } }, 0.0f, 0.0f, 300.0f, 150.0f, 2.0f);
    }

    const auto anyInk = [&image] (int from, int to)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = from; x < to; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;
        return false;
    };

    // The label goes with its value: not even a faint pixel may appear in the first column.
    EXPECT_FALSE (anyInk (0, 150));
    EXPECT_TRUE (anyInk (150, 200));
}

TEST (Words, PageTitlesAndNavWordsWithOutOfRangeValues)
{
    // Values without a title, 2 as well as the out-of-range 9 and -1, give an empty string, so a
    // caller can pass a cast integer without checking it first.
    const std::pair<int, const char*> pages[] = { { 0, "MY PRODUCTS" }, { 1, "ALL PRODUCTS" }, { 2, "" },
                                                  { 3, "DOWNLOADS" }, { 4, "UPDATES" }, { 5, "SETTINGS" },
                                                  { 6, "SUPPORT" }, { 7, "SAMPLES" }, { 8, "TALMO" },
                                                  { 9, "" }, { -1, "" } };
    for (const auto& [value, word] : pages)
        EXPECT_EQ (ui::pageTitle (static_cast<ui::Page> (value)), juce::String (word)) << value;

    const std::pair<int, const char*> navs[] = { { 0, "LIBRARY" }, { 1, "STORE" }, { 2, "SAMPLES" },
                                                 { 3, "TALMO" }, { 4, "MANAGE" }, { 5, "SYSTEM" },
                                                 { 6, "" }, { -1, "" } };
    for (const auto& [value, word] : navs)
        EXPECT_EQ (face::navWord (static_cast<face::Nav> (value)), juce::String (word)) << value;
}

} // namespace
