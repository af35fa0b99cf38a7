/*
 * Paints a flat text button whose colours follow its kind, enabled state and hover fade, and
 * supplies the tween helpers that drive such fades. A fade begins in paintButton, which compares
 * the wanted hover value with the tween's target, retargets the tween and starts the timer. Each
 * tick then advances the tween and repaints until it arrives. Painting and ticking share hover and
 * lastTickMs without a lock, so both have to stay on one thread.
 */
#include "store/CanonButton.h"

#include "platform/Clock.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    constexpr int framesPerSecond = 60;
    constexpr int hoverMs = 150;
    constexpr float pressedAlpha = 0.7f;

    juce::Font canonFont() { return brisel::ui::monoFont (11.0f, 1.54f); }

    struct Look
    {
        juce::Colour fill, outline, text;
    };

    // hover runs from 0 to 1 and blends or fades colours in. At 0, plate.withAlpha gives a
    // transparent fill, which paintButton skips. Disabled looks ignore hover.
    Look lookFor (int kind, bool enabled, float hover)
    {
        const juce::Colour none (0x00000000);
        const juce::Colour disabledText (0xff6e737c);
        const juce::Colour line (0xff2e3138);
        const juce::Colour plate (0xff1e2024);
        const juce::Colour cyan (0xff81e3ff);
        const juce::Colour red (0xffff5252);

        switch (kind)
        {
            case CanonButton::primary:
                return enabled ? Look { juce::Colours::white.interpolatedWith (cyan, hover), none, juce::Colour (0xff131417) }
                               : Look { juce::Colour (0xff26282e), none, disabledText };
            case CanonButton::danger:
                return enabled ? Look { plate.withAlpha (hover), line.interpolatedWith (red, hover),
                                        juce::Colour (0xffe8e9ec).interpolatedWith (red, hover) }
                               : Look { none, line, disabledText };
            case CanonButton::accent:
                return enabled ? Look { none, cyan, cyan } : Look { none, line, disabledText };
            // Covers secondary and also any number outside the enum, since kind is a plain int.
            default:
                return enabled ? Look { plate.withAlpha (hover), line, juce::Colour (0xffe8e9ec) }
                               : Look { none, line, disabledText };
        }
    }
}

bool advanceTween (Tween& tween, juce::uint32& lastTick)
{
    const auto now = platform::clock().millisecondCounter();
    // The unsigned subtraction survives counter wrap-around: from 0xfffffff0 to 0x10 gives 32 ms.
    const auto elapsed = juce::jmax (1, (int) (now - lastTick));
    lastTick = now;
    return tween.advance (elapsed);
}

void startTweenTimer (juce::Timer& timer, const Tween& tween, juce::uint32& lastTick)
{
    // A running timer keeps its lastTick, so retargeting mid-fade loses no elapsed time.
    if (! tween.isMoving() || timer.isTimerRunning())
        return;

    // Without this, the first tick would count the idle time since the previous fade and jump
    // ahead.
    lastTick = platform::clock().millisecondCounter();
    timer.startTimerHz (framesPerSecond);
}

CanonButton::CanonButton (int kindToUse, const juce::String& buttonText)
    : juce::Button (buttonText), kind (kindToUse)
{
    setButtonText (buttonText);
}

int CanonButton::getIdealWidth() const
{
    return juce::roundToInt (brisel::ui::textWidth (canonFont(), getButtonText())) + 44;
}

void CanonButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto target = isEnabled() && highlighted ? 1.0f : 0.0f;

    // Compares with the target, not the current value, so repaints during a fade don't restart it.
    if (! juce::approximatelyEqual (target, hover.to))
    {
        hover.setTarget (target, hoverMs);
        startTweenTimer (*this, hover, lastTickMs);
    }

    const auto look = lookFor (kind, isEnabled(), hover.value);
    const auto bounds = getLocalBounds();

    if (! look.fill.isTransparent())
    {
        g.setColour (look.fill);
        g.fillRect (bounds);
    }

    if (! look.outline.isTransparent())
    {
        g.setColour (look.outline);
        g.drawRect (bounds, 1);
    }

    g.setColour (down ? look.text.withMultipliedAlpha (pressedAlpha) : look.text);
    g.setFont (canonFont());
    g.drawText (getButtonText(), bounds, juce::Justification::centred, false);
}

void CanonButton::timerCallback()
{
    if (! advanceTween (hover, lastTickMs))
        stopTimer();

    // Also runs on the last tick, so the final value gets painted.
    repaint();
}

} // namespace brisel::orvolite::face
