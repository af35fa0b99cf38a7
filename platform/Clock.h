#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace brisel::orvolite::platform
{

/** A millisecond clock. Code with delays, time-outs or animations takes one, so tests never sleep. */
class Clock
{
public:
    virtual ~Clock() = default;

    /** Milliseconds from an arbitrary start; wraps at 2^32 like the framework's counter. */
    virtual juce::uint32 millisecondCounter() const = 0;

    /** Milliseconds since 1970 (wall clock). */
    virtual juce::int64 currentTimeMillis() const = 0;
};

/** The framework's counters. */
class SystemClock final : public Clock
{
public:
    juce::uint32 millisecondCounter() const override { return juce::Time::getMillisecondCounter(); }
    juce::int64 currentTimeMillis() const override   { return juce::Time::currentTimeMillis(); }
};

/** A clock that moves only when told to; safe to read from any thread. */
class ManualClock final : public Clock
{
public:
    explicit ManualClock (juce::uint32 startCounter = 1000, juce::int64 startWallMs = 1767225600000) // 2026-01-01
        : counter (startCounter), wall (startWallMs) {}

    juce::uint32 millisecondCounter() const override { return counter.load(); }
    juce::int64 currentTimeMillis() const override   { return wall.load(); }

    void advance (juce::uint32 ms)                   { counter += ms; wall += (juce::int64) ms; }
    void setCounter (juce::uint32 value)             { counter = value; }
    void setWallMs (juce::int64 value)               { wall = value; }

private:
    std::atomic<juce::uint32> counter;
    std::atomic<juce::int64> wall;
};

/** The process-wide clock (a SystemClock unless replaced). */
Clock& clock();

/** Replaces the process-wide clock; pass nullptr to restore the system clock. The caller keeps ownership. */
void setClockForTesting (Clock* replacement);

} // namespace brisel::orvolite::platform
