#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brisel::orvolite::platform
{

/** A fixed set of worker threads that run the framework's ThreadPoolJob objects, oldest first. It
    answers the part of juce::ThreadPool the program uses; unlike it, an idle worker sleeps until a
    job comes instead of waking twice a second, so a program with nothing to do stays off the CPU.
    A job's shouldExit() turns true when it is removed with interruption or the pool goes. */
class WorkerPool
{
public:
    explicit WorkerPool (int numThreads, const juce::String& threadName = "Orvo worker");

    /** Removes every job, interrupting the running ones (5 s at the most), and stops the threads. */
    ~WorkerPool();

    /** Queues the job; the pool deletes it when it has run when deleteJobWhenFinished is true. */
    void addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished);

    /** Queues a function to run once. */
    void addJob (std::function<void()> work);

    /** Takes a queued job out (deleting it when the pool owns it), or waits up to timeOutMs for a
        running one to end, after asking it to exit when interruptIfRunning. True when it is gone. */
    bool removeJob (juce::ThreadPoolJob* job, bool interruptIfRunning, int timeOutMs);

    /** The same for every job; true when none is left within timeOutMs. */
    bool removeAllJobs (bool interruptRunningJobs, int timeOutMs);

    /** Jobs queued or running. */
    int getNumJobs() const;
    bool contains (const juce::ThreadPoolJob* job) const;
    bool isJobRunning (const juce::ThreadPoolJob* job) const;

private:
    struct Entry
    {
        juce::ThreadPoolJob* job = nullptr;
        bool owned = false;     // the pool deletes it once it is done or removed
        bool running = false;
        bool removed = false;   // asked to go while running: it is not run again
    };

    class Worker;

    /** The next job to run, marked running; nullptr when the pool stops. */
    juce::ThreadPoolJob* waitForJob();
    void jobReturned (juce::ThreadPoolJob* job, juce::ThreadPoolJob::JobStatus status);
    bool waitUntilGone (std::unique_lock<std::mutex>& held, const std::function<bool()>& gone, int timeOutMs);

    mutable std::mutex lock;
    std::condition_variable jobWaiting, jobDone;
    std::vector<Entry> entries;
    bool stopping = false;
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};

} // namespace brisel::orvolite::platform
