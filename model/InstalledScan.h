#pragma once

#include "catalog/CatalogCard.h"

#include <unordered_set>
#include <vector>

namespace brisel::orvolite
{

/** One product's installed scan. */
struct InstalledScan
{
    struct Install
    {
        juce::File bundle;      // the ".vst3" bundle folder, or the device package folder
        juce::String version;   // empty when not readable
    };

    juce::String productId;
    juce::Array<Install> installs;
    int probedLocations = 0;
};

/** One uninstall registration. An empty command means nothing was found. */
struct UninstallEntry
{
    juce::String keyName;
    juce::String displayName;
    juce::String displayVersion;
    juce::String publisher;
    juce::String installLocation;
    juce::String command;
    bool quiet = false;
    juce::String hive;
};

/** The Talmo application as its registration and the disk show it. */
struct TalmoAppScan
{
    bool installed = false;
    juce::String version;
    juce::File exe;
};

/*  Every function here is blocking, keeps no state and is safe on any thread. */

/** The machine and the per-user VST3 folders, in that order; they need not exist. */
juce::Array<juce::File> vst3Folders();

/** The bundle names to try, without duplicates (ignoring case) or empty entries. Names that
    could leave their folder (a path separator, ".", "..") are never offered. */
juce::StringArray bundleNameCandidates (const juce::String& productId, const juce::String& name);

/** The version in a module information text: the value of the first "Version" member, trimmed. */
juce::String versionFromModuleInfo (const juce::String& moduleInfoText);

/** The VST3 folders and the bundle names in each, read once for a whole shelf, so that the scan
    of every product does not list the folders and look for each name on disk again. */
struct Vst3Index
{
    juce::Array<juce::File> folders;
    std::vector<std::unordered_set<juce::String>> bundles;   // per folder: its "*.vst3" folders, without ".vst3"
    std::unordered_set<juce::String> anyFolder;              // the names of all folders together

    /** Lists vst3Folders() now. */
    static Vst3Index read();

    /** True when some folder listed a bundle named candidate + ".vst3": one look for all folders,
        since most candidates are in none. */
    bool listsAnywhere (const juce::String& candidate) const;

    /** True when the folder listed a bundle folder named candidate + ".vst3" (exact characters). */
    bool hasBundle (int folderIndex, const juce::String& candidate) const;
};

InstalledScan detectInstalled (const juce::String& productId, const juce::String& name);

/** The same scan against folders listed beforehand. */
InstalledScan detectInstalled (const juce::String& productId, const juce::String& name, const Vst3Index& index);

/** Copies a scan into the card: installed when it lists an install, the first non-empty version
    among its installs, and the number of places probed. */
void applyInstalledScan (CatalogCard& card, const InstalledScan& scan);

/** The first existing bundle of the product in the folders; else the first folder; else none. */
juce::File findPluginBundle (const juce::Array<juce::File>& folders, const juce::String& productId,
                             const juce::String& name);

/** The name rule: dn starts with wanted and is as long or continues with a space or a digit. */
bool displayNameMatches (const juce::String& dn, const juce::String& wanted);

UninstallEntry findUninstallEntry (const juce::String& productId, const juce::String& name);

/** Splits a registered command into the file and its parameters (a quoted path ends at its quote). */
void splitUninstallCommand (const juce::String& command, juce::String& file, juce::String& parameters);

/** 0 started, 1 cancelled by the user, 2 failed (no command, file missing, start failed). */
int runUninstaller (const UninstallEntry& entry);

TalmoAppScan findTalmoApp();

/** Fills the Talmo card's installed fields (installed, installedVersion, probeCount) and logs them. */
void scanTalmoApp (CatalogCard& card);

} // namespace brisel::orvolite
