/*
 * Checks that two owners of background threads clean up after themselves: one runs jobs and joins
 * them, the other waits for child processes and reports how they ended. Each test counts the
 * threads of the process, uses the owner inside a block, and compares the count once the block has
 * ended. Results come back through atomics, because the jobs and handlers run on other threads and
 * the test polls for them.
 */
#include "platform/OwnedThreads.h"
#include "platform/Spawn.h"

#include "tests/platform/WaitUntil.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>

namespace brisel::orvolite::platform
{
namespace
{
    // Linux lists one directory per live thread under this path, so the count includes threads
    // that have finished their work but haven't yet been joined or gone away.
    int threadsOfThisProcess()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    using testing::waitUntil;
} // namespace

TEST (OwnedThreads, StopJoinsRunningJobsAndRefusesNewOnes)
{
    const auto before = threadsOfThisProcess();
    std::atomic<int> ended { 0 };

    {
        OwnedThreads threads;

        // Short jobs: their threads are joined when the next job starts.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (threads.start ([&] { ++ended; }));

        // All twenty must be in before the long jobs start, so the later total of 22 can only come
        // from those two.
        ASSERT_TRUE (waitUntil ([&] { return ended.load() == 20; }));

        // Two jobs that only end when told to stop, one of which tries to start another.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE (threads.start ([&]
            {
                // Keeps the job alive until stopAndJoin raises the flag, so the refused start
                // below is sure to happen while stopping.
                while (! threads.stopping().load())
                    std::this_thread::yield();

                EXPECT_FALSE (threads.start ([&] { ++ended; })) << "no job starts once stopping";
                ++ended;
            }));

        EXPECT_TRUE (waitUntil ([&] { return threads.running() == 2; })) << "the short jobs end, the long ones wait";
        threads.stopAndJoin();

        EXPECT_EQ (ended.load(), 22) << "both long jobs ended before stopAndJoin returned";
        EXPECT_EQ (threads.running(), 0);
        EXPECT_FALSE (threads.start ([] {}));
    }

    EXPECT_EQ (threadsOfThisProcess(), before) << "no thread outlives its owner";
}

TEST (ChildReaper, ReapsChildrenWithTheirStatusAndStopsWithoutWaitingForThem)
{
    // Taken before the reaper exists, as the figure to return to.
    const auto before = threadsOfThisProcess();
    std::atomic<int> status { -1 };
    std::atomic<bool> lateHandlerRan { false };
    pid_t sleeper = 0;

    {
        ChildReaper reaper;
        // The handler receives the raw wait status, not the exit code, so it has to be taken apart
        // with the wait macros: "exit 3" arrives encoded and yields 3. The initial -1 marks that
        // nothing has arrived yet.
        ASSERT_TRUE (startDetached (reaper, { "sh", "-c", "exit 3" }, true, [&] (int s) { status = s; }));
        ASSERT_TRUE (waitUntil ([&] { return status.load() != -1; }));
        EXPECT_TRUE (WIFEXITED (status.load()));
        EXPECT_EQ (WEXITSTATUS (status.load()), 3);
        // Waited for and not checked at once, since the handler may have run a moment before the
        // child is taken off the list.
        ASSERT_TRUE (waitUntil ([&] { return reaper.watchedCount() == 0; }));

        // A handler may hand the reaper another child (the file manager fallback does).
        std::atomic<bool> secondEnded { false };
        ASSERT_TRUE (startDetached (reaper, { "true" }, true, [&] (int)
        {
            startDetached (reaper, { "true" }, true, [&] (int) { secondEnded = true; });
        }));
        ASSERT_TRUE (waitUntil ([&] { return secondEnded.load(); }));

        // A child that outlives the reaper: the owner's teardown does not wait for it.
        const auto child = spawnProcess ({ "sleep", "60" }, true);
        ASSERT_TRUE (child.has_value());
        // Copied to a variable outside the block, because the child must still be found after the
        // reaper is gone.
        sleeper = *child;
        ASSERT_TRUE (reaper.watch (sleeper, [&] (int) { lateHandlerRan = true; }));
    }

    EXPECT_EQ (threadsOfThisProcess(), before) << "the reaper's thread is joined with it";

    ::kill (sleeper, SIGKILL);
    int s = 0;
    // Getting the child's own id back proves that nobody has collected it: a child already reaped
    // would make waitpid return -1. It also clears the process away so that no zombie is left.
    EXPECT_EQ (::waitpid (sleeper, &s, 0), sleeper) << "the child was left for its parent";
    EXPECT_FALSE (lateHandlerRan.load());
}

} // namespace brisel::orvolite::platform
