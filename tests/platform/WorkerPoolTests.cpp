#include "platform/WorkerPool.h"

#include "tests/platform/WaitUntil.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace brisel::orvolite::platform
{
namespace
{
    using testing::waitUntil;

    /** Runs until told to end or asked to exit; counts its runs and tells when it is deleted. */
    class HeldJob final : public juce::ThreadPoolJob
    {
    public:
        HeldJob (std::atomic<bool>& releaseFlag, std::atomic<int>& deletions, bool honourExit = true, int runsWanted = 1)
            : juce::ThreadPoolJob ("held"), release (releaseFlag), deleted (deletions), honour (honourExit), wanted (runsWanted) {}

        ~HeldJob() override { ++deleted; }

        JobStatus runJob() override
        {
            ++runs;

            while (! release.load() && ! (honour && shouldExit()))
                std::this_thread::yield();

            return runs < wanted && ! shouldExit() ? jobNeedsRunningAgain : jobHasFinished;
        }

        std::atomic<int> runs { 0 };

    private:
        std::atomic<bool>& release;
        std::atomic<int>& deleted;
        const bool honour;
        const int wanted;
    };

    /** Context switches of this process's threads with the name, as the kernel counts them. */
    juce::int64 switchesOfThreadsNamed (const juce::String& name)
    {
        juce::int64 total = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != name)
                continue;

            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                    total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }

        return total;
    }
} // namespace

TEST (WorkerPool, RunsJobsOldestFirstAgainUntilTheyFinishAndDeletesTheOnesItOwns)
{
    std::atomic<bool> release { true };
    std::atomic<int> deletions { 0 };
    std::vector<int> order;
    std::mutex orderLock;

    {
        WorkerPool pool (1);

        for (int i = 0; i < 8; ++i)
            pool.addJob ([&, i] { const std::lock_guard<std::mutex> held (orderLock); order.push_back (i); });

        auto* again = new HeldJob (release, deletions, true, 3);
        pool.addJob (again, true);
        HeldJob notOwned (release, deletions);
        pool.addJob (&notOwned, false);

        ASSERT_TRUE (waitUntil ([&] { return pool.getNumJobs() == 0 && deletions.load() == 1; }))
            << "the owned job is deleted once it finished, after its third run";
        EXPECT_EQ (notOwned.runs.load(), 1);
        EXPECT_FALSE (pool.contains (&notOwned));
    }

    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ (deletions.load(), 2) << "the job the pool did not own is the caller's";
}

TEST (WorkerPool, RemovingTakesQueuedJobsOutAndWaitsForRunningOnes)
{
    std::atomic<bool> release { false };
    std::atomic<int> deletions { 0 };
    WorkerPool pool (1);

    auto* running = new HeldJob (release, deletions);
    auto* queued = new HeldJob (release, deletions);
    pool.addJob (running, true);
    pool.addJob (queued, true);
    ASSERT_TRUE (waitUntil ([&] { return pool.isJobRunning (running); }));
    EXPECT_TRUE (pool.contains (queued));
    EXPECT_FALSE (pool.isJobRunning (queued));

    // A queued job goes at once and never runs.
    EXPECT_TRUE (pool.removeJob (queued, false, 0));
    EXPECT_EQ (deletions.load(), 1);
    EXPECT_EQ (pool.getNumJobs(), 1);

    // A running job that is not interrupted is still there when the wait runs out...
    EXPECT_FALSE (pool.removeJob (running, false, 50));
    EXPECT_TRUE (pool.isJobRunning (running));

    // ...and one asked to exit goes within the wait.
    EXPECT_TRUE (pool.removeJob (running, true, 5000));
    EXPECT_EQ (pool.getNumJobs(), 0);
    EXPECT_TRUE (waitUntil ([&] { return deletions.load() == 2; }));
}

TEST (WorkerPool, RemovingAllInterruptsWhatRunsAndAnswersWhetherItWentInTime)
{
    std::atomic<bool> release { false };
    std::atomic<int> deletions { 0 };
    WorkerPool pool (2);

    auto* stubborn = new HeldJob (release, deletions, false);
    auto* willing = new HeldJob (release, deletions, true);
    pool.addJob (stubborn, true);
    pool.addJob (willing, true);
    for (int i = 0; i < 3; ++i)
        pool.addJob (new HeldJob (release, deletions), true);
    ASSERT_TRUE (waitUntil ([&] { return pool.isJobRunning (stubborn) && pool.isJobRunning (willing); }));

    EXPECT_FALSE (pool.removeAllJobs (true, 100)) << "a job that ignores the request outlasts the wait";
    EXPECT_EQ (deletions.load(), 4) << "the queued jobs and the willing one are gone";
    EXPECT_EQ (pool.getNumJobs(), 1);

    release = true;
    EXPECT_TRUE (waitUntil ([&] { return pool.getNumJobs() == 0 && deletions.load() == 5; })) << "it is deleted when it ends";
}

TEST (WorkerPool, IdleWorkersSleepUntilAJobComes)
{
    // The framework's pool wakes each idle worker every 500 ms; a program in the tray pays for it.
    const juce::String name ("orvo-idle-test");
    WorkerPool pool (3, name);
    std::atomic<int> ran { 0 };
    pool.addJob ([&] { ++ran; });
    ASSERT_TRUE (waitUntil ([&] { return ran.load() == 1 && pool.getNumJobs() == 0; }));

    // The worker that ran the job goes back to sleep, which the kernel counts too: measure from
    // when the count has settled.
    auto before = switchesOfThreadsNamed (name);
    for (int settled = 0, tries = 0; settled < 4 && tries < 200; ++tries)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto now = switchesOfThreadsNamed (name);
        settled = now == before ? settled + 1 : 0;
        before = now;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (1200)); // the span being measured, not a wait for a result
    EXPECT_EQ (switchesOfThreadsNamed (name), before) << "an idle worker woke up";

    pool.addJob ([&] { ++ran; });
    EXPECT_TRUE (waitUntil ([&] { return ran.load() == 2; })) << "a sleeping worker wakes for a job";
}

} // namespace brisel::orvolite::platform
