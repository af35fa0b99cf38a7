#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace brisel::orvolite::sorvik
{

/** The outcome of one package installation. */
struct PackageResult
{
    bool ok = false;
    bool busy = false;                      // Live or Max runs, or the package folder is held; retry later
    juce::String error;                     // the result word when not ok
    juce::StringArray oldFilesRemoved;
    juce::StringArray oldFilesKept;
    juce::StringArray legacyPackagesRemoved;
    juce::String signatureDetail;
};

/** What installDeviceFile last wrote into the User Library. */
struct StagingRecord
{
    bool valid = false;
    juce::String path;
    juce::String sha256;
    juce::StringArray createdFolders;
};

using HostBusyCheck = std::function<bool()>;
using SignatureCheck = std::function<bool (const juce::File& file, juce::String& detail)>;

/** The largest entry and the largest whole package we unpack; a claimed size above either is refused
    before anything is written. */
constexpr juce::int64 maxEntryBytes = (juce::int64) 512 * 1024 * 1024;
constexpr juce::int64 maxPackageBytes = (juce::int64) 1024 * 1024 * 1024;

/** Unpacks, verifies and swaps the package into the Packages folder. Blocking. */
PackageResult installMaxPackage (const juce::File& archive, const juce::String& version,
                                 const juce::String& archiveSha256, const juce::File& packagesFolder,
                                 const juce::File& legacyDeviceFolder, HostBusyCheck isHostBusy,
                                 SignatureCheck signatureCheck);

bool verifyMaxPackage (const juce::File& packageFolder, const juce::String& version, juce::String& error);
juce::StringArray removeLegacyPackages (const juce::File& packagesFolder);
void clearStaging (const juce::File& packagesFolder);
juce::Array<juce::File> oldEngineFiles (const juce::File& folder);

/** Copies the device patch into the User Library; never touches a file it did not write. */
juce::String installDeviceFile (const juce::File& packageFolder, const juce::File& userLibrary, const juce::File& recordFile);

StagingRecord readStagingRecord (const juce::File& file);
/** A null record deletes the file. */
bool writeStagingRecord (const juce::File& file, const StagingRecord* record);
bool replaceFileAtomically (const juce::File& target, const juce::String& text);

/** The User Library named by the newest Live's Library.cfg under the application-data folder's
    "Ableton"; empty when none names an existing folder. */
juce::File readLibraryCfg (const juce::File& applicationDataFolder);
juce::String xmlElementValue (const juce::String& section, const juce::String& element);

/** False for any character above 127; otherwise a whole-text ECMAScript match. */
bool matchesPattern (const juce::String& text, const char* pattern);

} // namespace brisel::orvolite::sorvik
