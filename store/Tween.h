#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace brisel::orvolite::face
{

/** True when face animations should collapse to their end state (the program-wide switch
    `animationsOff`). Any thread. */
bool clientAreaAnimationOff();

/** Tests force the answer of clientAreaAnimationOff; an empty value restores the setting. */
void setAnimationsOffForTesting (std::optional<bool> forced);

/** The face widgets' easing: the cubic Bezier from (0, 0) to (1, 1) with control points
    (0.294, 0.7) and (0.913, 1.0). t is clamped to 0..1. */
double ease (double t);

/** An eased float that moves from one value to a target over a duration. */
struct Tween
{
    float value = 0.0f, from = 0.0f, to = 0.0f;
    int elapsedMs = 0;
    int durationMs = 150;

    /** Starts moving from the current value to the target; nothing when the target is already the
        goal. With animations off or a duration of 0 or less, the value jumps to the target at once. */
    void setTarget (float target, int durationToUseMs = 150);

    /** Moves on by the elapsed milliseconds; true while the value is still on its way. */
    bool advance (int elapsed);

    /** True while advance would still move the value. */
    bool isMoving() const;
};

} // namespace brisel::orvolite::face
