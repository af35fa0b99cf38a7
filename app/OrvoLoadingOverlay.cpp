/*
 * Covers the view with a pulsing mark and a progress line until the library is ready or a time
 * limit passes, then fades out. show stores the caller's callbacks and starts a timer; each tick
 * polls them, updates progress and fade, and repaints from that state.
 */
#include "OrvoLoadingOverlay.h"

#include "toolkit/BrandMark.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    static constexpr int frameHz = 60;
    static constexpr float easing = 0.12f;          // share of the remaining way taken per frame
    static constexpr double pulsePeriodSeconds = 1.6;
    static constexpr float trackWidth = 168.0f;
}

OrvoLoadingOverlay::OrvoLoadingOverlay (platform::Clock& clockToUse)
    : clock (clockToUse),
      counterBase (clockToUse.millisecondCounter())
{
    setOpaque (false);
    // Clicks are taken here so that nothing underneath reacts while the overlay is visible.
    setInterceptsMouseClicks (true, true);
    setVisible (false);
    setAlpha (1.0f);
}

OrvoLoadingOverlay::~OrvoLoadingOverlay()
{
    stopTimer();
}

// Milliseconds since construction plus 1. With a base of 4294967290 and a counter wrapped to 10,
// the unsigned difference is 16 and the result 17.
double OrvoLoadingOverlay::now() const
{
    // Differences of the wrapping counter stay right; 0 is kept for "not fading".
    return 1.0 + (double) (juce::uint32) (clock.millisecondCounter() - counterBase);
}

void OrvoLoadingOverlay::show (std::function<bool()> readyCheck, std::function<float()> progressRead, bool reduced)
{
    isReady = std::move (readyCheck);
    progress = std::move (progressRead);
    reducedMotion = reduced;

    if (isReady != nullptr && isReady())
    {
        juce::Logger::writeToLog ("[Loading] not shown: the library was already there");
        return;
    }

    // Clears what an earlier run left behind, such as the zero alpha at the end of a fade.
    shownAt = now();
    fadeStartedAt = 0.0;
    elapsedAtFade = 0.0;
    shownProgress = 0.0f;
    setAlpha (1.0f);
    setVisible (true);
    toFront (false);
    juce::Logger::writeToLog ("[Loading] shown");
    startTimerHz (frameHz);
}

void OrvoLoadingOverlay::dismiss()
{
    stopTimer();
    fadeStartedAt = 0.0;
    setVisible (false);
    setAlpha (1.0f);
}

void OrvoLoadingOverlay::timerCallback()
{
    const auto t = now();
    const bool ready = isReady != nullptr && isReady();
    // Reported progress of 0, 0.5 and 1 maps to 0.08, 0.5 and 0.92; the last stretch is kept for
    // ready.
    const float target = ready ? 1.0f : juce::jlimit (0.0f, 1.0f, progress != nullptr ? progress() : 0.0f) * 0.84f + 0.08f;
    const bool gaveUp = t - shownAt > giveUpMs;

    // Towards a target of 0.5 the line goes from 0 to 0.06, then 0.1128; reduced motion jumps
    // straight there.
    shownProgress += (target - shownProgress) * (reducedMotion ? 1.0f : easing);

    // The second test starts the fade only once, and nothing later in the run cancels it.
    if ((ready || gaveUp) && fadeStartedAt <= 0.0)
    {
        fadeStartedAt = t;
        elapsedAtFade = t - shownAt;
        juce::Logger::writeToLog ("[Loading] " + juce::String (ready ? "library ready" : "gave up") + " after "
                                  + juce::String ((juce::int64) elapsedAtFade) + " ms -> fade 200 ms");
    }

    if (fadeStartedAt > 0.0)
    {
        const auto f = juce::jlimit (0.0, 1.0, (t - fadeStartedAt) / fadeMs);
        // Eases at both ends: at a quarter of the fade alpha is still about 0.84, at half it is
        // 0.5.
        setAlpha ((float) (1.0 - f * f * (3.0 - 2.0 * f)));

        if (f >= 1.0)
        {
            stopTimer();
            setVisible (false);
            return;
        }
    }

    repaint();
}

void OrvoLoadingOverlay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();

    g.fillAll (juce::Colour (0xff0e0f11));

    const auto seconds = (now() - shownAt) / 1000.0;
    // Swings between 1.0 and 0.6, starting at full strength and reaching the low point after 0.8
    // s.
    const auto pulse = reducedMotion ? 1.0f
                                     : (float) (0.8 + 0.2 * std::cos (juce::MathConstants<double>::twoPi * seconds / pulsePeriodSeconds));

    // The caption and the line are placed from this same top edge, cy - 52, so a shift must be
    // made in all three.
    const juce::Rectangle<float> markBox (cx - 35.2f, cy - 52.0f, 70.4f, 44.0f);
    const auto& mark = theme::markPath();
    g.setColour (juce::Colours::white.withAlpha (pulse));
    g.fillPath (mark, mark.getTransformToScaleToFit (markBox, true));

    g.setColour (juce::Colours::white.withAlpha (0.72f));
    g.setFont (brisel::ui::monoFont (11.0f, 2.2f));
    g.drawText ("LOADING LIBRARY", juce::Rectangle<float> (0.0f, cy - 52.0f + 70.0f, bounds.getWidth(), 16.0f),
                juce::Justification::centred, false);

    const juce::Rectangle<float> track (cx - trackWidth / 2.0f, cy - 52.0f + 101.5f, trackWidth, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillRect (track);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillRect (track.withWidth (trackWidth * juce::jlimit (0.0f, 1.0f, shownProgress)));
}

} // namespace brisel::orvolite::ui
