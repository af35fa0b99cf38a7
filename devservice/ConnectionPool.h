#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brisel::orvolite::devservice
{

/** The server's workers: one thread per connection in hand, started as connections arrive, up to
    maxThreads; later connections wait in order. A fixed small pool let a few slow clients hold
    every worker. shutdown() runs the jobs still waiting and joins every thread. */
class ConnectionPool final : public httplib::TaskQueue
{
public:
    explicit ConnectionPool (int maxThreads);
    ~ConnectionPool() override;

    void enqueue (std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    const size_t maxThreads;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    size_t idle = 0;
    bool closing = false;
};

} // namespace brisel::orvolite::devservice
