/*
 * Starts programs from an explicit argument vector, lists running ones by reading a process
 * folder, and holds the one service object the program uses for both. The Linux service sends
 * Windows executables to the file manager and spawns everything else detached, with its reaper
 * collecting the children. A recording double keeps the requested starts under its own lock and
 * answers with a preset result. The service slot has a separate lock, fills itself on first use
 * and can be swapped, which passes ownership of the old service to the caller.
 */
#include "platform/system/Processes.h"
#include "platform/Shell.h"
#include "platform/Spawn.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace brisel::orvolite::platform
{

namespace
{
    // The file's full path becomes argv[0] and each argument stays one element, so blanks and
    // quotes inside an argument need no escaping. A result of started says the launch succeeded,
    // nothing about how the program ends.
    StartResult spawnFile (ChildReaper& reaper, const juce::File& file, const juce::StringArray& arguments)
    {
        if (! file.existsAsFile())
            return StartResult::failed;

        std::vector<std::string> argv { file.getFullPathName().toStdString() };

        for (const auto& argument : arguments)
            argv.push_back (argument.toStdString());

        return startDetached (reaper, argv, false) ? StartResult::started : StartResult::failed;
    }

    // Guards the slot below, not the calls made on the service it holds.
    std::mutex processesLock;
    std::unique_ptr<Processes>& currentProcesses()
    {
        static std::unique_ptr<Processes> current;
        return current;
    }
} // namespace

// Quotes group text containing blanks and are then removed, so /S "/D=C:\My Dir" gives two
// arguments, /S and /D=C:\My Dir.
juce::StringArray splitParameters (const juce::String& parameters)
{
    juce::StringArray pieces;
    pieces.addTokens (parameters, " \t", "\"");
    pieces.removeEmptyStrings();

    for (auto& piece : pieces)
        piece = piece.removeCharacters ("\"");

    // A quoted empty piece still held its two quote characters at the first removal and becomes
    // empty once they are stripped, so it is dropped here.
    pieces.removeEmptyStrings();
    return pieces;
}

namespace
{
    // A file that cannot be opened or is shorter than two bytes counts as not Windows; startFile
    // then passes it to spawnFile, which fails if it does not exist.
    bool isWindowsProgram (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char magic[2] {};
        return in.openedOk() && in.read (magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    }
} // namespace

StartResult LinuxProcesses::startFile (const juce::File& file, const juce::StringArray& arguments)
{
    // A Windows installer cannot run here and is never executed natively: it is shown in the file
    // manager instead, which is as far as this system can take it.
    if (isWindowsProgram (file))
    {
        const auto shown = shell().revealFile (file);
        juce::Logger::writeToLog ("[Install] Windows program handed to the file manager, not run: " + file.getFileName()
                                  + (shown ? "" : " (no file manager answered)"));
        // Here started means that the file manager showed the file; the arguments are not used.
        return shown ? StartResult::started : StartResult::failed;
    }

    return spawnFile (reaper, file, arguments);
}

StartResult LinuxProcesses::runUninstaller (const juce::File& file, const juce::String& parameters)
{
    // No elevation prompt here, so nothing is ever declined: started or failed.
    return spawnFile (reaper, file, splitParameters (parameters));
}

juce::StringArray LinuxProcesses::programNamesIn (const juce::File& procFolder)
{
    juce::StringArray names;

    for (const auto& entry : procFolder.findChildFiles (juce::File::findDirectories, false))
    {
        // Process folders are named by their number; others, such as /proc/sys, are skipped.
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        // /proc files report a size of 0, so they are read until the end rather than by size.
        char bytes[4096];
        // A process may end between the listing and this open, so failure just skips the entry.
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile by other threads.
        const int fd = ::open (entry.getChildFile ("cmdline").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            continue;

        const auto got = ::read (fd, bytes, sizeof (bytes));
        ::close (fd);

        // Kernel threads have an empty command line and are left out here.
        if (got <= 0)
            continue;

        // argv[0] ends at the first NUL.
        size_t length = 0;

        // Bounded by the bytes read, since the buffer need not contain a NUL. For /usr/bin/foo
        // followed by a NUL and -x, length stops at 12 and the name becomes foo.
        while (length < (size_t) got && bytes[length] != 0)
            ++length;

        const juce::String first (juce::CharPointer_UTF8 (bytes), length);
        // A first argument without a slash is kept whole. Several processes of one program each
        // add their name, so the list can hold duplicates.
        const auto name = first.fromLastOccurrenceOf ("/", false, false);

        if (name.isNotEmpty())
            names.add (name);
    }

    return names;
}

juce::StringArray LinuxProcesses::runningProgramNames()
{
    return programNamesIn (juce::File ("/proc"));
}

// Nothing is launched and the file need not exist; the call is recorded and the preset result
// returned.
StartResult RecordingProcesses::startFile (const juce::File& file, const juce::StringArray& arguments)
{
    const std::lock_guard<std::mutex> guard (lock);
    recorded.push_back ({ Kind::startFile, file.getFullPathName(), arguments });
    return result;
}

StartResult RecordingProcesses::runUninstaller (const juce::File& file, const juce::String& parameters)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Split by the same function as the real service, so recorded arguments match what would be
    // passed to the program.
    recorded.push_back ({ Kind::runUninstaller, file.getFullPathName(), splitParameters (parameters) });
    return result;
}

juce::StringArray RecordingProcesses::runningProgramNames()
{
    const std::lock_guard<std::mutex> guard (lock);
    return running;
}

std::vector<RecordingProcesses::Call> RecordingProcesses::calls() const
{
    // Returns a copy made under the lock, so the caller can inspect it while other threads go on
    // recording.
    const std::lock_guard<std::mutex> guard (lock);
    return recorded;
}

void RecordingProcesses::setResult (StartResult resultToGive)
{
    const std::lock_guard<std::mutex> guard (lock);
    result = resultToGive;
}

void RecordingProcesses::setRunningProgramNames (juce::StringArray names)
{
    const std::lock_guard<std::mutex> guard (lock);
    running = std::move (names);
}

// Creation happens under the lock, so simultaneous first callers get the same object. The
// reference outlives the lock and stays valid as long as that service does, so whoever replaces it
// must keep the returned owner until users are done.
Processes& processes()
{
    const std::lock_guard<std::mutex> guard (processesLock);
    auto& current = currentProcesses();

    if (current == nullptr)
        current = std::make_unique<LinuxProcesses>();

    return *current;
}

// Ownership moves out before the replacement moves in, so the old service is destroyed by the
// caller, outside this lock. The result is null if no service was made yet, and installing null
// makes the next processes() call create a fresh LinuxProcesses.
std::unique_ptr<Processes> installProcesses (std::unique_ptr<Processes> replacement)
{
    const std::lock_guard<std::mutex> guard (processesLock);
    auto previous = std::move (currentProcesses());
    currentProcesses() = std::move (replacement);
    return previous;
}

} // namespace brisel::orvolite::platform
