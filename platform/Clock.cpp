/*
 * Hands out the process-wide clock: the replacement while one is set, otherwise a single static
 * SystemClock shared by callers.
 */
#include "platform/Clock.h"

namespace brisel::orvolite::platform
{

namespace
{
    SystemClock systemClock;
    std::atomic<Clock*> current { nullptr };
} // namespace

Clock& clock()
{
    if (auto* replacement = current.load())
        return *replacement;

    return systemClock;
}

void setClockForTesting (Clock* replacement)
{
    current = replacement;
}

} // namespace brisel::orvolite::platform
