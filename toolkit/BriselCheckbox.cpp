/*
 * Eases three values, for on, hover and press, from a current number towards a target of 0 or 1,
 * and blends the box's colours by the current numbers. A change of button state or enablement sets
 * the targets and starts the timer, whose ticks move the current values and ask for a repaint.
 * Painting sets the targets again from its own arguments and, when no timer runs, jumps straight
 * to them, so it never shows a stale value at rest.
 */
#include "toolkit/BriselCheckbox.h"
#include "toolkit/BriselLookAndFeel.h"
#include "toolkit/Fonts.h"

namespace brisel::ui
{

namespace
{
    constexpr int frameRateHz = 60;
    constexpr float frameMs = 1000.0f / (float) frameRateHz;
    constexpr int maxFramesPerTick = 30;       // after a long stall, jump at most half a second ahead
    constexpr float settleGap = 0.004f;
    constexpr float toggleRate = 0.18f, hoverRate = 0.22f, pressRate = 0.35f;
    constexpr juce::uint32 tickInk = 0xff17181b;

    bool moving (float current, float target) { return std::abs (target - current) >= settleGap; }

    // Closes a fixed share of the remaining gap per frame: at rate 0.18, 0 moves towards 1 as
    // 0.18, then 0.3276. That alone would only creep closer, so a gap below settleGap snaps to the
    // target.
    void step (float& current, float target, float rate)
    {
        if (moving (current, target))
            current += (target - current) * rate;
        else
            current = target;
    }
}

BriselCheckbox::BriselCheckbox (const juce::String& buttonText, brisel::orvolite::platform::Clock& c)
    : juce::ToggleButton (buttonText), clock (c)
{
    // Current and target start equal, so the first paint shows the state without an animation.
    const float on = getToggleState() ? 1.0f : 0.0f;
    toggleCurrent = toggleTarget = on;
}

BriselCheckbox::~BriselCheckbox()
{
    stopTimer();
}

bool BriselCheckbox::settled() const noexcept
{
    return ! moving (toggleCurrent, toggleTarget) && ! moving (hoverCurrent, hoverTarget) && ! moving (pressCurrent, pressTarget);
}

void BriselCheckbox::updateAnimationTargets()
{
    toggleTarget = getToggleState() ? 1.0f : 0.0f;
    // Any state but normal counts as hover, so a pressed box keeps its hover shade under the press
    // darkening; a disabled one gets none.
    hoverTarget = (getState() != buttonNormal && isEnabled()) ? 1.0f : 0.0f;
    pressTarget = getState() == buttonDown ? 1.0f : 0.0f;

    // The time base is reset only when the timer was idle. Otherwise the first tick would count
    // the idle time as frames, and a reset in mid-run would lose time already passed.
    if (! settled() && ! isTimerRunning())
    {
        lastTick = clock.millisecondCounter();
        startTimerHz (frameRateHz);
    }

    repaint();
}

void BriselCheckbox::buttonStateChanged()
{
    updateAnimationTargets();
}

void BriselCheckbox::enablementChanged()
{
    ToggleButton::enablementChanged();
    updateAnimationTargets();
}

void BriselCheckbox::timerCallback()
{
    const auto now = clock.millisecondCounter();
    const auto elapsed = (float) (now - lastTick);
    lastTick = now;

    // A tick after 50 ms runs 3 frames; one after 5 ms rounds to 0 and is raised to 1, so every
    // tick makes progress.
    const int frames = juce::jlimit (1, maxFramesPerTick, juce::roundToInt (elapsed / frameMs));
    bool done = false;

    for (int i = 0; i < frames && ! done; ++i)
    {
        // Tested before the steps, so the pass that finds everything settled still runs them and
        // lands each value exactly on its target before the timer stops.
        done = settled();
        step (toggleCurrent, toggleTarget, toggleRate);
        step (hoverCurrent, hoverTarget, hoverRate);
        step (pressCurrent, pressTarget, pressRate);
    }

    if (done)
        stopTimer();

    repaint();
}

void BriselCheckbox::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    toggleTarget = getToggleState() ? 1.0f : 0.0f;
    hoverTarget = (shouldDrawButtonAsHighlighted && isEnabled()) ? 1.0f : 0.0f;
    pressTarget = shouldDrawButtonAsDown ? 1.0f : 0.0f;

    if (! isTimerRunning())
    {
        toggleCurrent = toggleTarget;
        hoverCurrent = hoverTarget;
        pressCurrent = pressTarget;
    }

    BriselLookAndFeel::Palette palette;
    auto accent = juce::Colour (BriselLookAndFeel::defaultAccent);

    if (auto* look = dynamic_cast<BriselLookAndFeel*> (&getLookAndFeel()))
    {
        palette = look->getPalette();
        accent = look->getAccentColour();
    }

    const float alpha = isEnabled() ? 1.0f : 0.6f;
    const float h = (float) getHeight();
    const float size = juce::jmin (boxSize, h);
    // A box of 14 in a component 24 high starts at y 5.5 with a side of 13. The lower limit keeps
    // the side from going negative in a component less than a pixel high.
    const juce::Rectangle<float> box (0.5f, h / 2.0f - size / 2.0f + 0.5f, juce::jmax (size - 1.0f, 0.0f), juce::jmax (size - 1.0f, 0.0f));

    auto fill = shiftAlongPalette (palette, palette.control, hoverCurrent).interpolatedWith (accent, toggleCurrent);

    if (pressCurrent > 0.0f)
        fill = fill.darker (pressCurrent * 0.15f);

    g.setColour (fill.withMultipliedAlpha (alpha));
    g.fillRect (box);

    // The hover tint fades out as the box turns on: fully hovered, it mixes in half of mutedText
    // when off and nothing when on.
    const auto outline = palette.outline.interpolatedWith (accent.darker (0.25f), toggleCurrent)
                                        .interpolatedWith (palette.mutedText, (1.0f - toggleCurrent) * hoverCurrent * 0.5f);
    g.setColour (outline.withMultipliedAlpha (alpha));
    g.drawRect (box, 1.0f);

    if (toggleCurrent > 0.01f)
    {
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 0.24f * size, box.getY() + 0.52f * size);
        tick.lineTo (box.getX() + 0.43f * size, box.getY() + 0.72f * size);
        tick.lineTo (box.getX() + 0.78f * size, box.getY() + 0.28f * size);
        g.setColour (juce::Colour (tickInk).withAlpha (alpha * toggleCurrent));
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (getButtonText().isNotEmpty())
    {
        g.setColour (isEnabled() ? palette.mutedText.interpolatedWith (palette.text, toggleCurrent) : palette.disabledText);
        g.setFont (makeFont (0, 0, 11.0f, 0.06f));
        const auto left = juce::roundToInt (size + 8.0f);
        g.drawText (getButtonText(), juce::Rectangle<int> (left, 0, juce::jmax (getWidth() - left, 0), getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace brisel::ui
