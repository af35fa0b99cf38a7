#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brisel::orvolite::platform
{

/** Called on a small thread with the child's wait status once it ends. */
using ExitHandler = std::function<void (int status)>;

/** Starts a program with exactly these arguments (arguments[0] is the program), never through a
    shell; the child gets /dev/null as stdin, none of our other descriptors and default signal
    handling. searchPath looks the program up on PATH. Empty when it could not be started. */
std::optional<pid_t> spawnProcess (const std::vector<std::string>& arguments, bool searchPath);

/** Waits for the child on a small thread of its own so it never stays a zombie. */
void reapInBackground (pid_t child, ExitHandler onExit = {});

/** spawnProcess followed by reapInBackground; false when the program could not be started. */
bool startDetached (const std::vector<std::string>& arguments, bool searchPath, ExitHandler onExit = {});

} // namespace brisel::orvolite::platform
