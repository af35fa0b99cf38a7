/*
 * Paints the toolkit's widgets and sample text into a 900 x 640 image without opening a window.
 * Hover comes from flags passed to the paint methods and animation from a hand-driven clock, so
 * neither mouse nor message loop is involved. The picture is only checked for being valid, not
 * compared with a reference, so a change in looks passes the test. The brand mark's outline, by
 * contrast, is checked corner by corner.
 */
#include <gtest/gtest.h>

#include "toolkit/BinaryData.h"
#include "toolkit/BrandMark.h"
#include "toolkit/BriselCheckbox.h"
#include "toolkit/BriselFontCache.h"
#include "toolkit/Fonts.h"
#include "toolkit/OrvoActionButton.h"
#include "toolkit/OrvoLinkButton.h"
#include "toolkit/OrvoLookAndFeel.h"
#include "toolkit/OrvoMutedTextButton.h"
#include "toolkit/ProgressBar.h"

// One picture of every widget in every state and of text in each face, to look at by eye.
// Set ORVO_TOOLKIT_GALLERY to a .png path to have it written.

namespace
{

// Calls paintButton() directly, so the hover and pressed looks come from the arguments and not
// from the mouse.
template <typename ButtonType>
void paintAt (juce::Graphics& g, ButtonType& button, int x, int y, bool highlighted, bool down)
{
    juce::Graphics::ScopedSaveState save (g);
    // The origin moves first because the clip is given in the button's own coordinates. The saved
    // state undoes both, so the next widget is placed from the image's corner again.
    g.setOrigin (x, y);
    g.reduceClipRegion (button.getLocalBounds());
    button.paintButton (g, highlighted, down);
}

juce::Image renderGallery()
{
    using namespace brisel::ui;
    brisel::orvolite::ui::OrvoLookAndFeel look;
    juce::Image image (juce::Image::ARGB, 900, 640, true);
    juce::Graphics g (image);
    g.fillAll (look.getPalette().background);

    const char* styleNames[] = { "PRIMARY", "SECONDARY", "ACCENT", "DANGER", "NEUTRAL" };
    const char* stateNames[] = { "REST", "HOT", "DISABLED" };

    g.setColour (look.getPalette().mutedText);
    g.setFont (monoFont (10.0f, 1.0f));
    // Columns are 170 apart, at x = 20, 190 and 360; the buttons below use the same step and must
    // move with these headings.
    for (int s = 0; s < 3; ++s)
        g.drawText (stateNames[s], 20 + s * 170, 12, 160, 14, juce::Justification::centredLeft);

    // The index is both the button's style number and its place in styleNames, so the two orders
    // must agree. The last row starts at 32 + 4 * 44 = 208 and ends at 240, above the progress
    // bars at 260.
    for (int style = 0; style < 5; ++style)
        for (int state = 0; state < 3; ++state)
        {
            orvo::OrvoActionButton button (styleNames[style]);
            button.style = style;
            button.setEnabled (state != 2);
            button.setSize (brisel::orvolite::ui::actionButtonWidth (button), 32);
            paintAt (g, button, 20 + state * 170, 32 + style * 44, state == 1, false);
        }

    // Check boxes: off, on, hovered, disabled on.
    const char* boxTexts[] = { "NEWSLETTER OFF", "NEWSLETTER ON", "HOVERED", "DISABLED ON" };
    for (int i = 0; i < 4; ++i)
    {
        // With a clock per box, time passes only through advance(), and one box's animation does
        // not affect the next.
        brisel::orvolite::platform::ManualClock clock;
        BriselCheckbox box (boxTexts[i], clock);
        box.setLookAndFeel (&look);
        box.setToggleState (i == 1 || i == 3, juce::dontSendNotification);
        box.setEnabled (i != 3);
        box.setSize (170, 20);

        // Runs the toggle animation to its end so that the box is drawn at rest. The limit of 200
        // steps, 3400 clock units in total, keeps an animation that never settles from hanging the
        // test.
        for (int frame = 0; frame < 200 && box.isAnimating(); ++frame)
        {
            clock.advance (17);
            box.timerCallback();
        }

        paintAt (g, box, 540, 36 + i * 30, i == 2, false);
        box.setLookAndFeel (nullptr);
    }

    orvo::OrvoLinkButton link ("LINK BUTTON");
    link.setSize (160, 20);
    paintAt (g, link, 540, 160, false, false);
    paintAt (g, link, 700, 160, true, false);

    orvo::OrvoMutedTextButton muted ("DIFFERENT E-MAIL");
    muted.setSize (textButtonWidth (muted), 20);
    paintAt (g, muted, 540, 190, false, false);
    paintAt (g, muted, 700, 190, true, false);

    int y = 260;
    // -1 and 1.7 lie outside the range 0 to 1 on purpose, to show how the bar draws such values.
    for (float fraction : { -1.0f, 0.0f, 0.5f, 1.7f })
    {
        brisel::orvolite::ui::paintProgressBar (g, { 20, y, 400, 20 }, fraction);
        y += 26;
    }
    // The same half-full bar at a width of only 30, where there is little room to draw.
    brisel::orvolite::ui::paintProgressBar (g, { 440, 260, 30, 20 }, 0.5f);

    // Text in each face, with the marks the screens use.
    const juce::String sample = juce::String::fromUTF8 ("ORVO 0.13.23 \xc2\xb7 install\xe2\x80\xa6 \xe2\x86\x92 \xe2\x86\x91\xe2\x86\x93 \xe2\x9c\x93 D\xe2\x99\xad \xe2\x97\x8f");
    auto* cache = BriselFontCache::getInstance();
    const struct { const char* name; juce::Font font; } faces[] =
    {
        { "REGULAR", monoFont (16.0f, 0.0f) },
        { "MEDIUM", juce::Font (mediumTypeface()).withHeight (16.0f) },
        { "BOLD", juce::Font (cache->getTypeface (0, 3)).withHeight (16.0f) },
        { "EXTRABOLD", juce::Font (cache->getTypeface (0, 4)).withHeight (16.0f) },
        { "DISPLAY", juce::Font (BriselFontCache::makeFace (BinaryData::UnboundedSemiBold_ttf,
                                                            (size_t) BinaryData::UnboundedSemiBold_ttfSize)).withHeight (22.0f) },
    };

    y = 380;
    // Five rows, 34 apart from 380, end at 540, inside the image.
    for (auto& face : faces)
    {
        g.setColour (look.getPalette().mutedText);
        g.setFont (monoFont (10.0f, 1.0f));
        g.drawText (face.name, 20, y, 100, 24, juce::Justification::centredLeft);
        g.setColour (look.getPalette().text);
        g.setFont (face.font);
        g.drawText (sample, 130, y, 740, 24, juce::Justification::centredLeft);
        y += 34;
    }

    g.setColour (juce::Colours::white);
    const auto& mark = brisel::orvolite::theme::markPath();
    // The last argument keeps the mark's proportions while it is scaled into the 90 x 90 square.
    g.fillPath (mark, mark.getTransformToScaleToFit (juce::Rectangle<float> (780, 250, 90, 90), true));
    return image;
}

} // namespace

TEST (Gallery, rendersEveryWidgetAndFace)
{
    auto image = renderGallery();
    ASSERT_TRUE (image.isValid());

    // The brand mark really is four closed polygons in the 100 x 100 box.
    const auto& mark = brisel::orvolite::theme::markPath();
    EXPECT_TRUE (mark.isUsingNonZeroWinding());
    EXPECT_TRUE (juce::Rectangle<float> (0, 0, 100, 100).contains (mark.getBounds()));
    // Starting a sub-path counts as its first corner and each line adds one, so a start and three
    // lines make 4. A polygon's count is stored only when it is closed, so an open one would raise
    // subPaths but be missing from the list.
    int subPaths = 0, corners = 0;
    std::vector<int> cornersPerPolygon;
    for (juce::Path::Iterator it (mark); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            ++subPaths;
            corners = 1;
        }
        else if (it.elementType == juce::Path::Iterator::lineTo)
        {
            ++corners;
        }
        else if (it.elementType == juce::Path::Iterator::closePath)
        {
            cornersPerPolygon.push_back (corners);
        }
    }
    EXPECT_EQ (subPaths, 4);
    EXPECT_EQ (cornersPerPolygon, (std::vector<int> { 4, 4, 4, 11 }));

    juce::Path rebuilt;
    // The path starts with a rectangle in it; if buildMarkPath() appended instead of clearing, the
    // comparison would fail.
    rebuilt.addRectangle (0, 0, 5, 5);
    brisel::orvolite::theme::buildMarkPath (rebuilt);
    EXPECT_TRUE (rebuilt == mark) << "buildMarkPath replaces what the path held";

    if (auto target = juce::SystemStats::getEnvironmentVariable ("ORVO_TOOLKIT_GALLERY", {}); target.isNotEmpty())
    {
        juce::File file (target);
        // A FileOutputStream continues at the end of an existing file, so an earlier picture has
        // to be deleted or the new one would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (image, out));
    }
}
