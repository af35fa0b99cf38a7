#pragma once

#include "platform/Spawn.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <mutex>
#include <vector>

namespace brisel::orvolite::platform
{

/** How an attempt to start a program ended. cancelled means the user declined to let it run. */
enum class StartResult { started, cancelled, failed };

/** Starts programs and lists the running ones. Starting never passes through a shell and never
    waits for the program; children are reaped in the background. Any thread. */
class Processes
{
public:
    virtual ~Processes() = default;

    /** Starts an executable file with exactly these arguments. A Windows program (a file that
        begins "MZ") is never run on this system: it is shown in the file manager instead. */
    virtual StartResult startFile (const juce::File& file, const juce::StringArray& arguments) = 0;

    /** Starts a registered uninstaller with its parameters, split into arguments at blanks. */
    virtual StartResult runUninstaller (const juce::File& file, const juce::String& parameters) = 0;

    /** The file names (without folders) of the running programs' first arguments. */
    virtual juce::StringArray runningProgramNames() = 0;
};

/** posix_spawn of the file itself (no PATH search) with an argument vector. */
class LinuxProcesses final : public Processes
{
public:
    StartResult startFile (const juce::File& file, const juce::StringArray& arguments) override;
    StartResult runUninstaller (const juce::File& file, const juce::String& parameters) override;
    juce::StringArray runningProgramNames() override;

    /** The basenames of argv[0] of every /proc/<pid>/cmdline under the given folder. */
    static juce::StringArray programNamesIn (const juce::File& procFolder);

private:
    ChildReaper reaper; // joined when this service is replaced or torn down
};

/** A double that records every start and answers with a chosen result; the running list is set. */
class RecordingProcesses final : public Processes
{
public:
    enum class Kind { startFile, runUninstaller };

    struct Call
    {
        Kind kind;
        juce::String path;
        juce::StringArray arguments;
    };

    explicit RecordingProcesses (StartResult resultToGive = StartResult::started) : result (resultToGive) {}

    StartResult startFile (const juce::File& file, const juce::StringArray& arguments) override;
    StartResult runUninstaller (const juce::File& file, const juce::String& parameters) override;
    juce::StringArray runningProgramNames() override;

    std::vector<Call> calls() const;
    void setResult (StartResult resultToGive);
    void setRunningProgramNames (juce::StringArray names);

private:
    mutable std::mutex lock;
    std::vector<Call> recorded;
    StartResult result;
    juce::StringArray running;
};

/** The parameters of a command line split at blanks, empty pieces dropped. */
juce::StringArray splitParameters (const juce::String& parameters);

/** The processes service in use; a LinuxProcesses is made on first use. */
Processes& processes();

/** Replaces the service in use (start-up or tests). Returns the previous one. */
std::unique_ptr<Processes> installProcesses (std::unique_ptr<Processes> replacement);

} // namespace brisel::orvolite::platform
