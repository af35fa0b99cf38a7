#pragma once

#include "platform/Clock.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brisel::orvolite::ui
{

/** The "LOADING LIBRARY" screen over the main view after a sign-in, until the library is there or
    25 s have passed; then it fades out in 200 ms. While visible it takes every click, so the view
    below cannot be used. Its 60 Hz timer runs only while it is shown. Message thread only. */
class OrvoLoadingOverlay : public juce::Component,
                           public juce::Timer
{
public:
    /** clock gives the milliseconds the pulse, the give-up and the fade are measured in. */
    explicit OrvoLoadingOverlay (platform::Clock& clock = platform::clock());
    ~OrvoLoadingOverlay() override;

    /** Keeps the callbacks and shows the overlay, unless isReady already answers true (then it only
        logs that). isReady: the library is there; progress: 0..1 of the catalogue round. */
    void show (std::function<bool()> isReady, std::function<float()> progress, bool reducedMotion);

    /** Stops the timer and hides the overlay at once. */
    void dismiss();

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The give-up time, and how long the fade lasts. */
    static constexpr double giveUpMs = 25000.0;
    static constexpr double fadeMs = 200.0;

    float getShownProgress() const noexcept  { return shownProgress; }
    bool isFading() const noexcept           { return fadeStartedAt > 0.0; }

private:
    double now() const;

    platform::Clock& clock;
    std::function<bool()> isReady;
    std::function<float()> progress;
    bool reducedMotion = false;
    double shownAt = 0.0;
    double fadeStartedAt = 0.0;
    double elapsedAtFade = 0.0;
    float shownProgress = 0.0f;
    juce::uint32 counterBase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoLoadingOverlay)
};

} // namespace brisel::orvolite::ui
