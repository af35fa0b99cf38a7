/*
 * Holds delayed calls in one queue and polls the process clock with a timer that runs only while
 * calls are waiting. Each poll first moves the due calls out of the queue and then runs them, and
 * the manual run takes the same path. The queue has no lock, so everything here belongs to the
 * message thread.
 */
#include "model/DelayedCall.h"

#include "platform/Clock.h"

#include <juce_events/juce_events.h>
#include <vector>

namespace brisel::orvolite
{

namespace
{
    static constexpr int pollIntervalMs = 10; // the granularity of the delays

    class DelayQueue final : private juce::Timer, public juce::DeletedAtShutdown
    {
    public:
        ~DelayQueue() override
        {
            stopTimer();
            // Calls still waiting are discarded without running. Clearing the pointer keeps get()
            // from returning a deleted queue.
            instance = nullptr;
        }

        static DelayQueue& get()
        {
            if (instance == nullptr)
                instance = new DelayQueue();

            return *instance;
        }

        void add (int ms, std::function<void()> fn)
        {
            // A negative delay counts as 0. The sum may wrap: at counter 4294967290 a delay of 10
            // gives due 4.
            const auto due = platform::clock().millisecondCounter() + (juce::uint32) juce::jmax (0, ms);
            pending.push_back ({ due, std::move (fn) });

            if (! isTimerRunning())
                startTimer (pollIntervalMs);
        }

        int size() const { return (int) pending.size(); }

        void runDue() { timerCallback(); }

    private:
        struct Entry
        {
            juce::uint32 due;
            std::function<void()> fn;
        };

        void timerCallback() override
        {
            const auto now = platform::clock().millisecondCounter();
            std::vector<std::function<void()>> ready;

            for (auto it = pending.begin(); it != pending.end();)
            {
                // The signed difference keeps the order across the wrap. With due 4, a counter of
                // 4294967295 gives -5 and the call waits; a counter of 6 gives 2 and it runs.
                if ((juce::int32) (now - it->due) >= 0) // the counter wraps
                {
                    ready.push_back (std::move (it->fn));
                    it = pending.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            // Stopped before the calls run, so that a call which adds another one finds the timer
            // stopped and starts it again.
            if (pending.empty())
                stopTimer();

            // A call may add new calls; they wait for the next poll.
            for (auto& fn : ready)
                if (fn)
                    fn();
        }

        std::vector<Entry> pending;
        static inline DelayQueue* instance = nullptr;
    };
} // namespace

void callAfterClockDelay (int ms, std::function<void()> fn)
{
    JUCE_ASSERT_MESSAGE_THREAD
    DelayQueue::get().add (ms, std::move (fn));
}

void runDueClockDelays()
{
    JUCE_ASSERT_MESSAGE_THREAD
    DelayQueue::get().runDue();
}

int pendingClockDelays()
{
    return DelayQueue::get().size();
}

} // namespace brisel::orvolite
