#pragma once

// A child process for the tests and benchmarks that drive the real program from outside, and the
// bounded poll they wait with.
#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace brisel::orvolite::testsupport
{
    static constexpr int boundMs = 20000; // generous for a loaded machine; polling ends as soon as it holds

    template <typename Condition>
    bool waitUntil (Condition condition, int bound = boundMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) bound;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();

            juce::Thread::sleep (20); // a poll interval, not a wait for a result
        }

        return true;
    }

    /** A child process with its output in a file; killed and reaped when it goes. */
    class Child
    {
    public:
        Child (const juce::StringArray& args, const juce::File& output)
        {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            std::vector<std::string> storage;
            for (auto& a : args) storage.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& s : storage) argv.push_back (s.data());
            argv.push_back (nullptr);

            if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
        }

        ~Child()
        {
            if (pid > 0 && ! exitCode.has_value())
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        bool started() const { return pid > 0; }
        pid_t processId() const { return pid; }

        /** The exit code once the process ended (polled without blocking). */
        std::optional<int> poll()
        {
            if (pid <= 0 || exitCode.has_value())
                return exitCode;

            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

            return exitCode;
        }

        std::optional<int> waitForExit (int bound = boundMs)
        {
            waitUntil ([this] { return poll().has_value(); }, bound);
            return poll();
        }

        void terminate()
        {
            if (pid > 0 && ! poll().has_value())
            {
                ::kill (pid, SIGTERM);

                if (! waitForExit (5000))
                    ::kill (pid, SIGKILL);

                waitForExit();
            }
        }

    private:
        pid_t pid = -1;
        std::optional<int> exitCode;
    };
} // namespace brisel::orvolite::testsupport
