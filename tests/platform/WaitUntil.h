#pragma once

#include <juce_core/juce_core.h>
#include <thread>

namespace brisel::orvolite::platform::testing
{
    /** Spins (yielding) until the condition holds; false when it still does not after the bound. */
    template <typename Condition>
    bool waitUntil (Condition condition, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            std::this_thread::yield();
        }

        return true;
    }
} // namespace brisel::orvolite::platform::testing
