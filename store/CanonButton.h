#pragma once

#include "store/Tween.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::face
{

/** The face kit's action button: filled primary, outlined secondary, danger or accent, with a hover
    fade on a 60 Hz timer that runs only while the fade moves. The text is the component name and the
    button text; setButtonText changes it later. Message thread. */
class CanonButton : public juce::Button,
                    private juce::Timer
{
public:
    enum Kind
    {
        primary = 0,
        secondary = 1,
        danger = 2,
        accent = 3
    };

    CanonButton (int kind, const juce::String& text);

    /** The text width in monoFont (11, 1.54), rounded, plus 44. */
    int getIdealWidth() const;

    int kind;
    Tween hover;
    juce::uint32 lastTickMs = 0;

    /** True while the hover fade's timer runs. */
    bool isAnimating() const { return isTimerRunning(); }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CanonButton)
};

/** Advances a tween by the clock's milliseconds since lastTick (at least 1) and moves lastTick on;
    false once the tween has arrived. The tick of every face widget's 60 Hz timer. */
bool advanceTween (Tween& tween, juce::uint32& lastTick);

/** Starts a widget's 60 Hz timer for a tween that moves (recording the clock in lastTick); nothing
    when the tween is already at its target or the timer runs. */
void startTweenTimer (juce::Timer& timer, const Tween& tween, juce::uint32& lastTick);

} // namespace brisel::orvolite::face
