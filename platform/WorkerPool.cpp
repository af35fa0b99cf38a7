/*
 * Runs queued jobs on a fixed set of threads that sleep on a condition variable while there is
 * nothing to do. A job stays in entries from addJob until it has finished or been removed:
 * waitForJob marks it running, the worker runs it unlocked, and jobReturned erases it or puts it
 * back. Removal takes queued entries out at once but only flags running ones, then waits on
 * jobDone until the worker hands them back. One lock guards the entries and the stopping flag.
 */
#include "platform/WorkerPool.h"

#include <algorithm>

namespace brisel::orvolite::platform
{

class WorkerPool::Worker final : public juce::Thread
{
public:
    Worker (WorkerPool& p, const juce::String& name) : juce::Thread (name), pool (p) {}

    void run() override
    {
        while (auto* job = pool.waitForJob())
            pool.jobReturned (job, job->runJob());
    }

private:
    WorkerPool& pool;
};

namespace
{
    class FunctionJob final : public juce::ThreadPoolJob
    {
    public:
        explicit FunctionJob (std::function<void()> w) : juce::ThreadPoolJob ("function"), work (std::move (w)) {}

        JobStatus runJob() override
        {
            work();
            return jobHasFinished;
        }

    private:
        std::function<void()> work;
    };
} // namespace

WorkerPool::WorkerPool (int numThreads, const juce::String& threadName)
{
    // At least one worker is made, even for zero or a negative count, so queued jobs can run.
    for (int i = 0; i < juce::jmax (1, numThreads); ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this, threadName));
        workers.back()->startThread();
    }
}

WorkerPool::~WorkerPool()
{
    // Jobs go first, while the workers can still hand theirs back through jobReturned; only then
    // are the threads told to stop.
    removeAllJobs (true, 5000);

    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
    }

    // Idle workers sleep on this condition, which stopThread does not signal, so without the call
    // they would not see the flag.
    jobWaiting.notify_all();

    for (auto& w : workers)
        w->stopThread (5000);
}

void WorkerPool::addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished)
{
    if (job == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> held (lock);
        entries.push_back ({ job, deleteJobWhenFinished, false, false });
    }

    // Signalled after unlocking. No wake-up is lost, because waitForJob looks through the entries
    // under the lock before it sleeps.
    jobWaiting.notify_one();
}

void WorkerPool::addJob (std::function<void()> work)
{
    addJob (new FunctionJob (std::move (work)), true);
}

juce::ThreadPoolJob* WorkerPool::waitForJob()
{
    std::unique_lock<std::mutex> held (lock);

    for (;;)
    {
        if (stopping)
            return nullptr;

        // Running entries remain in the list, so the search skips them; the first one left has
        // waited longest.
        const auto next = std::find_if (entries.begin(), entries.end(), [] (const Entry& e) { return ! e.running; });

        if (next != entries.end())
        {
            next->running = true;
            return next->job;
        }

        // Wakes without a job are harmless: the loop checks the flag and the list again.
        jobWaiting.wait (held);
    }
}

void WorkerPool::jobReturned (juce::ThreadPoolJob* job, juce::ThreadPoolJob::JobStatus status)
{
    juce::ThreadPoolJob* toDelete = nullptr;
    bool queuedAgain = false;

    {
        const std::lock_guard<std::mutex> held (lock);
        const auto found = std::find_if (entries.begin(), entries.end(), [job] (const Entry& e) { return e.job == job; });

        if (found != entries.end())
        {
            // Copied before the erase, which makes the iterator invalid.
            auto entry = *found;
            entries.erase (found);

            // A job that wants another run goes to the back: with A and B listed, A returning
            // gives B, A. One removed meanwhile, or returning while the pool stops, is not run
            // again.
            if (status == juce::ThreadPoolJob::jobNeedsRunningAgain && ! entry.removed && ! stopping)
            {
                entry.running = false;
                entries.push_back (entry);
                queuedAgain = true;
            }
            else if (entry.owned)
            {
                toDelete = job;
            }
        }
    }

    jobDone.notify_all();

    // This worker looks for the next job itself; another is woken only for a job it put back.
    if (queuedAgain)
        jobWaiting.notify_one();

    // Deleted outside the lock, so a job's destructor may call the pool without deadlock. For a
    // job the pool does not own this is a null pointer.
    delete toDelete;
}

bool WorkerPool::waitUntilGone (std::unique_lock<std::mutex>& held, const std::function<bool()>& gone, int timeOutMs)
{
    // The wait releases the lock so that jobReturned can get in, and tests the condition with it
    // held. A timeout of zero or less only checks the current state.
    return jobDone.wait_for (held, std::chrono::milliseconds (juce::jmax (0, timeOutMs)), gone);
}

bool WorkerPool::removeJob (juce::ThreadPoolJob* job, bool interruptIfRunning, int timeOutMs)
{
    std::unique_ptr<juce::ThreadPoolJob> toDelete;
    std::unique_lock<std::mutex> held (lock);
    const auto found = std::find_if (entries.begin(), entries.end(), [job] (const Entry& e) { return e.job == job; });

    // A job the pool does not know, including one already finished, counts as gone.
    if (found == entries.end())
        return true;

    if (! found->running)
    {
        if (found->owned)
            toDelete.reset (job);

        entries.erase (found);
        held.unlock();
        return true;
    }

    // The flag stays set even if the wait below times out, so the job still will not be queued
    // again when it returns.
    found->removed = true;

    if (interruptIfRunning)
        job->signalJobShouldExit();

    // Searches by pointer each time, since other threads may change the vector during the wait and
    // invalidate the iterator.
    return waitUntilGone (held, [this, job]
    {
        return std::none_of (entries.begin(), entries.end(), [job] (const Entry& e) { return e.job == job; });
    }, timeOutMs);
}

bool WorkerPool::removeAllJobs (bool interruptRunningJobs, int timeOutMs)
{
    // Declared before the lock so that it is destroyed after it: owned queued jobs are deleted
    // once the wait is over and the mutex is free.
    std::vector<std::unique_ptr<juce::ThreadPoolJob>> toDelete;
    std::unique_lock<std::mutex> held (lock);

    for (auto it = entries.begin(); it != entries.end();)
    {
        if (it->running)
        {
            it->removed = true;

            if (interruptRunningJobs)
                it->job->signalJobShouldExit();

            ++it;
        }
        else
        {
            if (it->owned)
                toDelete.emplace_back (it->job);

            it = entries.erase (it);
        }
    }

    // Jobs added by other threads during the wait count as well, so they can make this false.
    return waitUntilGone (held, [this] { return entries.empty(); }, timeOutMs);
}

int WorkerPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> held (lock);
    return (int) entries.size();
}

bool WorkerPool::contains (const juce::ThreadPoolJob* job) const
{
    const std::lock_guard<std::mutex> held (lock);
    return std::any_of (entries.begin(), entries.end(), [job] (const Entry& e) { return e.job == job; });
}

bool WorkerPool::isJobRunning (const juce::ThreadPoolJob* job) const
{
    const std::lock_guard<std::mutex> held (lock);
    return std::any_of (entries.begin(), entries.end(), [job] (const Entry& e) { return e.job == job && e.running; });
}

} // namespace brisel::orvolite::platform
