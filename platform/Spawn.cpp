/*
 * Starts programs with posix_spawn and collects their exit statuses on one background thread.
 * startDetached joins the two halves: spawnProcess yields a pid, and watch() puts it in the
 * children list and wakes the thread. run() sleeps in poll on an eventfd plus one descriptor per
 * child where the kernel gives them, then reaps what has ended and calls the handlers. The list
 * and the stopping flag are shared under lock; child descriptors are closed by run(), or by the
 * destructor once the thread is joined.
 */
#include "platform/Spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <system_error>
#include <thread>

#include <juce_core/juce_core.h>

extern char** environ;

namespace brisel::orvolite::platform
{

namespace
{
    static constexpr int pollWithoutPidFdMs = 250;  // only when the kernel gives no process descriptor

    int openPidFd (pid_t child)
    {
       #ifdef SYS_pidfd_open
        return (int) ::syscall (SYS_pidfd_open, child, 0);
       #else
        juce::ignoreUnused (child);
        return -1;
       #endif
    }
} // namespace

ChildReaper::ChildReaper()
    : wakeFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ChildReaper::~ChildReaper()
{
    {
        // The flag is set before wake(), so the woken thread is sure to see it when it next takes
        // the lock.
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    wake();

    if (thread.joinable())
        thread.join();

    // No lock is needed here: the thread is joined, so nothing else touches the list.
    for (auto& child : children)
        if (child.pidFd >= 0)
            ::close (child.pidFd);

    if (wakeFd >= 0)
        ::close (wakeFd);
}

void ChildReaper::wake()
{
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
    }
}

bool ChildReaper::watch (pid_t child, ExitHandler onExit)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopping || wakeFd < 0)
            return false;

        // Started while the lock is held, so two callers cannot both start it, and run() cannot
        // read the list before this child is in it.
        if (! thread.joinable())
        {
            try
            {
                thread = std::thread ([this] { run(); });
            }
            catch (const std::system_error&)
            {
                return false;
            }
        }

        children.push_back ({ child, openPidFd (child), std::move (onExit) });
    }

    // The thread may be asleep in poll with a descriptor list built before this child was added;
    // waking it makes it build a new one.
    wake();
    return true;
}

int ChildReaper::watchedCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) children.size();
}

void ChildReaper::run()
{
    for (;;)
    {
        // Rebuilt on each pass and used outside the lock. The descriptors stay open meanwhile,
        // because while the thread runs only this function closes them.
        std::vector<pollfd> waits { { wakeFd, POLLIN, 0 } };
        bool someWithoutFd = false;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (stopping)
                return;

            for (auto& child : children)
            {
                if (child.pidFd >= 0)
                    waits.push_back ({ child.pidFd, POLLIN, 0 });
                else
                    someWithoutFd = true;
            }
        }

        // With a descriptor for each child the wait has no limit. A single child without one turns
        // it into a check every 250 ms.
        const auto result = ::poll (waits.data(), (nfds_t) waits.size(), someWithoutFd ? pollWithoutPidFdMs : -1);

        if (result < 0 && errno != EINTR)
            return;

        // Reading sets the eventfd counter back to zero; left unread, it would make each later
        // poll return at once. The descriptor is non-blocking, so the read does not hang when a
        // child caused the wake-up.
        uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read (wakeFd, &count, sizeof (count));

        std::vector<std::pair<ExitHandler, int>> ended;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (stopping)
                return;

            for (auto it = children.begin(); it != children.end();)
            {
                int status = 0;
                pid_t reaped;

                // Asks for each pid by itself, never for just any child, so children started
                // elsewhere in the process keep their status for their own waiters.
                do
                    reaped = ::waitpid (it->pid, &status, WNOHANG);
                while (reaped < 0 && errno == EINTR);

                // ECHILD means the status can no longer be had here. The entry is dropped, but its
                // handler is not called because there is no status to give it.
                if (reaped == it->pid || (reaped < 0 && errno == ECHILD))
                {
                    if (it->pidFd >= 0)
                        ::close (it->pidFd);

                    if (reaped == it->pid && it->onExit)
                        ended.emplace_back (std::move (it->onExit), status);

                    it = children.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }

        // Outside the lock: a handler may hand over another child.
        for (auto& [handler, status] : ended)
            handler (status);
    }
}

std::optional<pid_t> spawnProcess (const std::vector<std::string>& arguments, bool searchPath)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    // posix_spawn finds the end of the arguments by this null. The pointers borrow from the
    // caller's strings, which outlive the call.
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // File actions run in the child in the order added. Closing starts at 3, so stdout and stderr
    // stay those of this process.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);

    // A blocked or ignored signal stays so across exec. The child therefore gets an empty mask,
    // and SIGPIPE and SIGCHLD go back to their defaults even if this process ignores them.
    sigset_t noSignals, resetSignals;
    sigemptyset (&noSignals);
    sigemptyset (&resetSignals);
    sigaddset (&resetSignals, SIGPIPE);
    sigaddset (&resetSignals, SIGCHLD);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &resetSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const auto error = searchPath ? ::posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ)
                                  : ::posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    // The posix_spawn calls return the error number itself, so errno is not consulted.
    if (error != 0)
        return std::nullopt;

    return child;
}

bool startDetached (ChildReaper& reaper, const std::vector<std::string>& arguments, bool searchPath, ExitHandler onExit)
{
    if (const auto child = spawnProcess (arguments, searchPath))
    {
        // Started is started: a reaper that is going away leaves the child to the system.
        reaper.watch (*child, std::move (onExit));
        return true;
    }

    return false;
}

} // namespace brisel::orvolite::platform
