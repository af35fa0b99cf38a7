#pragma once

#include "platform/Spawn.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <mutex>
#include <vector>

namespace brisel::orvolite::platform
{

/** Hands addresses, folders and files to the desktop. Calls return at once: true means the helper
    program was started, not that a window appeared. Nothing passes through a shell. */
class Shell
{
public:
    virtual ~Shell() = default;

    /** Opens an http://, https:// or mailto: address in the user's program for it; every other
        address is refused with false (see isOpenableAddress). */
    virtual bool openAddress (const juce::String& url) = 0;

    /** Opens an existing folder in the file manager; false for anything that is not a folder. */
    virtual bool openFolder (const juce::File& folder) = 0;

    /** Shows an existing file or folder selected in the file manager; false when it does not exist. */
    virtual bool revealFile (const juce::File& file) = 0;
};

/** The one address checker: after trimming, the address must start with http://, https:// or
    mailto: (any case), have something after it and hold no control characters (C0, DEL, C1). */
bool isOpenableAddress (const juce::String& url);

/** xdg-open by argument vector; reveal asks the file manager over D-Bus (dbus-send) and falls back to
    opening the parent folder when that cannot start or fails. Children are reaped in the background. */
class LinuxShell final : public Shell
{
public:
    bool openAddress (const juce::String& url) override;
    bool openFolder (const juce::File& folder) override;
    bool revealFile (const juce::File& file) override;

    /** The file:// address of a path with every byte outside [A-Za-z0-9-._~/] percent-encoded
        (so a comma cannot split dbus-send's array). */
    static juce::String fileAddressOf (const juce::File& file);

private:
    ChildReaper reaper;
};

/** A double that records every call and answers with a chosen result. Refused addresses still
    answer false, as the real shell does. Safe on any thread. */
class RecordingShell final : public Shell
{
public:
    enum class Kind { openAddress, openFolder, revealFile };

    struct Call
    {
        Kind kind;
        juce::String text; // the address, or the full path
    };

    explicit RecordingShell (bool resultToGive = true) : result (resultToGive) {}

    bool openAddress (const juce::String& url) override;
    bool openFolder (const juce::File& folder) override;
    bool revealFile (const juce::File& file) override;

    std::vector<Call> calls() const;
    void setResult (bool resultToGive);

private:
    bool record (Kind kind, const juce::String& text);

    mutable std::mutex lock;
    std::vector<Call> recorded;
    bool result;
};

/** The shell in use; a LinuxShell is made on first use. */
Shell& shell();

/** Replaces the shell in use (start-up or tests). Returns the previous one. */
std::unique_ptr<Shell> installShell (std::unique_ptr<Shell> replacement);

} // namespace brisel::orvolite::platform
