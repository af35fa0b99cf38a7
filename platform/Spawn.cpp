#include "platform/Spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

#include <juce_core/juce_core.h>

extern char** environ;

namespace brisel::orvolite::platform
{

void reapInBackground (pid_t child, ExitHandler onExit)
{
    auto wait = [child, onExit = std::move (onExit)]
    {
        int status = 0;
        pid_t result;

        do
            result = ::waitpid (child, &status, 0);
        while (result < 0 && errno == EINTR);

        if (result == child && onExit)
            onExit (status);
    };

    try
    {
        std::thread (std::move (wait)).detach();
    }
    catch (const std::system_error&)
    {
        jassertfalse; // no thread to be had: the child stays unreaped until this process ends
    }
}

std::optional<pid_t> spawnProcess (const std::vector<std::string>& arguments, bool searchPath)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);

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

    if (error != 0)
        return std::nullopt;

    return child;
}

bool startDetached (const std::vector<std::string>& arguments, bool searchPath, ExitHandler onExit)
{
    if (const auto child = spawnProcess (arguments, searchPath))
    {
        reapInBackground (*child, std::move (onExit));
        return true;
    }

    return false;
}

} // namespace brisel::orvolite::platform
