#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "platform/Clock.h"

namespace brisel::ui
{

/** A small animated check box: the box fills with the accent and shows a tick when on, lightens on
    hover and darkens while pressed. A 60 Hz timer runs only while a value is still moving; each tick
    advances the animation by the 60 Hz frames that the clock says have passed (at least one). */
class BriselCheckbox : public juce::ToggleButton,
                       private juce::Timer
{
public:
    explicit BriselCheckbox (const juce::String& text,
                             brisel::orvolite::platform::Clock& clock = brisel::orvolite::platform::clock());
    ~BriselCheckbox() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;
    void enablementChanged() override;
    void timerCallback() override;

    /** True while the animation timer runs. */
    bool isAnimating() const noexcept  { return isTimerRunning(); }

    float boxSize = 14.0f;
    float toggleCurrent = 0.0f, toggleTarget = 0.0f;
    float hoverCurrent = 0.0f, hoverTarget = 0.0f;
    float pressCurrent = 0.0f, pressTarget = 0.0f;

private:
    void updateAnimationTargets();
    bool settled() const noexcept;

    brisel::orvolite::platform::Clock& clock;
    juce::uint32 lastTick = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BriselCheckbox)
};

} // namespace brisel::ui
