/*
 * Runs jobs in arrival order on threads started on demand. enqueue starts a worker or wakes an
 * idle one, work takes jobs from the front until closing is set and the queue is empty, and
 * shutdown joins the threads. One mutex guards all shared state and is released while a job runs.
 */
#include "devservice/ConnectionPool.h"

#include <algorithm>

namespace brisel::orvolite::devservice
{

ConnectionPool::ConnectionPool (int maxThreadCount)
    : maxThreads ((size_t) std::max (1, maxThreadCount))
{
}

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

void ConnectionPool::enqueue (std::function<void()> job)
{
    const std::lock_guard<std::mutex> lock (mutex);
    jobs.push_back (std::move (job));

    // Idle workers take what they can; a new thread only for what they cannot.
    if (jobs.size() > idle && threads.size() < maxThreads)
        threads.emplace_back ([this] { work(); });
    else
        wake.notify_one();
}

void ConnectionPool::shutdown()
{
    std::vector<std::thread> stopping;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        closing = true;
        // The threads are moved out so that they can be joined without the lock, which each worker
        // needs in order to finish.
        stopping.swap (threads);
    }

    wake.notify_all();

    for (auto& t : stopping)
        t.join();
}

void ConnectionPool::work()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        ++idle;
        wake.wait (lock, [this] { return closing || ! jobs.empty(); });
        --idle;

        if (jobs.empty())
            return; // closing, nothing left

        auto job = std::move (jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace brisel::orvolite::devservice
