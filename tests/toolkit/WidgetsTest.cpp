/*
 * Tests the small widgets by calling their paint code directly on transparent images and probing
 * pixels, so neither a window nor a message loop is needed. Hover and press are handed over as
 * paint arguments. The check box's animation runs on a ManualClock: a test advances the clock and
 * then calls timerCallback itself, in that order, since progress depends on the time that has
 * passed. Text is checked either by searching for its colour or by comparing with the same text
 * drawn separately. The last test is a plain table for the build number parser.
 */
#include <gtest/gtest.h>

#include "toolkit/BriselCheckbox.h"
#include "toolkit/BuildNumber.h"
#include "toolkit/Fonts.h"
#include "toolkit/OrvoActionButton.h"
#include "toolkit/OrvoLinkButton.h"
#include "toolkit/OrvoLookAndFeel.h"
#include "toolkit/OrvoMutedTextButton.h"
#include "toolkit/ProgressBar.h"

using brisel::ui::orvo::OrvoActionButton;

namespace
{

// The default of 2 allows for rounding in blends; hasPixelOf passes 10 to allow for the softened
// edges of letters.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** True when some mostly covered pixel in the area has (about) the colour's red, green and blue:
    how text shows up in a probe. */
bool hasPixelOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // Glyph edges are blended with the transparent ground, so thinly covered pixels are
            // skipped and the candidate takes over the target's alpha, leaving red, green and blue
            // to decide. The limit of 128 still admits the disabled check box, which is drawn at
            // alpha 153.
            auto c = image.getPixelAt (x, y);

            if (c.getAlpha() >= 128 && near (c.withAlpha (colour.getAlpha()), colour, 10))
                return true;
        }

    return false;
}

// The image takes its size from the button, so setBounds has to come first. The two flags stand in
// for the mouse and leave the button's own state as it was.
template <typename ButtonType>
juce::Image paintButton (ButtonType& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, highlighted, down);
    return image;
}

// The image can be larger than the area, which lets a test see whether anything is drawn outside
// it.
juce::Image paintBar (juce::Rectangle<int> area, float fraction, int width = 200, int height = 20)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    brisel::orvolite::ui::paintProgressBar (g, area, fraction);
    return image;
}

/** The label as it should look: the same text drawn alone in the same place. */
juce::Image paintLabel (const juce::String& text, juce::Rectangle<int> labelArea, int width = 200, int height = 20)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // Colour, font, spacing and alignment must stay in step with the label drawn by
    // paintProgressBar, because the comparison in sameArea is exact.
    g.setColour (juce::Colour (0xffbbbbbb));
    g.setFont (brisel::ui::regularFont (11.0f, 0.0f));
    g.drawText (text, labelArea, juce::Justification::centredRight, false);
    return image;
}

// No tolerance here: both images come from the same renderer with the same text in the same place,
// so any difference is a real one.
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** Runs the check box's animation to its end (a toggle animates from the old state). */
void settle (brisel::ui::BriselCheckbox& box, brisel::orvolite::platform::ManualClock& clock)
{
    // The limit of 1000 keeps an animation that never ends from hanging the run. 17 ms is about
    // one frame at 60 Hz, and the clock must move before the callback or no time has passed for it
    // to act on.
    for (int i = 0; i < 1000 && box.isAnimating(); ++i)
    {
        clock.advance (17);
        box.timerCallback();
    }
}

// Written out again as literals, not read from the toolkit, so an accidental change of a palette
// value shows up as a failure.
constexpr juce::uint32 transparent = 0, white = 0xffffffff, ink = 0xff131417, cyan = 0xff81e3ff, red = 0xffff5252,
                       control = 0xff26282e, outline = 0xff2e3138, text = 0xffe8e9ec, disabledText = 0xff6e737c;

} // namespace

TEST (ActionButton, everyStyleAtRestHotAndDisabled)
{
    // A separate enum, because disabled isn't a paint flag: check sets it on the button and maps
    // only highlighted and down to arguments.
    enum State { rest, highlighted, down, disabled };

    // Probes on a 120 x 32 button: (3, 16) inside, (0, 16) the edge; text somewhere in the middle.
    const struct { int style; State state; juce::uint32 inside, edge, textColour; } table[] =
    {
        { OrvoActionButton::Primary,   rest,        white,       white,   ink },
        { OrvoActionButton::Primary,   highlighted, cyan,        cyan,    ink },
        { OrvoActionButton::Primary,   down,        cyan,        cyan,    ink },
        { OrvoActionButton::Secondary, rest,        transparent, outline, white },
        { OrvoActionButton::Secondary, highlighted, white,       outline, ink },
        { OrvoActionButton::Accent,    rest,        transparent, cyan,    cyan },
        { OrvoActionButton::Accent,    highlighted, cyan,        cyan,    ink },
        { OrvoActionButton::Danger,    rest,        transparent, red,     red },
        { OrvoActionButton::Danger,    down,        red,         red,     white },
        { OrvoActionButton::Neutral,   rest,        control,     outline, text },
        { OrvoActionButton::Neutral,   highlighted, juce::Colour (control).brighter (0.12f).getARGB(), outline, text },
    };

    // Builds a new button for each row, so no state carries over from one case to the next.
    auto check = [] (int style, State state, juce::uint32 inside, juce::uint32 edge, juce::uint32 textColour)
    {
        OrvoActionButton button ("INSTALL");
        button.style = style;
        button.setBounds (0, 0, 120, 32);
        button.setEnabled (state != disabled);

        // A disabled button is painted with highlighted set to true, which proves that being
        // disabled overrides the hover look.
        auto image = paintButton (button, state == highlighted || state == disabled, state == down);
        const auto where = "style " + juce::String (style) + " state " + juce::String ((int) state);

        EXPECT_EQ (image.getPixelAt (3, 16).getARGB(), inside) << where;
        EXPECT_EQ (image.getPixelAt (0, 16).getARGB(), edge) << where;
        // The bottom right corner pixel has the full edge colour, so the outline is square and
        // reaches the last row and column.
        EXPECT_EQ (image.getPixelAt (119, 31).getARGB(), edge) << where;
        EXPECT_TRUE (hasPixelOf (image, { 20, 4, 80, 24 }, juce::Colour (textColour))) << where << " text";
    };

    for (auto& row : table)
        check (row.style, row.state, row.inside, row.edge, row.textColour);

    // Disabled, even while highlighted: grey fill, grey text, no outline, whatever the style.
    for (int style = 0; style <= 4; ++style)
        check (style, disabled, control, control, disabledText);
}

TEST (ActionButton, aStyleChangeShowsAtTheNextPaint)
{
    OrvoActionButton button ("REMOVE");
    button.setBounds (0, 0, 80, 30);
    EXPECT_EQ (button.getName(), "REMOVE");
    EXPECT_EQ (button.getButtonText(), "REMOVE");
    // No style has been set yet, so the white inside shows that a new button starts out as
    // Primary.
    EXPECT_EQ (paintButton (button, false, false).getPixelAt (3, 15), juce::Colour (white));

    button.style = OrvoActionButton::Danger;
    // Only the field was assigned, with no other call in between, so painting must read the style
    // afresh each time. The probe is on the edge because Danger at rest is transparent inside.
    EXPECT_EQ (paintButton (button, false, false).getPixelAt (0, 15), juce::Colour (red));

    button.style = 17;   // out of range: painted, not read past the table
    paintButton (button, true, false);
}

TEST (ProgressBar, trackFillAndLabel)
{
    const juce::Rectangle<int> area (0, 0, 200, 20);
    const juce::Rectangle<int> labelArea (162, 0, 38, 20);   // 200 - 38
    const juce::Colour track (0xff26282e), fill (0xff81e3ff);
    // The bar is 2 px high and centred in 20, so it starts at (20 - 2) / 2 = 9. The label takes 38
    // px on the right and an 8 px gap precedes it: 200 - 38 - 8 = 154.
    constexpr int barY = 9, trackWidth = 154;                // 162 - 8

    // Half of 154 is 77, and 1.7 is limited to the full track. A negative fraction means unknown
    // progress and shows dots, unlike 0, which shows a percentage. NaN has its own row because
    // every ordered comparison with it is false, so a test for below zero alone would let it
    // through.
    const struct { float fraction; int filled; const char* label; } cases[] =
    {
        { -1.0f, 0, "..." },
        { 0.0f, 0, "0%" },
        { 0.5f, 77, "50%" },
        { 1.7f, trackWidth, "100%" },
        { std::numeric_limits<float>::quiet_NaN(), 0, "..." },
    };

    for (auto& c : cases)
    {
        auto image = paintBar (area, c.fraction);
        const auto where = juce::String (c.fraction);

        // Each pixel of both rows must be exactly fill or track, so the fill ends on a whole pixel
        // with no blended one at the border.
        for (int x = 0; x < trackWidth; ++x)
            for (int y : { barY, barY + 1 })
                ASSERT_EQ (image.getPixelAt (x, y), x < c.filled ? fill : track) << where << " at x " << x;

        EXPECT_EQ (image.getPixelAt (0, barY - 1).getAlpha(), 0) << where << " 2 px high";
        EXPECT_EQ (image.getPixelAt (0, barY + 2).getAlpha(), 0) << where;
        // x = 157 lies within the gap, which runs from 154 to 161.
        EXPECT_EQ (image.getPixelAt (trackWidth + 3, barY).getAlpha(), 0) << where << " gap before the label";
        EXPECT_TRUE (sameArea (image, paintLabel (c.label, labelArea), labelArea)) << where << " label " << c.label;
        EXPECT_FALSE (paintLabel (c.label, labelArea).isNull());
    }
}

TEST (ProgressBar, aNarrowAreaIsAllLabel)
{
    // 30 px is less than the 38 px reserved for the label, so no track is drawn and the text gets
    // the entire area.
    const juce::Rectangle<int> area (0, 0, 30, 20);
    auto image = paintBar (area, 0.5f, 30, 20);

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
        {
            auto c = image.getPixelAt (x, y);
            ASSERT_FALSE (c == juce::Colour (0xff26282e) || c == juce::Colour (0xff81e3ff)) << x << "," << y;
        }

    EXPECT_TRUE (sameArea (image, paintLabel ("50%", area, 30, 20), area));

    // An area offset in its image draws inside the area only.
    auto offset = paintBar ({ 20, 10, 100, 20 }, 1.0f, 140, 40);
    // The bar's row is the area's top plus 9, here 10 + 9 = 19. x = 20 is the first filled pixel
    // and x = 19 is already outside.
    EXPECT_EQ (offset.getPixelAt (20, 19), juce::Colour (0xff81e3ff));
    EXPECT_EQ (offset.getPixelAt (19, 19).getAlpha(), 0);
}

TEST (Checkbox, boxSizeFollowsTheHeight)
{
    brisel::orvolite::ui::OrvoLookAndFeel look;
    brisel::orvolite::platform::ManualClock clock;

    // One height with room to spare, one that fits exactly and one that is too small: the box
    // becomes 14, 14 and 8 px.
    for (int height : { 30, 14, 8 })
    {
        brisel::ui::BriselCheckbox box ({}, clock);
        box.setLookAndFeel (&look);
        box.setBounds (0, 0, 60, height);
        auto image = paintButton (box, false, false);

        // A 13 px box (14 less its half-pixel edges) when there is room, else the height; centred.
        const int size = juce::jmin (14, height);
        const int middle = height / 2;
        EXPECT_EQ (image.getPixelAt (size / 2, middle), look.getPalette().control) << height;
        EXPECT_EQ (image.getPixelAt (size + 1, middle).getAlpha(), 0) << height << " right of the box";
        EXPECT_NE (image.getPixelAt (size - 1, middle).getAlpha(), 0) << height << " the box's right edge";

        // Only the tallest case has a row to probe: 15 - 7 - 1 = 7. Heights 14 and 8 both give -1,
        // as the box touches the top there.
        const int above = middle - size / 2 - 1;
        if (above >= 0)
        {
            EXPECT_EQ (image.getPixelAt (size / 2, above).getAlpha(), 0) << height << " above the box";
        }

        // The box drops the look before its own scope ends; the look itself is shared by all three
        // rounds.
        box.setLookAndFeel (nullptr);
    }
}

TEST (Checkbox, colours)
{
    brisel::orvolite::ui::OrvoLookAndFeel look;
    brisel::orvolite::platform::ManualClock clock;
    brisel::ui::BriselCheckbox box ("NEWSLETTER", clock);
    box.setLookAndFeel (&look);
    box.setBounds (0, 0, 160, 30);

    // On: accent fill away from the tick, dark tick through the middle, text in the light colour.
    box.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (box.isAnimating()) << "a toggle animates";
    // Without this the box would be painted part of the way between its two states, and the exact
    // colour below would not match.
    settle (box, clock);
    auto on = paintButton (box, false, false);
    // The box covers x 0 to 14 and, centred in 30, y 8 to 22. (2, 19) is its lower left part,
    // which the tick doesn't reach, and the text is searched for from x = 22 on, clear of the box.
    EXPECT_EQ (on.getPixelAt (2, 19), look.getAccentColour());
    EXPECT_TRUE (hasPixelOf (on, { 3, 12, 9, 9 }, juce::Colour (0xff17181b)));
    EXPECT_TRUE (hasPixelOf (on, { 22, 0, 138, 30 }, look.getPalette().text));

    // Off and hovered: the fill moves 13 luma levels from control toward lighter.
    box.setToggleState (false, juce::dontSendNotification);
    settle (box, clock);
    auto hovered = paintButton (box, true, false);
    // The full hover shift comes from the highlighted flag passed to paintButton; the box's own
    // state was not set to hovered. The expected colour is computed with the toolkit's helper, so
    // it follows the palette.
    EXPECT_EQ (hovered.getPixelAt (6, 15), brisel::ui::shiftAlongPalette (look.getPalette(), look.getPalette().control, 1.0f));
    EXPECT_TRUE (hasPixelOf (hovered, { 22, 0, 138, 30 }, look.getPalette().mutedText));

    // Disabled: alpha 0.6, disabled text, no hover.
    box.setEnabled (false);
    settle (box, clock);
    auto disabled = paintButton (box, true, false);
    // 0.6 of 255 is 153. The next check forces the alpha to 255 and allows 2 levels, so a leftover
    // hover shift, which is far larger, would fail.
    EXPECT_NEAR (disabled.getPixelAt (6, 15).getAlpha(), 153, 2);
    EXPECT_TRUE (near (disabled.getPixelAt (6, 15).withAlpha ((juce::uint8) 255), look.getPalette().control));
    EXPECT_TRUE (hasPixelOf (disabled, { 22, 0, 138, 30 }, look.getPalette().disabledText));

    // Without the toolkit's look: the default accent.
    box.setLookAndFeel (nullptr);
    box.setEnabled (true);
    box.setToggleState (true, juce::dontSendNotification);
    settle (box, clock);
    EXPECT_EQ (paintButton (box, false, false).getPixelAt (2, 19), juce::Colour (brisel::ui::BriselLookAndFeel::defaultAccent));
}

TEST (Checkbox, aQuickPressKeepsAnimatingUntilItSettlesThenStops)
{
    brisel::orvolite::platform::ManualClock clock;
    brisel::ui::BriselCheckbox box ("", clock);
    box.setBounds (0, 0, 20, 20);
    EXPECT_FALSE (box.isAnimating());

    // A press implies the pointer is over the box, so both targets go to 1 at once. The targets
    // change immediately, and the current values follow with each tick.
    box.setState (juce::Button::buttonDown);
    EXPECT_TRUE (box.isAnimating());
    EXPECT_EQ (box.pressTarget, 1.0f);
    EXPECT_EQ (box.hoverTarget, 1.0f);

    clock.advance (17);
    box.timerCallback();
    EXPECT_GT (box.pressCurrent, 0.0f);

    // The release turns both targets back to 0 while the current values are still above it, so the
    // timer must keep running for the way back.
    box.setState (juce::Button::buttonNormal);   // released before the animation got anywhere
    EXPECT_TRUE (box.isAnimating());

    int ticks = 0;
    // Bounded for the same reason as in settle, with the ticks counted to show that the values
    // don't simply jump to the end.
    while (box.isAnimating() && ticks < 1000)
    {
        clock.advance (17);
        box.timerCallback();
        ++ticks;
    }

    EXPECT_FALSE (box.isAnimating());
    EXPECT_GT (ticks, 5) << "eases out over several frames";
    // Exact equality is intended: easing that only approaches its target would leave a small
    // remainder, so the value has to land on 0 before the animation stops.
    EXPECT_EQ (box.pressCurrent, 0.0f);
    EXPECT_EQ (box.hoverCurrent, 0.0f);
    EXPECT_EQ (box.toggleCurrent, 0.0f);
}

TEST (Checkbox, aLateTickCatchesUpTheFramesThatPassed)
{
    // Separate clocks let the two boxes see the same 170 ms in different portions: ten steps of
    // 17, or a single one.
    brisel::orvolite::platform::ManualClock clockA, clockB;
    brisel::ui::BriselCheckbox everyFrame ("", clockA), late ("", clockB);

    everyFrame.setState (juce::Button::buttonOver);
    late.setState (juce::Button::buttonOver);

    for (int i = 0; i < 10; ++i)
    {
        clockA.advance (17);
        everyFrame.timerCallback();
    }

    clockB.advance (170);
    late.timerCallback();

    // A late callback must make up for the frames it missed, otherwise a busy message thread would
    // slow the animation down.
    EXPECT_FLOAT_EQ (late.hoverCurrent, everyFrame.hoverCurrent);
    EXPECT_GT (late.hoverCurrent, 0.9f);
}

TEST (TextButtons, linkAndMutedColoursAndUnderline)
{
    brisel::ui::orvo::OrvoLinkButton link ("TERMS");
    link.setBounds (0, 0, 120, 20);
    EXPECT_TRUE (hasPixelOf (paintButton (link, false, false), { 0, 0, 120, 20 }, juce::Colour (cyan)));
    EXPECT_TRUE (hasPixelOf (paintButton (link, true, false), { 0, 0, 120, 20 }, juce::Colour (white)));
    link.setEnabled (false);
    // Highlighted is still passed as true, so the disabled colour has to win over the hover
    // colour.
    EXPECT_TRUE (hasPixelOf (paintButton (link, true, false), { 0, 0, 120, 20 }, juce::Colour (disabledText)));

    const auto font = brisel::ui::regularFont (11.0f, 0.8f);
    const int length = juce::roundToInt (brisel::ui::textWidth (font, "RESEND"));
    // The underline sits half a font height below the middle of the 20 px button, just under the
    // letters. RESEND has no descenders that could cross this row and disturb the probes.
    const int lineY = 10 + juce::roundToInt (font.getHeight() / 2.0f);

    // The left end of the text in a 200 px button for each alignment. The underline must start
    // there and run exactly as long as the text.
    const struct { int justification; int left; } placements[] =
    {
        { juce::Justification::centredLeft,  0 },
        { juce::Justification::centredRight, 200 - length },
        { juce::Justification::centred,      100 - length / 2 },
    };

    for (auto& p : placements)
    {
        brisel::ui::orvo::OrvoMutedTextButton muted ("RESEND");
        muted.justification = p.justification;
        // Magenta occurs in no other expectation here, so finding it proves that the hover colour
        // is read from this field.
        muted.hotColour = juce::Colour (0xffff00ff);
        muted.setBounds (0, 0, 200, 20);

        auto rest = paintButton (muted, false, false);
        // First and last pixel of the line are set and the second one past its end is clear, so
        // its length is right to within a pixel; the row beneath is clear as well, so it is 1 px
        // thick.
        EXPECT_EQ (rest.getPixelAt (p.left, lineY), juce::Colour (0xff9da1a9)) << p.justification;
        EXPECT_EQ (rest.getPixelAt (p.left + length - 1, lineY), juce::Colour (0xff9da1a9)) << p.justification;
        EXPECT_EQ (rest.getPixelAt (p.left + length + 1, lineY).getAlpha(), 0) << p.justification;
        EXPECT_EQ (rest.getPixelAt (p.left, lineY + 1).getAlpha(), 0) << p.justification << " 1 px";

        EXPECT_EQ (paintButton (muted, true, false).getPixelAt (p.left, lineY), juce::Colour (0xffff00ff));
        muted.setEnabled (false);
        EXPECT_EQ (paintButton (muted, true, false).getPixelAt (p.left, lineY), juce::Colour (disabledText));

        // The text is still drawn, but its row for the line must now be empty.
        muted.underline = false;
        EXPECT_EQ (paintButton (muted, false, false).getPixelAt (p.left + 1, lineY).getAlpha(), 0);
    }
}

TEST (BuildNumber, fourthFieldWhenAllDigits)
{
    // Fields are split at each dot and empty ones count, so "1..3.7" has 7 as its fourth. Space
    // around the text or the field is ignored and a fifth field has no effect. Anything but digits
    // gives 0, including a minus sign, and so does a missing or empty field. "007" is read as
    // decimal 7, and 99999999999 gives 0 because it exceeds the largest int, 2147483647.
    const struct { const char* version; int expected; } table[] =
    {
        { "0.13.23.31", 31 },
        { "  0.13.23.31\n", 31 },
        { "0.13.23", 0 },
        { "0.13.23.3a", 0 },
        { "0.13.23.-3", 0 },
        { "0.13.23. 31 ", 31 },
        { "1.2.3.4.5", 4 },
        { "1.2.3.", 0 },
        { "1..3.7", 7 },
        { "...9", 9 },
        { "1.2.3.007", 7 },
        { "1.2.3.99999999999", 0 },
        { "", 0 },
    };

    for (auto& row : table)
        EXPECT_EQ (brisel::orvolite::buildNumberOf (row.version), row.expected) << row.version;
}
