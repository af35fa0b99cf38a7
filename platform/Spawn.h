#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace brisel::orvolite::platform
{

/** Called on the reaper's thread with the child's wait status once it ends. */
using ExitHandler = std::function<void (int status)>;

/** Waits for the children it is given on one thread of its own (started with the first child), so
    none stays a zombie. Its owner stops it by destroying it: the thread is woken and joined at once,
    whatever the children are doing; handlers of children still running then are never called. */
class ChildReaper
{
public:
    ChildReaper();
    ~ChildReaper();

    /** Reaps the child when it ends and then calls onExit (on the reaper's thread). Any thread,
        also from inside a handler. False when the reaper is stopping or has no thread. */
    bool watch (pid_t child, ExitHandler onExit = {});

    /** Children handed over and not yet reaped. */
    int watchedCount() const;

private:
    struct Child
    {
        pid_t pid = 0;
        int pidFd = -1;     // -1: the kernel gave none, so the child is polled
        ExitHandler onExit;
    };

    void run();
    void wake();

    mutable std::mutex lock;
    std::vector<Child> children;
    bool stopping = false;
    int wakeFd = -1;
    std::thread thread;

    ChildReaper (const ChildReaper&) = delete;
    ChildReaper& operator= (const ChildReaper&) = delete;
};

/** Starts a program with exactly these arguments (arguments[0] is the program), never through a
    shell; the child gets /dev/null as stdin, none of our other descriptors and default signal
    handling. searchPath looks the program up on PATH. Empty when it could not be started. */
std::optional<pid_t> spawnProcess (const std::vector<std::string>& arguments, bool searchPath);

/** spawnProcess, with the child handed to the reaper; false when the program could not be started. */
bool startDetached (ChildReaper& reaper, const std::vector<std::string>& arguments, bool searchPath,
                    ExitHandler onExit = {});

} // namespace brisel::orvolite::platform
