#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace brisel::orvolite::platform
{

/** Where the program's per-user files and the user's own folders are.
    The real one reads the XDG variables once; tests install a double with fixed roots. */
class Folders
{
public:
    virtual ~Folders() = default;

    /** The per-user data folder ("Brisel" under the configuration home). Not created here. */
    virtual juce::File dataFolder() const = 0;
    /** The per-user data home ($XDG_DATA_HOME or ~/.local/share), for keys. */
    virtual juce::File dataHome() const = 0;
    virtual juce::File downloadsFolder() const = 0;
    virtual juce::File musicFolder() const = 0;
    virtual juce::File documentsFolder() const = 0;
};

/** XDG locations: $XDG_CONFIG_HOME or ~/.config + "Brisel"; user dirs from ~/.config/user-dirs.dirs. */
class LinuxFolders final : public Folders
{
public:
    LinuxFolders();

    juce::File dataFolder() const override       { return data; }
    juce::File dataHome() const override         { return home; }
    juce::File downloadsFolder() const override  { return downloads; }
    juce::File musicFolder() const override      { return music; }
    juce::File documentsFolder() const override  { return documents; }

    /** Reads one entry (for example "XDG_MUSIC_DIR") of a user-dirs.dirs text, with $HOME expanded.
        Empty when the entry is missing or not an absolute path after expansion. */
    static juce::String readUserDir (const juce::String& userDirsText, const juce::String& key,
                                     const juce::String& homePath);

private:
    juce::File data, home, downloads, music, documents;
};

/** A double with every root under one folder: <root>/config/Brisel, <root>/share, <root>/Downloads, ... */
class FixedFolders final : public Folders
{
public:
    explicit FixedFolders (juce::File rootToUse) : root (std::move (rootToUse)) {}

    juce::File dataFolder() const override       { return root.getChildFile ("config").getChildFile ("Brisel"); }
    juce::File dataHome() const override         { return root.getChildFile ("share"); }
    juce::File downloadsFolder() const override  { return root.getChildFile ("Downloads"); }
    juce::File musicFolder() const override      { return root.getChildFile ("Music"); }
    juce::File documentsFolder() const override  { return root.getChildFile ("Documents"); }

private:
    juce::File root;
};

/** The folders in use; a LinuxFolders is made on first use. Call from any thread once installed. */
const Folders& folders();

/** Replaces the folders in use (start-up or tests, before other threads run). Returns the previous one. */
std::unique_ptr<Folders> installFolders (std::unique_ptr<Folders> replacement);

inline juce::File dataFolder()      { return folders().dataFolder(); }
inline juce::File downloadsFolder() { return folders().downloadsFolder(); }
inline juce::File musicFolder()     { return folders().musicFolder(); }
inline juce::File documentsFolder() { return folders().documentsFolder(); }

} // namespace brisel::orvolite::platform
