#pragma once

#include <functional>

namespace brisel::orvolite
{

/** Runs fn on the message thread once the process-wide clock (platform::clock()) has moved on by
    ms milliseconds, so tests drive long waits with a ManualClock instead of sleeping. Calls that
    fall due together run in the order they were made. Message thread. */
void callAfterClockDelay (int ms, std::function<void()> fn);

/** Runs every call that is due on the clock now, without waiting for the next poll; calls they add
    wait for the next poll or the next runDueClockDelays. Tests use it after moving a ManualClock, so
    that no look is lost to a poll that did not come in time. Message thread. */
void runDueClockDelays();

/** Delayed calls that have not run yet. Message thread. */
int pendingClockDelays();

} // namespace brisel::orvolite
