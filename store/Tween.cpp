/*
 * Moves a float to a goal along a fixed easing curve. setTarget records the start and duration;
 * advance adds elapsed time and takes the value from ease until it returns false. No clock is read
 * here, so progress depends on the milliseconds passed in.
 */
#include "store/Tween.h"

#include "base/Animations.h"

#include <atomic>
#include <cmath>

namespace brisel::orvolite::face
{

bool clientAreaAnimationOff()
{
    return animationsOff();
}

void setAnimationsOffForTesting (std::optional<bool> forced)
{
    orvolite::setAnimationsOffForTesting (forced);
}

double ease (double t)
{
    static constexpr double x1 = 0.294, y1 = 0.7, x2 = 0.913, y2 = 1.0;
    static constexpr int maxNewtonSteps = 8;
    static constexpr double closeEnough = 1e-6;

    t = juce::jlimit (0.0, 1.0, t);

    const auto bezier = [] (double u, double p1, double p2)
    {
        const auto v = 1.0 - u;
        return 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u;
    };

    const auto slope = [] (double u, double p1, double p2)
    {
        const auto v = 1.0 - u;
        return 3.0 * v * v * p1 + 6.0 * v * u * (p2 - p1) + 3.0 * u * u * (1.0 - p2);
    };

    // The curve gives x and y in terms of u, so Newton's method first finds the u whose x equals
    // t, starting at t.
    auto u = t;

    for (int step = 0; step < maxNewtonSteps; ++step)
    {
        const auto error = bezier (u, x1, x2) - t;

        if (std::abs (error) < closeEnough)
            break;

        const auto d = slope (u, x1, x2);

        if (d <= closeEnough)
            break;

        u = juce::jlimit (0.0, 1.0, u - error / d);
    }

    return bezier (u, y1, y2);
}

void Tween::setTarget (float target, int durationToUseMs)
{
    if (juce::approximatelyEqual (target, to))
        return;

    // A move retargeted halfway leaves from the present value: turned back at 0.6, it starts at
    // 0.6 without a jump.
    from = value;
    to = target;
    elapsedMs = 0;
    durationMs = clientAreaAnimationOff() ? 0 : durationToUseMs;

    if (durationMs <= 0)
        value = from = to;
}

bool Tween::advance (int elapsed)
{
    if (durationMs > 0 && ! juce::approximatelyEqual (value, to))
    {
        elapsedMs += elapsed;

        // With 150 ms and steps of 100, the second call reaches 200, lands exactly on the goal and
        // returns false.
        if (elapsedMs >= durationMs)
        {
            value = to;
            return false;
        }

        value = (float) (ease ((double) elapsedMs / (double) durationMs) * (double) (to - from) + (double) from);
        return true;
    }

    value = to;
    return false;
}

bool Tween::isMoving() const
{
    return durationMs > 0 && ! juce::approximatelyEqual (value, to);
}

} // namespace brisel::orvolite::face
