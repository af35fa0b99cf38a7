/*
 * Turns requests to open an address, folder or file into child processes begun with startDetached
 * and collected by a ChildReaper. LinuxShell checks its input first and starts a helper only when
 * the check passes; RecordingShell starts nothing and keeps a list under its own lock. Callers
 * reach the installed one through shell(), which shares shellLock with installShell.
 */
#include "platform/Shell.h"
#include "platform/Spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace brisel::orvolite::platform
{

namespace
{
    bool xdgOpen (ChildReaper& reaper, const juce::String& what)
    {
        // The text travels as one argument, so spaces or quotes in it need no escaping.
        return startDetached (reaper, { "xdg-open", what.toStdString() }, true);
    }

    std::mutex shellLock;
    std::unique_ptr<Shell>& currentShell()
    {
        static std::unique_ptr<Shell> current;
        return current;
    }
} // namespace

bool isOpenableAddress (const juce::String& url)
{
    const auto address = url.trim();

    // Runs on the trimmed text, so a trailing newline is dropped, while one in the middle refuses
    // the address.
    for (auto character : address)
        if (character < 0x20 || (character >= 0x7f && character <= 0x9f)) // C0, DEL and C1
            return false;

    for (auto* scheme : { "http://", "https://", "mailto:" })
        if (address.startsWithIgnoreCase (scheme))
            return address.length() > juce::String (scheme).length();

    return false;
}

bool LinuxShell::openAddress (const juce::String& url)
{
    return isOpenableAddress (url) && xdgOpen (reaper, url.trim());
}

bool LinuxShell::openFolder (const juce::File& folder)
{
    return folder.isDirectory() && xdgOpen (reaper, folder.getFullPathName());
}

bool LinuxShell::revealFile (const juce::File& file)
{
    if (! file.exists())
        return false;

    const auto parent = file.getParentDirectory();

    // Runs on the reaper's thread, which this shell owns and joins before it goes.
    auto openParentUnlessShown = [this, parent] (int status)
    {
        // A helper killed by a signal counts as a failure too, since WEXITSTATUS means something
        // only after a normal exit.
        if (! (WIFEXITED (status) && WEXITSTATUS (status) == 0))
            xdgOpen (reaper, parent.getFullPathName());
    };

    const std::vector<std::string> showItems {
        "dbus-send", "--session", "--dest=org.freedesktop.FileManager1", "--type=method_call",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
        ("array:string:" + fileAddressOf (file)).toStdString(), "string:"
    };

    // The direct fallback runs only when nothing was started, and then the handler is never
    // called, so the parent is not opened twice.
    return startDetached (reaper, showItems, true, openParentUnlessShown) || xdgOpen (reaper, parent.getFullPathName());
}

juce::String LinuxShell::fileAddressOf (const juce::File& file)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::string path = file.getFullPathName().toStdString();

    std::string encoded = "file://";

    for (const auto byte : path)
    {
        const auto c = static_cast<unsigned char> (byte);

        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            encoded += (char) c;
        else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            encoded += (char) c;
        else
        {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 0x0f];
        }
    }

    return juce::String (encoded);
}

bool RecordingShell::openAddress (const juce::String& url)
{
    // Recorded before the check, so refused addresses show up in calls() as well.
    return record (Kind::openAddress, url) && isOpenableAddress (url);
}

bool RecordingShell::openFolder (const juce::File& folder)
{
    return record (Kind::openFolder, folder.getFullPathName());
}

bool RecordingShell::revealFile (const juce::File& file)
{
    return record (Kind::revealFile, file.getFullPathName());
}

std::vector<RecordingShell::Call> RecordingShell::calls() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return recorded;
}

void RecordingShell::setResult (bool resultToGive)
{
    const std::lock_guard<std::mutex> guard (lock);
    result = resultToGive;
}

bool RecordingShell::record (Kind kind, const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (lock);
    recorded.push_back ({ kind, text });
    return result;
}

Shell& shell()
{
    const std::lock_guard<std::mutex> guard (shellLock);
    auto& current = currentShell();

    if (current == nullptr)
        current = std::make_unique<LinuxShell>();

    // The reference outlives the lock. After installShell it stays valid only while the caller
    // keeps the returned previous shell alive.
    return *current;
}

std::unique_ptr<Shell> installShell (std::unique_ptr<Shell> replacement)
{
    const std::lock_guard<std::mutex> guard (shellLock);
    auto previous = std::move (currentShell());
    // A null replacement is allowed: the next shell() call then makes a new LinuxShell.
    currentShell() = std::move (replacement);
    return previous;
}

} // namespace brisel::orvolite::platform
