/*
 * Checks the intro animation on two levels. The IntroFrames tests call the static curve and frame
 * functions with chosen times, so they need no clock or component. The IntroTest fixture plays a
 * real overlay on a manual clock: play() starts it, each displayFrame() reads the time and passes
 * reveal, offset and mark state to the sink, and the closing log line sums up the frame timing.
 * Since time moves only when a test advances the clock, frame counts and durations come out exact.
 */
#include "app/IntroOverlay.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;
using ui::OrvoIntroOverlay;

namespace
{
    // Records what the overlay tells the card, in order, so tests can look at the first, the last
    // and the neighbouring calls.
    struct Sink
    {
        struct Call { double reveal; float offset; bool hideMark; };
        std::vector<Call> calls;
        std::function<void (double, float, bool)> function()
        {
            // The callback keeps a pointer to this Sink, so the Sink must stay in place for as
            // long as the overlay may call it.
            return [this] (double r, float o, bool h) { calls.push_back ({ r, o, h }); };
        }
    };

    struct IntroTest : ::testing::Test
    {
        IntroTest() { overlay.setSize (760, 584); overlay.onFinished = [this] { ++finishedCalls; }; }

        void playOnCard (int reduced = 0)
        {
            // The fixed rectangle stands for the card's mark, the place where the flight lands.
            overlay.play (true, reduced, [] { return juce::Rectangle<int> (160, 70, 22, 22); }, sink.function());
        }

        /** Display frames at 60 Hz (16.67 ms on average) until the overlay stops or the bound passes. */
        int runFrames (double untilSeconds = 10.0)
        {
            int frames = 0;
            // Three steps add up to 50 ms, which is exactly 60 frames a second in whole
            // milliseconds.
            const juce::uint32 steps[] { 17, 17, 16 };

            // The bound is compared with the time since the fixture was built, not since this
            // call: runFrames (1.0) after 100 ms plays only 900 ms more.
            while (overlay.isPlaying() && elapsed() < untilSeconds)
            {
                clock.advance (steps[frames % 3]);
                overlay.displayFrame();
                ++frames;
            }

            return frames;
        }

        double elapsed() const { return (clock.millisecondCounter() - start) / 1000.0; }

        // The clock is declared before start and overlay because both use it while being
        // constructed.
        platform::ManualClock clock;
        juce::uint32 start = clock.millisecondCounter();
        double hz = 60.0;
        // The rate is read through a callback, so a test can change hz before play() and the
        // overlay will see the new value.
        OrvoIntroOverlay overlay { clock, [this] { return hz; } };
        Sink sink;
        int finishedCalls = 0;
        LogCapture log;
    };
} // namespace

TEST (IntroFrames, EasingCurvesMeetTheirEnds)
{
    for (const double k : { 0.15, 0.3, 0.0, 0.7 })
    {
        EXPECT_NEAR (OrvoIntroOverlay::ramp (0.0, k), 0.0, 1e-9);
        EXPECT_NEAR (OrvoIntroOverlay::ramp (1.0, k), 1.0, 1e-9);
        // Whatever the value of k, the curve passes through its middle at half time.
        EXPECT_NEAR (OrvoIntroOverlay::ramp (0.5, k), 0.5, 1e-9);   // symmetric
    }

    // Times before the start are clamped to 0 rather than run backwards.
    EXPECT_NEAR (OrvoIntroOverlay::ramp (-3.0, 0.3), 0.0, 1e-9);
    EXPECT_NEAR (OrvoIntroOverlay::smooth (0.5), 0.5, 1e-9);
    // Worked by hand: 1 - 0.5^3 = 0.875. For inOutCubic, 4 * 0.25^3 = 0.0625, and 0.75 mirrors it
    // as 1 - 0.0625 = 0.9375.
    EXPECT_NEAR (OrvoIntroOverlay::outCubic (0.5), 0.875, 1e-9);
    EXPECT_NEAR (OrvoIntroOverlay::inOutCubic (0.25), 0.0625, 1e-9);
    EXPECT_NEAR (OrvoIntroOverlay::inOutCubic (0.75), 0.9375, 1e-9);
}

TEST (IntroFrames, FullMotionDrawsFillsCaptionsAndFlies)
{
    // The arguments are the time, whether the mark lands on a card, reduced motion, and the skip
    // time, where -1 means not skipped.
    auto at = [] (double t) { return OrvoIntroOverlay::frameStateAt (t, true, false, -1.0); };

    EXPECT_EQ (at (0.1).outline, 0.0);
    EXPECT_EQ (at (0.1).outlineOpacity, 0.0);
    EXPECT_GT (at (1.0).outline, 0.3);
    EXPECT_EQ (at (1.0).outlineOpacity, 1.0);
    // The phases follow one another: the outline is complete by 1.75 s, the fill by 2.4 s as the
    // outline fades away, the label by 3.0 s, and only then does the flight begin.
    EXPECT_NEAR (at (1.75).outline, 1.0, 1e-9);
    EXPECT_NEAR (at (2.4).fill, 1.0, 1e-9);
    EXPECT_NEAR (at (2.4).outlineOpacity, 0.0, 1e-9);
    EXPECT_EQ (at (2.3).label, 0.0);
    EXPECT_NEAR (at (3.0).label, 1.0, 1e-9);
    EXPECT_EQ (at (3.0).flight, 0.0);
    EXPECT_EQ (at (3.0).cardOffset, 18.0f);
    EXPECT_GT (at (3.5).flight, 0.0);
    // During the flight the card appears at the same pace as the mark travels, and the veil thins
    // out by the same amount.
    EXPECT_NEAR (at (3.5).reveal, at (3.5).flight, 1e-9);
    EXPECT_NEAR (at (3.5).veil, 1.0 - at (3.5).flight, 1e-9);
    EXPECT_EQ (at (3.5).markOpacity, 1.0);
    EXPECT_FALSE (at (3.87).finished);
    EXPECT_TRUE (at (3.88).finished);
    EXPECT_NEAR (at (3.88).cardOffset, 0.0, 1e-6);

    // With no card to land on, the veil simply fades: nothing is revealed or flown, and the end
    // comes at 3.58 s instead of 3.88 s.
    const auto fading = OrvoIntroOverlay::frameStateAt (3.4, false, false, -1.0);
    EXPECT_EQ (fading.reveal, 0.0);
    EXPECT_EQ (fading.flight, 0.0);
    EXPECT_LT (fading.veil, 1.0);
    EXPECT_TRUE (OrvoIntroOverlay::frameStateAt (3.58, false, false, -1.0).finished);
}

TEST (IntroFrames, ReducedMotionShowsTheMarkWithoutOutlineAndFadesInsteadOfFlying)
{
    for (double t = 0.0; t < 3.9; t += 0.05)
    {
        const auto s = OrvoIntroOverlay::frameStateAt (t, true, true, -1.0);
        ASSERT_EQ (s.outlineOpacity, 0.0) << t;
        ASSERT_EQ (s.flight, 0.0) << t;
        ASSERT_EQ (s.cardOffset, 0.0f) << t;
        // The mark and the card cross-fade in place here, so the two opacities add up to 1 at each
        // sampled time.
        ASSERT_NEAR (s.markOpacity, 1.0 - s.reveal, 1e-9) << t;
    }

    EXPECT_LT (OrvoIntroOverlay::frameStateAt (2.3, true, true, -1.0).fill, 1.0);
    EXPECT_NEAR (OrvoIntroOverlay::frameStateAt (2.4, true, true, -1.0).fill, 1.0, 1e-9);
    EXPECT_GT (OrvoIntroOverlay::frameStateAt (3.6, true, true, -1.0).reveal, 0.3);
}

TEST (IntroFrames, SkippingDuringTheFlightKeepsItAndCompletesTheReveal)
{
    const double skipAt = 3.5;
    const auto before = OrvoIntroOverlay::frameStateAt (skipAt, true, false, -1.0);

    for (const double later : { 0.0, 0.05, 0.1, 0.2 })
    {
        const auto s = OrvoIntroOverlay::frameStateAt (skipAt + later, true, false, skipAt);
        // A skip freezes the flight where it was, so the mark does not jump, while the rest is
        // completed within 0.15 s.
        EXPECT_NEAR (s.flight, before.flight, 1e-9) << later;
        // At 0.05 s after the skip a is 1/3, so the reveal has covered a third of what was left
        // and the veil is at 2/3.
        const double a = juce::jmin (1.0, later / 0.15);
        EXPECT_NEAR (s.reveal, before.reveal + (1.0 - before.reveal) * a, 1e-9) << later;
        EXPECT_NEAR (s.veil, 1.0 - a, 1e-9) << later;
        EXPECT_EQ (s.finished, later > 0.15) << later;
    }
}

TEST (IntroFrames, PartialOutlineCutsByLengthIncludingClosingSegments)
{
    juce::Path square;                       // 4 sides of 10 (the last is the closing one): 40
    square.startNewSubPath (0, 0);
    square.lineTo (10, 0);
    square.lineTo (10, 10);
    square.lineTo (0, 10);
    square.closeSubPath();
    juce::Path bar;                          // out 10 and closed back 10: 20 more, 60 in all
    bar.startNewSubPath (20, 0);
    bar.lineTo (30, 0);
    // The bar is never closed explicitly, yet its way back counts as length too, which makes the
    // total 60.
    square.addPath (bar);

    struct Case { double fraction; juce::Point<float> end; };
    // Each fraction is taken of 60: 0.625 gives 37.5, which is 7.5 along the closing side that
    // starts at 30, hence (0, 2.5). Likewise 11/12 gives 55, half way back along the bar.
    // Fractions above 1 end at the full length.
    const Case cases[] {
        { 1.0 / 12.0, { 5, 0 } },
        { 0.25, { 10, 5 } },
        { 0.625, { 0, 2.5f } },               // part way along the closing segment
        { 2.0 / 3.0, { 0, 0 } },              // the first sub-path done, back at its start
        { 0.75, { 25, 0 } },
        { 11.0 / 12.0, { 25, 0 } },           // on the way back along the bar
        { 2.0, { 20, 0 } },                   // everything
    };

    for (const auto& c : cases)
    {
        const auto partial = OrvoIntroOverlay::partialOutline (square, c.fraction);
        EXPECT_LT (partial.getCurrentPosition().getDistanceFrom (c.end), 1e-3f) << c.fraction;
    }

    EXPECT_TRUE (OrvoIntroOverlay::partialOutline (square, 0.0).isEmpty());
    EXPECT_TRUE (OrvoIntroOverlay::partialOutline (square, -1.0).isEmpty());
}

TEST_F (IntroTest, AFullIntroOnA60HzDisplayReportsItsFrames)
{
    playOnCard();
    EXPECT_TRUE (overlay.isPlaying());
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (log.contains ("[Intro] begin lands=1 motion=full total=3.88s display=60Hz"));
    // play() reports a first state before any frame is shown, so the card is already hidden and
    // shifted when the intro begins.
    ASSERT_FALSE (sink.calls.empty());
    EXPECT_EQ (sink.calls.front().reveal, 0.0);
    EXPECT_EQ (sink.calls.front().offset, 18.0f);
    EXPECT_TRUE (sink.calls.front().hideMark);

    runFrames();

    EXPECT_FALSE (overlay.isPlaying());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (finishedCalls, 1);
    const auto report = log.linesStartingWith ("[Intro] frames=");
    ASSERT_EQ (report.size(), 1);

    // 231 frames take 3850 ms and two more of 17 ms reach 3884 ms, the first frame past 3.88 s,
    // which makes 233.
    for (const auto* part : { "[Intro] frames=233/234 (100%) fps=60.0 display=60Hz seconds=3.88", " longFrames=0 dropped=0 hitches25ms=0 worstFrame=17.0ms@",
                              " evaluations=0" })
        EXPECT_TRUE (report[0].contains (part)) << report[0] << "\nlacks " << part;

    // The last call must leave the card fully shown, in its place and with its own mark, since
    // nothing corrects it afterwards.
    EXPECT_EQ (sink.calls.back().reveal, 1.0);
    EXPECT_EQ (sink.calls.back().offset, 0.0f);
    EXPECT_FALSE (sink.calls.back().hideMark);

    for (size_t i = 1; i + 1 < sink.calls.size(); ++i)
        ASSERT_GE (sink.calls[i].reveal, sink.calls[i - 1].reveal) << "the reveal only grows";
}

TEST_F (IntroTest, SlowFramesAreCountedAndAnUnreadableRateMeans60Hz)
{
    // A display that reports 0 Hz is treated as 60 Hz, so the frame statistics still have a period
    // to measure against.
    hz = 0.0;
    // Without a landing place both callbacks may be empty.
    overlay.play (false, 0, {}, {});
    EXPECT_TRUE (log.contains ("[Intro] begin lands=0 motion=full total=3.58s display=60Hz"));

    clock.advance (17);
    overlay.displayFrame();
    // 50 ms spans three periods of 16.67 ms, so two frames were dropped. It ends 67 ms into the
    // intro, which the report rounds to 0.07s.
    clock.advance (50);                       // two frames missed
    overlay.displayFrame();
    runFrames();

    const auto report = log.linesStartingWith ("[Intro] frames=")[0];
    EXPECT_TRUE (report.contains (" longFrames=1 dropped=2 hitches25ms=1 worstFrame=50.0ms@0.07s")) << report;
}

TEST_F (IntroTest, EarlyInputIsIgnoredAndALaterClickEndsTheIntroSoon)
{
    playOnCard();
    clock.advance (100);
    // At 100 ms the click is too early to count as a skip.
    overlay.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &overlay, &overlay,
                         juce::Time(), {}, juce::Time(), 1, false });
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress ('a'))) << "an early key is still consumed";
    EXPECT_EQ (log.countStartingWith ("[Intro] skipped"), 0);

    runFrames (1.0);
    overlay.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &overlay, &overlay,
                         juce::Time(), {}, juce::Time(), 1, false });
    EXPECT_TRUE (log.contains ("[Intro] skipped by input: click"));
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (log.countStartingWith ("[Intro] skipped"), 1) << "a second skip is ignored";

    const double skippedAt = elapsed();
    runFrames();
    EXPECT_FALSE (overlay.isPlaying());
    // The end falls on the first frame after the 0.15 s fade, so the margin allows for about one
    // frame.
    EXPECT_NEAR (elapsed(), skippedAt + 0.15, 0.02);
    EXPECT_EQ (sink.calls.back().reveal, 1.0);
    EXPECT_EQ (finishedCalls, 1);
}

TEST_F (IntroTest, KeysWithCtrlOrAltAndKeysAfterTheEndPassOn)
{
    playOnCard();
    clock.advance (1000);
    // Shortcuts with Alt or Ctrl are not consumed and do not skip, so they can reach whatever else
    // handles them.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 'q')));
    EXPECT_EQ (log.countStartingWith ("[Intro] skipped"), 0);

    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (log.contains ("[Intro] skipped by input: key keyCode " + juce::String ((int) 'x')));
    runFrames();
    // Once the intro is over the overlay no longer takes keys, even the one that had skipped it.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('x')));
}

TEST_F (IntroTest, ReducedMotionKeepsTheCardMarkVisibleAndTheCardStill)
{
    playOnCard (1);
    EXPECT_TRUE (log.contains ("[Intro] begin lands=1 motion=reduced total=3.88s display=60Hz"));
    runFrames();

    ASSERT_GT (sink.calls.size(), 2u);
    // Only the opening call from play() still carries the offset of 18; the frames that follow
    // hold the card still.
    EXPECT_EQ (sink.calls.front().offset, 18.0f);

    for (size_t i = 0; i < sink.calls.size(); ++i)
    {
        ASSERT_FALSE (sink.calls[i].hideMark) << i;

        if (i > 0)
        {
            ASSERT_EQ (sink.calls[i].offset, 0.0f) << i;
        }
    }
}

TEST (IntroSettings, AnimationsOffOverride)
{
    ScopedDataFolders folders;

    struct Case { const char* value; bool reduced; };
    // Spaces around the value and its letter case are ignored, so " TRUE " counts the same as a
    // plain true.
    const Case cases[] { { "", false }, { "1", true }, { " TRUE ", true }, { "on", true }, { "0", false }, { "off", false } };

    for (const auto& c : cases)
    {
        ScopedEnv env ("ORVO_ANIMATIONS_OFF", c.value);
        EXPECT_EQ (OrvoIntroOverlay::reducedMotionPreferred(), c.reduced) << c.value;
    }
}
