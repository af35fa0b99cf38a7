/*
 * Runs each job on its own thread and keeps the thread handles in a list guarded by one mutex. A
 * thread marks its entry done under that mutex, which is why the lock is released around the
 * joins.
 */
#include "platform/OwnedThreads.h"

#include <system_error>
#include <vector>

namespace brisel::orvolite::platform
{

OwnedThreads::~OwnedThreads()
{
    stopAndJoin();
}

// Expects the lock held and returns with it held, but lets go in between, so callers must check
// their state again. A job that calls start() is not done yet and so never joins itself.
void OwnedThreads::joinFinished (std::unique_lock<std::mutex>& held)
{
    std::vector<std::thread> finished;

    for (auto it = workers.begin(); it != workers.end();)
    {
        if (it->done)
        {
            // Moved out before the erase, since destroying a joinable std::thread terminates the
            // program.
            finished.push_back (std::move (it->thread));
            it = workers.erase (it);
        }
        else
        {
            ++it;
        }
    }

    held.unlock();

    // A finished worker only has its last unlock left to do, so these joins are short.
    for (auto& thread : finished)
        if (thread.joinable())
            thread.join();

    held.lock();
}

bool OwnedThreads::start (std::function<void()> job)
{
    std::unique_lock<std::mutex> held (lock);

    if (stopFlag.load() || ! job)
        return false;

    joinFinished (held);

    // stopAndJoin may have run while joinFinished had the lock released.
    if (stopFlag.load())
        return false;

    // A list keeps its elements in place, so the reference the thread captures survives changes to
    // other entries.
    auto& worker = workers.emplace_back();

    try
    {
        worker.thread = std::thread ([this, &worker, job = std::move (job)]
        {
            job();

            const std::lock_guard<std::mutex> guard (lock);
            worker.done = true;
        });
    }
    catch (const std::system_error&)
    {
        workers.pop_back();
        return false;
    }

    return true;
}

void OwnedThreads::stopAndJoin()
{
    std::unique_lock<std::mutex> held (lock);
    stopFlag = true;

    // start() refuses from here on; the entries stay until joined, since each thread marks its own.
    std::vector<std::thread> all;

    for (auto& worker : workers)
        if (worker.thread.joinable())
            all.push_back (std::move (worker.thread));

    held.unlock();

    for (auto& thread : all)
        thread.join();

    held.lock();
    workers.clear();
}

int OwnedThreads::running() const
{
    const std::lock_guard<std::mutex> guard (lock);
    int count = 0;

    for (auto& worker : workers)
        if (! worker.done)
            ++count;

    return count;
}

} // namespace brisel::orvolite::platform
