#pragma once

#include "platform/Clock.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

namespace brisel::orvolite::ui
{

/** The opening animation: on a dark layer the brand mark is outlined, filled and captioned, then it
    flies into the sign-in card's mark box while the card is revealed, or fades over the main view.
    Every frame is a pure function of the clock; a click or a key (after 0.2 s) skips it, and a
    frame-timing report is logged at the end. Message thread only. */
class OrvoIntroOverlay : public juce::Component
{
public:
    /** The animation's values at one moment. */
    struct FrameState
    {
        double outline = 0, outlineOpacity = 0, fill = 0, label = 0, labelDrop = 0, veil = 1,
               markOpacity = 1, flight = 0, reveal = 0;
        float cardOffset = 0;
        bool finished = false;
    };

    /** clock times the animation; refreshRate gives the display's rate in Hz (0 or less when it
        cannot be read); by default the primary display's from the framework's display data. */
    explicit OrvoIntroOverlay (platform::Clock& clock = platform::clock(),
                               std::function<double()> refreshRate = {});
    ~OrvoIntroOverlay() override;

    /** Called once when the animation has ended and the overlay is hidden. */
    std::function<void()> onFinished;

    /** Starts the animation. markTarget gives the card's mark box in the overlay's coordinates,
        progressSink drives the card's reveal (progress, offset, hideMark); both may be empty. */
    void play (bool withSignInCard, int reducedMotion,
               std::function<juce::Rectangle<int>()> markTarget,
               std::function<void (double, float, bool)> progressSink);

    bool isPlaying() const noexcept { return playing; }

    /** One display frame: what the vertical-blank attachment calls while playing. */
    void displayFrame();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The frame state t seconds after the start (skipAt < 0: not skipped). Pure. */
    static FrameState frameStateAt (double t, bool landsOnCard, bool reduced, double skipAt);

    /** The first fraction of the path's outline by length (closing segments included); curves count
        as straight segments to their end point. Empty for a fraction of 0 or below. Pure. */
    static juce::Path partialOutline (const juce::Path& path, double fraction);

    /** True when animations are to be kept to a minimum (the program-wide `animationsOff`). */
    static bool reducedMotionPreferred();

    // Easing curves of the animation; x is clamped to 0..1 first.
    static double ramp (double x, double k);
    static double smooth (double x);
    static double outCubic (double x);
    static double inOutCubic (double x);

    /** The total animation time in seconds: 3.88 when landing on the card, else 3.58. */
    double totalSeconds() const noexcept { return landsOnCard ? landingEnd : fadingEnd; }
    double displayRefreshHz() const noexcept { return refreshHz; }
    int framesRecorded() const noexcept { return frameTimes.size(); }

    static constexpr double landingEnd = 3.88, fadingEnd = 3.58;

private:
    double secondsSinceStart() const;
    bool skip (const juce::String& reason);
    void finish();

    platform::Clock& clock;
    std::function<double()> readRefreshRate;

    bool playing = false;
    bool landsOnCard = false;
    int reducedMotion = 0;
    std::function<juce::Rectangle<int>()> markTarget;
    std::function<void (double, float, bool)> progressSink;
    juce::uint32 startedAt = 0;        // clock milliseconds (the counter wraps; differences do not)
    double skipAt = -1;                // seconds since start; -1 = not skipped
    juce::Array<double> frameTimes;    // seconds since start of each display frame
    double refreshHz = 60;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoIntroOverlay)
};

} // namespace brisel::orvolite::ui
