/*
 * Finds out which products are installed, in which version, and how to uninstall them. Plug-ins
 * are found by trying likely bundle names against an index of the VST3 folders, and the version
 * comes from a file inside the bundle. The Talmo application is found through its uninstall entry
 * in the registry instead. Both ways end in the same card fields: installed, version and probe
 * count. The order of names and folders matters throughout, because the first match or the first
 * known version wins.
 */
#include "model/InstalledScan.h"

#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/system/Processes.h"
#include "platform/system/UninstallRegistry.h"
#include "platform/system/Vst3Folders.h"

namespace brisel::orvolite
{

namespace
{
    static constexpr juce::int64 maxSmallFileBytes = 1 << 20; // module information and package records
    const juce::String bundleSuffix { ".vst3" };

    struct BuiltInBundle
    {
        const char* productId;
        const char* bundleName;
    };

    // Bundle names tried before the ones derived from the product's name and id.
    static constexpr BuiltInBundle builtInBundles[] {
        { "vantor", "Brisel Vantor" },
        { "skarde", "Brisel SKARDE" },
        { "glima",  "Brisel GLIMA" },
        { "braxo",  "Brisel BRAXO" },
        { "ostrel", "Brisel OSTREL" },
        { "zurmo",  "ZURMO" },
    };

    // A missing file and one above 1048576 bytes both read as empty text, which ends up as an
    // unknown version and not as an error.
    juce::String readSmallFile (const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() > maxSmallFileBytes)
            return {};

        return file.loadFileAsString();
    }

    // A number is accepted as well as text, so a version of 2 gives "2"; a missing, object or
    // array value gives an empty version.
    juce::String jsonVersionOf (const juce::File& file)
    {
        const auto parsed = parseJsonAnswer (readSmallFile (file));

        if (! isJsonObject (parsed))
            return {};

        const auto version = parsed.getProperty ("version", juce::var());
        return version.isVoid() || version.isObject() || version.isArray() ? juce::String() : version.toString();
    }

    /** A registry value of string type, else empty. */
    juce::String stringValue (const juce::var& key, const char* name)
    {
        const auto value = key.getProperty (name, juce::var());
        return value.isString() ? value.toString() : juce::String();
    }
} // namespace

// The machine folder comes first and therefore wins over the user's folder. The user's folder is
// left out when its path is unknown.
juce::Array<juce::File> vst3Folders()
{
    juce::Array<juce::File> folders { platform::machineVst3Folder() };

    const auto user = platform::userVst3Folder();

    if (user.getFullPathName().isNotEmpty())
        folders.add (user);

    return folders;
}

juce::StringArray bundleNameCandidates (const juce::String& productId, const juce::String& name)
{
    juce::StringArray candidates;

    // Four is the maximum: the built-in name, the given name, "Brisel" with the id, and the id
    // alone.
    candidates.ensureStorageAllocated (4);

    auto add = [&candidates] (const juce::String& candidate)
    {
        // Names that differ only in case are kept once. The plain-name test matters because a
        // candidate becomes part of a path, and product ids and names come from outside.
        if (candidate.isNotEmpty() && ! candidates.contains (candidate, true) && platform::isPlainFileName (candidate))
            candidates.add (candidate);
    };

    for (const auto& entry : builtInBundles)
    {
        if (productId.equalsIgnoreCase (entry.productId))
        {
            add (entry.bundleName);
            break;
        }
    }

    const auto upperId = productId.toUpperCase();
    add (name.trim());
    add (("Brisel " + upperId).trim());
    add (upperId.trim());
    return candidates;
}

// Searches the text instead of parsing it and takes the first "Version" key. The quotes belong to
// the search, so "SDKVersion" does not match. From "Version": "1.4.2" it finds the colon, then the
// next two quotes, and returns 1.4.2. If any of these is missing, the version is empty.
juce::String versionFromModuleInfo (const juce::String& text)
{
    const int key = text.indexOf ("\"Version\"");

    if (key < 0)
        return {};

    const int colon = text.indexOfChar (key, ':');

    if (colon < 0)
        return {};

    const int open = text.indexOfChar (colon, '"');

    if (open < 0)
        return {};

    const int close = text.indexOfChar (open + 1, '"');

    if (close < 0)
        return {};

    return text.substring (open + 1, close).trim();
}

Vst3Index Vst3Index::read()
{
    Vst3Index index;
    index.folders = vst3Folders();

    for (const auto& folder : index.folders)
    {
        std::unordered_set<juce::String> names;

        // Looks only at directories directly inside the folder; plug-ins in subfolders are not
        // listed. "Brisel GLIMA.vst3" is stored as "Brisel GLIMA", the form the candidates have.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.vst3", juce::File::findDirectories))
            if (const auto fileName = entry.getFile().getFileName(); fileName.endsWith (bundleSuffix))
                names.insert (fileName.dropLastCharacters (bundleSuffix.length()));

        index.anyFolder.insert (names.begin(), names.end());
        // A folder without bundles also adds its empty set, because hasBundle relies on bundles
        // and folders sharing the same positions. The names are moved away here, so the combined
        // set has to be filled first.
        index.bundles.push_back (std::move (names));
    }

    return index;
}

bool Vst3Index::listsAnywhere (const juce::String& candidate) const
{
    return anyFolder.count (candidate) > 0;
}

bool Vst3Index::hasBundle (int folderIndex, const juce::String& candidate) const
{
    return folderIndex >= 0 && folderIndex < (int) bundles.size() && bundles[(size_t) folderIndex].count (candidate) > 0;
}

// Reads the folders anew for this one product; for many products, read the index once and use the
// other overload.
InstalledScan detectInstalled (const juce::String& productId, const juce::String& name)
{
    return detectInstalled (productId, name, Vst3Index::read());
}

InstalledScan detectInstalled (const juce::String& productId, const juce::String& name, const Vst3Index& index)
{
    InstalledScan scan;
    scan.productId = productId;

    // This product is a package for Max and not a VST3 bundle, so the index is not used. The
    // external file decides whether it is installed; the two JSON files only supply the version,
    // the second when the first gives none.
    if (productId.equalsIgnoreCase ("sorvik"))
    {
        const auto package = platform::documentsFolder().getChildFile ("Max 9").getChildFile ("Packages").getChildFile ("Brisel Quinor");
        scan.probedLocations = 1;

        if (package.getChildFile ("externals").getChildFile ("bsorvik.mxe64").existsAsFile())
        {
            auto version = jsonVersionOf (package.getChildFile ("brisel-engine.json"));

            if (version.isEmpty())
                version = jsonVersionOf (package.getChildFile ("package-info.json"));

            scan.installs.add ({ package, version });
        }

        return scan;
    }

    juce::StringArray recorded;

    for (const auto& candidate : bundleNameCandidates (productId, name))
    {
        const bool listed = index.listsAnywhere (candidate);

        for (int f = 0; f < index.folders.size(); ++f)
        {
            // Counts each pair of name and folder, even when the index already rules it out. For
            // id "vantor" and name "Brisel Vantor" the candidates are "Brisel Vantor" and
            // "VANTOR", which makes 4 probes with two folders.
            ++scan.probedLocations;

            if (! listed || ! index.hasBundle (f, candidate))
                continue;

            const auto bundle = index.folders.getReference (f).getChildFile (candidate + bundleSuffix);
            // Keyed by the lower-cased full path, so a bundle reached through two equal folder
            // entries is recorded once.
            const auto key = bundle.getFullPathName().toLowerCase();

            // Listed a moment ago; it may have gone since.
            if (! bundle.isDirectory() || recorded.contains (key))
                continue;

            recorded.add (key);
            const auto info = bundle.getChildFile ("Contents").getChildFile ("Resources").getChildFile ("moduleinfo.json");
            scan.installs.add ({ bundle, versionFromModuleInfo (readSmallFile (info)) });
        }
    }

    return scan;
}

// Asks the disk directly, name by name and then folder by folder. When nothing is found it returns
// the first folder itself, or an empty file without folders, so the caller cannot take the result
// for an existing bundle.
juce::File findPluginBundle (const juce::Array<juce::File>& folders, const juce::String& productId,
                             const juce::String& name)
{
    for (const auto& candidate : bundleNameCandidates (productId, name))
        for (const auto& folder : folders)
            if (const auto bundle = folder.getChildFile (candidate + ".vst3"); bundle.isDirectory())
                return bundle;

    return folders.isEmpty() ? juce::File() : folders.getFirst();
}

// The comparison is case-sensitive, so callers pass both texts in lower case. "brisel glima"
// matches "brisel glima" and "brisel glima 2", but not "brisel glimax", where a letter follows.
bool displayNameMatches (const juce::String& dn, const juce::String& wanted)
{
    // Every text starts with the empty text, so an empty wanted name would otherwise match all
    // programs.
    if (wanted.isEmpty() || ! dn.startsWith (wanted))
        return false;

    if (dn.length() == wanted.length())
        return true;

    const auto next = dn[wanted.length()];
    return next == ' ' || juce::CharacterFunctions::isDigit (next);
}

// Returns the first match in the order of the registry views, or an empty entry. Callers recognise
// that by its empty command.
UninstallEntry findUninstallEntry (const juce::String& productId, const juce::String& name)
{
    auto& registry = platform::uninstallRegistry();
    const auto wantedById = productId.trim().isNotEmpty() ? "brisel " + productId.trim().toLowerCase() : juce::String();
    const auto wantedByName = name.trim().toLowerCase();

    for (const auto& view : platform::uninstallRegistryViews())
    {
        for (const auto& keyName : registry.keyNames (view))
        {
            const auto key = registry.readKey (view, keyName);

            if (! isJsonObject (key))
                continue;

            const auto dn = stringValue (key, "DisplayName").trim().toLowerCase();
            const auto pub = stringValue (key, "Publisher").trim().toLowerCase();

            // An entry named "brisel orvo", alone or followed by a space or digit, is never
            // offered as a product.
            if (dn.isEmpty() || displayNameMatches (dn, "brisel orvo"))
                continue;

            if (pub.isNotEmpty() && ! pub.contains ("brisel"))
                continue;

            // Without a publisher the bare product name could be anyone's program.
            if (pub.isEmpty() && ! dn.contains ("brisel"))
                continue;

            // Either name is enough, and a blank id or name matches nothing.
            if (! displayNameMatches (dn, wantedById) && ! displayNameMatches (dn, wantedByName))
                continue;

            UninstallEntry entry;
            entry.keyName = keyName;
            entry.displayName = stringValue (key, "DisplayName");
            entry.displayVersion = stringValue (key, "DisplayVersion");
            entry.publisher = stringValue (key, "Publisher");
            entry.installLocation = stringValue (key, "InstallLocation");

            const auto quietCommand = stringValue (key, "QuietUninstallString");
            entry.quiet = quietCommand.isNotEmpty();
            // The quiet command is preferred, and the quiet flag tells which of the two was taken.
            entry.command = entry.quiet ? quietCommand : stringValue (key, "UninstallString");
            entry.hive = view;
            return entry;
        }
    }

    return {};
}

void splitUninstallCommand (const juce::String& command, juce::String& file, juce::String& parameters)
{
    const auto trimmed = command.trim();

    if (trimmed.startsWithChar ('"'))
    {
        const auto rest = trimmed.substring (1);
        const int close = rest.indexOfChar ('"');
        file = close >= 0 ? rest.substring (0, close) : rest;
        parameters = close >= 0 ? rest.substring (close + 1).trim() : juce::String();
        return;
    }

    file = trimmed.upToFirstOccurrenceOf (" ", false, false);
    parameters = trimmed.fromFirstOccurrenceOf (" ", false, false).trim();
}

// Returns 0 when the uninstaller was started, 1 when the start was cancelled and 2 when there is
// no usable command or the start failed. 0 does not say that the uninstall has finished.
int runUninstaller (const UninstallEntry& entry)
{
    if (entry.command.isEmpty())
        return 2;

    juce::String path, parameters;
    splitUninstallCommand (entry.command, path, parameters);

    // A relative path is refused, since it would be resolved against the current directory and
    // could name a different program.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
    {
        logRedacted ("[Uninstall] uninstaller is registered but MISSING on disk: " + path);
        return 2;
    }

    switch (platform::processes().runUninstaller (juce::File (path), parameters))
    {
        case platform::StartResult::started:   return 0;
        case platform::StartResult::cancelled: return 1;
        case platform::StartResult::failed:    break;
    }

    logRedacted ("[Uninstall] the uninstaller could not be started: " + path);
    return 2;
}

TalmoAppScan findTalmoApp()
{
    TalmoAppScan scan;
    const auto entry = findUninstallEntry (talmoProductId, talmoDisplayName);
    const auto location = entry.installLocation.trim();

    // An entry without a command counts as not installed, even if its folder exists.
    if (entry.command.isEmpty() || location.isEmpty() || ! juce::File::isAbsolutePath (location))
        return scan;

    const auto exe = juce::File (location).getChildFile (talmoExecutableName);

    // An uninstall entry can outlast the program's files, so the executable itself has to be
    // there.
    if (! exe.existsAsFile())
        return scan;

    scan.installed = true;
    scan.version = entry.displayVersion.trim();
    scan.exe = exe;
    return scan;
}

// Fills the same three fields as applyInstalledScan. The probe count is always 1, found or not.
void scanTalmoApp (CatalogCard& card)
{
    const auto app = findTalmoApp();
    card.installed = app.installed;
    card.installedVersion = app.version;
    card.probeCount = 1;
    logRedacted ("[Scan] talmo installed=" + juce::String (app.installed ? 1 : 0)
                 + " version=" + (app.version.isEmpty() ? juce::String ("-") : app.version)
                 + " exe=" + (app.installed ? app.exe.getFullPathName() : juce::String ("-")));
}

void applyInstalledScan (CatalogCard& card, const InstalledScan& scan)
{
    card.installed = ! scan.installs.isEmpty();
    card.installedVersion = {};

    // The first install with a known version supplies it: versions "" and "1.4" give "1.4". If
    // none is known, the card is installed with an empty version.
    for (const auto& install : scan.installs)
    {
        if (install.version.isNotEmpty())
        {
            card.installedVersion = install.version;
            break;
        }
    }

    card.probeCount = scan.probedLocations;
}

} // namespace brisel::orvolite
