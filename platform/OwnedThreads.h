#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace brisel::orvolite::platform
{

/** Threads that belong to one owner: each job runs on a thread of its own, finished threads are
    joined when the next job starts, and stopAndJoin (also run by the destructor) raises the stop
    flag and waits for every thread still running. Jobs that may run long should watch stopping().
    Make it the owner's last member, so it goes before anything its jobs touch. */
class OwnedThreads
{
public:
    OwnedThreads() = default;

    /** Same as stopAndJoin. */
    ~OwnedThreads();

    /** Starts the job on a new thread; false (and the job is not run) when stopped, or when no
        thread can be had. Any thread, also from inside a job. */
    bool start (std::function<void()> job);

    /** Raised by stopAndJoin; jobs read it to end early. */
    const std::atomic<bool>& stopping() const noexcept { return stopFlag; }

    /** Refuses new jobs, raises the stop flag and joins every thread. Never call it from a job. */
    void stopAndJoin();

    /** Jobs started and not yet ended. */
    int running() const;

private:
    struct Worker
    {
        std::thread thread;
        bool done = false;
    };

    void joinFinished (std::unique_lock<std::mutex>& held);

    mutable std::mutex lock;
    std::list<Worker> workers;
    std::atomic<bool> stopFlag { false };

    OwnedThreads (const OwnedThreads&) = delete;
    OwnedThreads& operator= (const OwnedThreads&) = delete;
};

} // namespace brisel::orvolite::platform
