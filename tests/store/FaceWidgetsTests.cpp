/*
 * Paints the store's buttons, search field and film card into images and checks pixel colours,
 * sizes and callbacks without opening a window. Button states are passed straight to paintButton,
 * so no real mouse is needed, but painting also sets the hover target and may start a timer, which
 * makes the order and number of paints matter. Tests that wait for a timer or a posted message run
 * the message loop through the support helpers. The animation switch and the clock are replaced
 * for a scope by small guards. A last test can write the widget states to a picture.
 */
#include "platform/Clock.h"
#include "store/CanonButton.h"
#include "store/ChipButton.h"
#include "store/FaceDrawing.h"
#include "store/FaceText.h"
#include "store/SearchField.h"
#include "store/WordButton.h"
#include "tests/TestSupport.h"
#include "toolkit/Fonts.h"

#include <gtest/gtest.h>

// Set ORVO_STORE_GALLERY to a .png path to have a picture of every widget state written, to look at.

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;

namespace
{

// Opaque and dark, so a pixel that still has this colour shows that a button left it unfilled.
const juce::Colour backdrop (0xff17181b);

struct AnimationsOff
{
    explicit AnimationsOff (bool off) { face::setAnimationsOffForTesting (off); }
    ~AnimationsOff() { face::setAnimationsOffForTesting ({}); }
};

// Installs a clock by address, so the clock must outlive this guard: declare the clock first,
// since locals are destroyed in reverse order. Passing null at the end removes the pointer before
// it can dangle.
struct ScopedClock
{
    explicit ScopedClock (platform::Clock& clock) { platform::setClockForTesting (&clock); }
    ~ScopedClock() { platform::setClockForTesting (nullptr); }
};

// Calls paintButton itself, so highlighted and down are whatever the test says. The origin moves
// before the clip is set because local bounds are relative to the button, and the saved state
// undoes both for the next caller.
template <typename ButtonType>
void paintButtonAt (juce::Graphics& g, ButtonType& button, int x, int y, bool highlighted, bool down)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (x, y);
    g.reduceClipRegion (button.getLocalBounds());
    button.paintButton (g, highlighted, down);
}

// The button must already have a size, as the image takes its width and height from it.
template <typename ButtonType>
juce::Image paintOnBackdrop (ButtonType& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    paintButtonAt (g, button, 0, 0, highlighted, down);
    return image;
}

// Allows for rounding in blending. Alpha is left out, which is fine for images filled with an
// opaque backdrop first.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST (CanonButton, KindsFillAndOutlineAsTheirTableSays)
{
    AnimationsOff off (true);   // hover lands at once

    // corner is read at the left edge halfway down, so it shows the outline; inside is read at (6,
    // 6), clear of the centred text. Where both are equal, fill and outline have the same colour.
    // The disabled rows show that being disabled wins over hover.
    struct Case { int kind; bool enabled; bool hovered; juce::Colour corner; juce::Colour inside; };
    const Case cases[] = {
        { 0, true, false, juce::Colours::white, juce::Colours::white },
        { 0, true, true, juce::Colour (0xff81e3ff), juce::Colour (0xff81e3ff) },
        { 0, false, true, juce::Colour (0xff26282e), juce::Colour (0xff26282e) },
        { 1, true, false, juce::Colour (0xff2e3138), backdrop },
        { 1, true, true, juce::Colour (0xff2e3138), juce::Colour (0xff1e2024) },
        { 2, true, true, juce::Colour (0xffff5252), juce::Colour (0xff1e2024) },
        { 3, true, true, juce::Colour (0xff81e3ff), backdrop },   // accent: never a fill
        { 3, false, false, juce::Colour (0xff2e3138), backdrop },
        { 9, true, true, juce::Colour (0xff2e3138), juce::Colour (0xff1e2024) },   // unknown kinds paint as 1
    };

    for (const auto& c : cases)
    {
        face::CanonButton button (c.kind, "GO");
        button.setEnabled (c.enabled);
        button.setSize (120, 32);
        paintOnBackdrop (button, c.hovered, false);   // first paint sets the hover target
        const auto image = paintOnBackdrop (button, c.hovered, false);

        EXPECT_TRUE (near (image.getPixelAt (0, 16), c.corner)) << c.kind << " " << image.getPixelAt (0, 16).toDisplayString (true);
        EXPECT_TRUE (near (image.getPixelAt (6, 6), c.inside)) << c.kind << " " << image.getPixelAt (6, 6).toDisplayString (true);
    }
}

TEST (CanonButton, HoverFadesOnATimerThatStopsWhenItArrives)
{
    AnimationsOff on (false);
    platform::ManualClock clock;
    ScopedClock useClock (clock);

    face::CanonButton button (0, "INSTALL");
    button.setSize (120, 32);
    // Sets the hover target and starts the timer, but the value is still 0 because no time has
    // passed on the manual clock.
    paintOnBackdrop (button, true, false);

    EXPECT_TRUE (button.isAnimating());
    EXPECT_FLOAT_EQ (button.hover.value, 0.0f);

    // The fade reads its time from the manual clock, so one jump of 200 ms covers it. The timer
    // itself still ticks in real time, which is why the message loop has to run until it notices
    // the arrival and stops.
    clock.advance (200);
    ASSERT_TRUE (support::pumpUntil ([&] { return ! button.isAnimating(); }, 3000));
    EXPECT_FLOAT_EQ (button.hover.value, 1.0f);

    const auto image = paintOnBackdrop (button, true, false);
    EXPECT_TRUE (near (image.getPixelAt (6, 6), juce::Colour (0xff81e3ff)));
    EXPECT_FALSE (button.isAnimating());   // painting at rest starts nothing
}

TEST (CanonButton, WithAnimationsOffNoTimerRuns)
{
    AnimationsOff off (true);
    face::CanonButton button (1, "CANCEL");
    button.setSize (120, 32);

    // A single paint takes the hover all the way to 1, and the unhovered paint below takes it back
    // to 0, with no timer in between.
    paintOnBackdrop (button, true, false);
    EXPECT_FALSE (button.isAnimating());
    EXPECT_FLOAT_EQ (button.hover.value, 1.0f);

    paintOnBackdrop (button, false, false);
    EXPECT_FALSE (button.isAnimating());
    EXPECT_FLOAT_EQ (button.hover.value, 0.0f);
}

TEST (Buttons, IdealSizesFollowTheirFonts)
{
    face::CanonButton canon (0, "DOWNLOAD");
    // The ideal width is the rounded text width plus a fixed 44 px. It follows the current text,
    // so whoever changes the text has to size the button again.
    EXPECT_EQ (canon.getIdealWidth(), juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (11.0f, 1.54f), "DOWNLOAD")) + 44);
    EXPECT_EQ (canon.getName(), "DOWNLOAD");
    canon.setButtonText ("OPEN");
    EXPECT_EQ (canon.getIdealWidth(), juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (11.0f, 1.54f), "OPEN")) + 44);

    face::ChipButton chip ("PACKS");
    EXPECT_EQ (chip.getIdealWidth(), juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (10.0f, 1.2f), "PACKS")) + 24);
    EXPECT_FALSE (chip.selected);

    for (int style : { 0, 1, 2 })
    {
        face::WordButton word (style, "SIGN OUT", 12.0f);
        // Style 1 is set tighter than the other two. The test uses the same tracking as the
        // button, since a different value would shift the width with each letter.
        const auto font = brisel::ui::monoFont (12.0f, style == 1 ? 0.66f : 1.6f);
        EXPECT_EQ (word.getIdealWidth(), juce::roundToInt (brisel::ui::textWidth (font, "SIGN OUT")) + 2) << style;
        EXPECT_EQ (word.getIdealHeight(), juce::roundToInt (font.getHeight()) + 2) << style;
        EXPECT_EQ (word.hoverColour, style == 2 ? juce::Colour (0xff81e3ff) : juce::Colours::white) << style;
    }
}

/** The brightest text pixel of a painted button: its text colour over the backdrop. */
juce::Colour brightestInk (const juce::Image& image)
{
    // Starting from the backdrop means an image without lighter ink returns the backdrop itself.
    // It works only for text brighter than what is behind it; the brightest pixel is one the
    // letter covers fully, not a blended edge.
    juce::Colour best = backdrop;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt (x, y);
    return best;
}

TEST (Buttons, ChipAndWordTextColoursByState)
{
    // No animation guard is used here: the chip and the word button are expected to show each
    // state on the first paint.
    face::ChipButton chip ("ALL");
    chip.setSize (60, 24);
    chip.selected = true;
    EXPECT_TRUE (near (paintOnBackdrop (chip, false, false).getPixelAt (0, 12), juce::Colour (0xffe8e9ec)));
    chip.selected = false;
    EXPECT_TRUE (near (paintOnBackdrop (chip, false, false).getPixelAt (0, 12), juce::Colour (0xff2e3138)));
    EXPECT_TRUE (near (paintOnBackdrop (chip, false, false).getPixelAt (6, 3), backdrop));   // no fill

    // Large, wide letters give strokes thick enough to cover whole pixels, so the brightest one
    // comes close to the real text colour.
    face::WordButton light (2, "MMMMMM", 24.0f);
    light.setSize (150, 34);
    EXPECT_TRUE (near (brightestInk (paintOnBackdrop (light, false, false)), juce::Colour (0xffe8e9ec), 6));
    EXPECT_TRUE (near (brightestInk (paintOnBackdrop (light, true, false)), juce::Colour (0xff81e3ff), 6));
    // Painted as highlighted all the same, to show that the disabled colour wins over the hover
    // colour.
    light.setEnabled (false);
    EXPECT_TRUE (near (brightestInk (paintOnBackdrop (light, true, false)), juce::Colour (0xff6e737c), 6));
}

// Builds a single click that was not dragged, with the press and current positions equal. No
// modifier or button flags are set, so a handler that checks for a particular button would not see
// one.
juce::MouseEvent pressAt (juce::Component& component, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &component, &component, now, { x, y }, now, 1, false);
}

TEST (SearchField, TheClearCrossIsLiveOnlyAtTheRightWhileThereIsText)
{
    ui::SearchField field;
    field.setSize (300, 36);
    juce::StringArray changes;
    field.onChange = [&changes] (const juce::String& text) { changes.add (text); };

    auto& editor = field.getEditor();
    // Without text the editor is 246 px wide; with text it gives up 24 px for the cross and ends
    // at x = 39 + 222 = 261.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (39, 0, 300 - 78 + 24, 36));

    editor.setText ("braxo", true);
    // The editor reports its change through the message loop, so the callback has not run yet when
    // setText returns.
    ASSERT_TRUE (support::pumpUntil ([&] { return changes.size() == 1; }));
    EXPECT_EQ (changes, juce::StringArray ("braxo"));
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (39, 0, 300 - 78, 36));

    // x = 264 is past the editor's end but not yet on the cross, so the press must change nothing.
    field.mouseDown (pressAt (field, 300.0f - 36.0f, 18.0f));   // just left of the cross's strip
    EXPECT_EQ (field.getText(), "braxo");
    EXPECT_EQ (changes.size(), 1);

    // x = 280 is on the cross. Clearing calls onChange once with an empty string, and the editor
    // gets its 24 px back.
    field.mouseDown (pressAt (field, 300.0f - 20.0f, 18.0f));
    support::pumpBriefly();   // a notification of the editor would arrive here
    EXPECT_EQ (field.getText(), juce::String());
    EXPECT_EQ (changes, juce::StringArray ("braxo", ""));
    EXPECT_EQ (editor.getWidth(), 300 - 78 + 24);

    field.mouseDown (pressAt (field, 300.0f - 20.0f, 18.0f));   // empty: nothing to clear
    support::pumpBriefly();
    EXPECT_EQ (changes.size(), 2);   // and the clear itself sent no second notification
}

TEST (SearchField, EscapeAndPlaceholderReachTheOwner)
{
    ui::SearchField field;
    field.setSize (300, 36);
    int escapes = 0;
    field.onEscape = [&escapes] { ++escapes; };

    auto& editor = field.getEditor();
    editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The escape callback is waited for, since it may arrive only after the message loop has run.
    EXPECT_TRUE (support::pumpUntil ([&] { return escapes == 1; }));

    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (editor.getText(), juce::String());   // Return does not start a line

    field.setPlaceholder ("SEARCH PRODUCTS");
    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "SEARCH PRODUCTS");
    // The only child is the editor; the cross is painted by the field and handled in its own
    // mouseDown.
    EXPECT_EQ (field.getNumChildComponents(), 1);
}

TEST (SearchField, PaintsTheCrossOnlyWithText)
{
    ui::SearchField field;
    field.setSize (300, 36);

    // Counts bright pixels in the 8 by 8 square around (279, 18), the middle of the cross. Calling
    // paint directly leaves out child components, so the editor's text cannot be counted as ink.
    const auto crossInk = [&field]
    {
        juce::Image image (juce::Image::ARGB, 300, 36, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        field.paint (g);
        int ink = 0;
        for (int y = 14; y < 22; ++y)
            for (int x = 275; x < 283; ++x)
                ink += image.getPixelAt (x, y).getBrightness() > 0.2f;
        return ink;
    };

    EXPECT_EQ (crossInk(), 0);
    // No message loop is needed before the next count, because painting goes by the text as it is
    // now.
    field.getEditor().setText ("x", true);
    EXPECT_GT (crossInk(), 4);
}

TEST (FilmCard, ThePlayButtonTurnsCyanOnHover)
{
    // Both cards go into the same image; the second covers the first, so its pixels can be read
    // without clearing.
    juce::Image image (juce::Image::ARGB, 320, 180, true);
    juce::Graphics g (image);

    face::drawFilmCard (g, { 0, 0, 320, 180 }, {}, "A film about the engine", "TALMO", false, false);
    // (130, 60) is on the button but away from the triangle at its centre, so it shows the
    // button's own colour.
    EXPECT_TRUE (near (image.getPixelAt (160 - 30, 90 - 30), juce::Colours::white));

    face::drawFilmCard (g, { 0, 0, 320, 180 }, {}, "A film about the engine", "TALMO", false, true);
    EXPECT_TRUE (near (image.getPixelAt (160 - 30, 90 - 30), juce::Colour (0xff81e3ff)));
    EXPECT_TRUE (near (image.getPixelAt (160, 90), juce::Colour (0xff131417)));   // the triangle
}

void writeGalleryIfAsked()
{
    const auto* path = std::getenv ("ORVO_STORE_GALLERY");
    if (path == nullptr)
        return;

    // Nothing waits for a timer below, so hover has to land at once or the HOVER column would look
    // like REST.
    AnimationsOff off (true);
    juce::Image image (juce::Image::ARGB, 760, 520, true);
    juce::Graphics g (image);
    g.fillAll (backdrop);

    const char* states[] = { "REST", "HOVER", "DOWN", "DISABLED" };
    g.setColour (juce::Colour (0xff9da1a9));
    g.setFont (brisel::ui::monoFont (10.0f, 1.0f));
    for (int s = 0; s < 4; ++s)
        g.drawText (states[s], 20 + s * 150, 8, 140, 14, juce::Justification::centredLeft);

    const char* kinds[] = { "PRIMARY", "SECONDARY", "DANGER", "ACCENT" };
    for (int kind = 0; kind < 4; ++kind)
        for (int s = 0; s < 4; ++s)
        {
            face::CanonButton button (kind, kinds[kind]);
            button.setEnabled (s != 3);
            button.setSize (button.getIdealWidth(), 34);
            // Painted twice on the same spot: the first pass sets the hover target and the second
            // shows it.
            paintButtonAt (g, button, 20 + s * 150, 28 + kind * 46, s == 1, s == 2);
            paintButtonAt (g, button, 20 + s * 150, 28 + kind * 46, s == 1, s == 2);
        }

    for (int s = 0; s < 4; ++s)
    {
        face::ChipButton chip ("PLUGINS");
        // The fourth column shows the chip selected, although its heading says DISABLED.
        chip.selected = s == 3;
        chip.setSize (chip.getIdealWidth(), 26);
        paintButtonAt (g, chip, 20 + s * 150, 220, s == 1, s == 2);
    }

    for (int style = 0; style < 3; ++style)
        for (int s = 0; s < 4; ++s)
        {
            face::WordButton word (style, "SIGN OUT", 11.0f);
            word.setEnabled (s != 3);
            word.setSize (word.getIdealWidth(), word.getIdealHeight());
            paintButtonAt (g, word, 20 + s * 150, 262 + style * 24, s == 1, s == 2);
        }

    for (int s = 0; s < 2; ++s)
    {
        ui::SearchField field;
        field.setPlaceholder ("SEARCH");
        field.setSize (300, 36);
        if (s == 1)
            field.getEditor().setText ("braxo engine", true);

        // Restores the origin after each pass; setOrigin is relative, so the offsets would
        // otherwise add up and move the second field and everything drawn later.
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (20 + s * 320, 350);
        // Unlike paint, this draws the child editor too, which the placeholder and the typed text
        // need.
        field.paintEntireComponent (g, false);
    }

    face::drawSectionLabel (g, { 20, 400, 520, 16 }, "FROM THE BLOG", "2 POSTS", false);
    face::drawHeaderLine (g, { 20, 420, 520, 16 }, "LIBRARY", "MY PRODUCTS", juce::Colour (0xffe8e9ec), "12 ITEMS", true);
    face::drawHairline (g, { 20, 440, 520, 10 }, 1.0f);
    face::drawFacts (g, { { "FORMAT", "VST3 / AU" }, { "SIZE", "1.2 GB" }, { "VERSION", "2.1.0" } }, 20.0f, 450.0f, 500.0f, 0.0f, 3.0f);
    face::drawFilmCard (g, { 560, 380, 180, 120 }, {}, "A short film", "TALMO", true, true);

    juce::File file (path);
    // juce::FileOutputStream continues at the end of an existing file, so an old picture must go
    // first or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Checks nothing about the picture: it passes whether or not the variable is set.
TEST (Gallery, WrittenWhenAsked)
{
    writeGalleryIfAsked();
    SUCCEED();
}

} // namespace
