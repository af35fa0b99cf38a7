/*
 * Installs a zip archive as a Max package and places the device patch from it in the Ableton User
 * Library. The package is unpacked into a staging folder, checked against its own manifest, and
 * only then swapped with the installed one by moving folders, so a failure before the swap leaves
 * the old package in place. The device file is handled separately, with a small JSON record that
 * tells a copy written here from one the user changed. What lasts between runs is on disk: the
 * staging folder, the record and the installed files. Failures come back as short words or "left:
 * ..." texts.
 */
#include "install/SorvikFiles.h"

#include "base/FileDigest.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <cstring>
#include <regex>

namespace brisel::orvolite::sorvik
{
namespace
{
    // This one name must match in four places: the archive's top folder, package-info.json, the
    // manifest's "package" and the installed folder.
    const juce::String packageName { "Brisel Quinor" };
    const juce::String devicePatch { "patchers/Quinor.amxd" };
    // This and devicePatch are also looked up as keys in the manifest, so they must keep forward
    // slashes and the manifest's exact case.
    const juce::String engineFile { "externals/bsorvik.mxe64" };

    // No file system takes a longer path; the framework's folder checks recurse once per segment.
    constexpr int longestPath = 4096;

    // Beside the packages folder, not in it, so a half-unpacked package never appears among the
    // installed ones. As a sibling it is normally on the same volume, where moving a folder is a
    // rename.
    juce::File stagingFolderFor (const juce::File& packagesFolder)
    {
        return packagesFolder.getParentDirectory().getChildFile (".brisel-staging");
    }

    // The staging folder is shared by several steps, so it goes only when nothing is left in it.
    void deleteIfEmpty (const juce::File& folder)
    {
        if (folder.isDirectory() && folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
            folder.deleteFile();
    }

    // A missing file gives a void var. Reading a property of that yields the default, so callers
    // can go on without a separate existence check.
    juce::var readJson (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};

        return parseJsonAnswer (platform::loadFileAsText (file));
    }

    // Empty when the file or the name is missing, which can match no package name compared with
    // it.
    juce::String nameOfPackageInfo (const juce::File& folder)
    {
        const auto info = readJson (folder.getChildFile ("package-info.json"));
        return info.isObject() ? info.getProperty ("name", {}).toString() : juce::String();
    }

    // Milliseconds, used to name staging folders so that one run's "new-" and "old-" folders
    // belong together.
    juce::String stampNow()
    {
        return juce::String (platform::clock().currentTimeMillis());
    }

    /** The file an entry name stands for, or nothing when the name could leave the folder. */
    bool entryTarget (const juce::String& rawName, const juce::File& folder, juce::File& target)
    {
        // The framework's zip reader takes names as UTF-8 unchecked; any text operation on one that
        // is not runs past its end (and made the folder check below recurse for ever).
        const auto* raw = rawName.toRawUTF8();

        if (! platform::isWellFormedUtf8 (raw, std::strlen (raw)))
            return false;

        // Both separators become one, so the tests below see every form: "Brisel Quinor\..\x"
        // turns into "Brisel Quinor/../x" and is refused.
        const auto name = rawName.replaceCharacter ('\\', '/');

        // The required prefix puts everything under one top folder, the only one installMaxPackage
        // later moves into place. A colon could name a drive or an alternate stream on Windows.
        if (name.length() > longestPath || ! name.startsWith (packageName + "/") || name.contains ("/../") || name.endsWith ("/..")
            || name.containsChar (':') || name.containsChar ('\0'))
            return false;

        target = platform::confinedFile (folder, name);
        return target != juce::File();
    }

    /** Writes one entry by streaming it, never more bytes than the entry claims. */
    bool unpackEntry (juce::ZipFile& zip, int index, const juce::File& target)
    {
        const auto* entry = zip.getEntry (index);

        // A trailing separator marks a folder entry, which has no content to stream.
        if (entry->filename.endsWithChar ('/') || entry->filename.endsWithChar ('\\'))
            return target.createDirectory().wasOk();

        if (! target.getParentDirectory().createDirectory().wasOk())
            return false;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return false;

        // JUCE's FileOutputStream appends to an existing file, so a name that occurs twice in the
        // archive would otherwise be joined to the first one's bytes.
        target.deleteFile();
        juce::FileOutputStream out (target);

        if (! out.openedOk())
            return false;

        constexpr int blockBytes = 65536;   // streamed; an entry is never held whole
        juce::HeapBlock<char> block (blockBytes);
        juce::int64 written = 0;

        for (;;)
        {
            const auto got = in->read (block, blockBytes);

            if (got < 0)
                return false;

            if (got == 0)
                break;

            written += got;

            // Tested before writing: if an entry claims 100 bytes and the first block brings 120,
            // nothing of that block reaches the disk. This makes the size limits checked in
            // installMaxPackage hold for the real data.
            if (written > entry->uncompressedSize || ! out.write (block, (size_t) got))
                return false;
        }

        out.flush();
        // The flush comes first so that an error in the buffered bytes shows in the status. The
        // comparison also fails an entry that ended early.
        return out.getStatus().wasOk() && written == entry->uncompressedSize;
    }

    bool sameFile (const juce::File& a, const juce::String& path)
    {
        // The path comes from a record file and may be anything; juce::File expects an absolute
        // path, so that is tested first.
        return juce::File::isAbsolutePath (path) && a == juce::File (path);
    }
} // namespace

// The whole text must match, not a part of it. A malformed pattern counts as no match.
bool matchesPattern (const juce::String& text, const char* pattern)
{
    // std::regex works on single bytes here, so one accented letter, two bytes in UTF-8, would
    // count as two characters. Text outside ASCII is refused instead.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p > 127)
            return false;

    try
    {
        return std::regex_match (text.toStdString(), std::regex (pattern, std::regex::ECMAScript));
    }
    catch (const std::regex_error&)
    {
        return false;
    }
}

// Removes what an interrupted run left behind. No other install may be working on the same
// packages folder, because its staging folders would be deleted too. Links are not followed, and
// loose files stay.
void clearStaging (const juce::File& packagesFolder)
{
    const auto staging = stagingFolderFor (packagesFolder);

    if (! staging.isDirectory())
        return;

    for (const auto& child : staging.findChildFiles (juce::File::findDirectories, false))
        child.deleteRecursively (false);

    deleteIfEmpty (staging);
}

juce::Array<juce::File> oldEngineFiles (const juce::File& folder)
{
    juce::Array<juce::File> found;

    if (! folder.isDirectory())
        return found;

    for (const auto* name : { "bsorvik.mxe64", "brisel-engine.json" })
        if (folder.getChildFile (name).existsAsFile())
            found.add (folder.getChildFile (name));

    auto scripts = folder.findChildFiles (juce::File::findFiles, false, "sorvik_*.js");
    // The order of a folder search depends on the file system; sorting keeps the reported lists
    // stable.
    scripts.sort();
    found.addArray (scripts);
    return found;
}

juce::StringArray removeLegacyPackages (const juce::File& packagesFolder)
{
    juce::StringArray removed;
    const auto staging = stagingFolderFor (packagesFolder);

    for (const juce::String name : { "Brisel SORVIK" })
    {
        const auto folder = packagesFolder.getChildFile (name);

        // Both the folder's name and the name inside package-info.json must match, so a user's own
        // folder that merely has this name is left alone.
        if (folder.isDirectory() && nameOfPackageInfo (folder) == name)
        {
            const auto moved = staging.getChildFile ("legacy-" + stampNow());

            // Moved out before it is deleted, so the packages folder loses it in one step and not
            // file by file. If the move fails, the folder is not reported as removed.
            if (platform::createFolders (staging) && platform::moveFolder (folder, moved))
            {
                moved.deleteRecursively (false);
                removed.add (name);
            }
        }

        // Also needed when the move failed, because the staging folder may have been created just
        // for it.
        deleteIfEmpty (staging);
    }

    return removed;
}

// Checks both ways: each file in the manifest must be present and unchanged, and the folder may
// hold nothing beyond them. It must run before brisel-engine.json is added, which would count as
// an extra file. On false, error holds the first reason found.
bool verifyMaxPackage (const juce::File& folder, const juce::String& version, juce::String& error)
{
    if (nameOfPackageInfo (folder) != packageName)
        return error = "package_name", false;

    const auto manifest = readJson (folder.getChildFile ("SORVIK.manifest.json"));
    const auto files = manifest.getProperty ("files", {});

    if (! manifest.isObject() || files.getDynamicObject() == nullptr || manifest.getProperty ("package", {}).toString() != packageName)
        return error = "package_manifest", false;

    if (manifest.getProperty ("version", {}).toString() != version)
        return error = "package_version", false;

    // Refers into the object held by files, which therefore has to outlive the loop and the checks
    // after it.
    const auto& members = files.getDynamicObject()->getProperties();

    for (const auto& member : members)
    {
        const auto path = member.name.toString();
        const auto file = platform::confinedFile (folder, path);

        if (path.length() > longestPath || path.contains ("..") || file == juce::File() || ! file.existsAsFile())
            return error = "package_file_missing", false;

        // A missing size becomes -1, which no file has, so an entry without "bytes" fails.
        const auto bytes = member.value.hasProperty ("bytes") ? (juce::int64) member.value.getProperty ("bytes", -1) : (juce::int64) -1;

        // The size is compared first, so a file of the wrong length is refused without being
        // hashed.
        if (bytes != file.getSize()
            || member.value.getProperty ("sha256", {}).toString().toLowerCase() != sha256OfFile (file))
            return error = "package_file_changed", false;
    }

    const auto count = folder.findChildFiles (juce::File::findFiles, true).size();

    // The one extra file is the manifest, which does not list itself: with 12 members the folder
    // must hold 13 files.
    if (count != members.size() + 1)
        return error = "package_extra_file", false;

    // The manifest could be consistent and still leave out a part the install depends on, so these
    // three must be listed.
    for (const auto& required : { juce::String ("package-info.json"), devicePatch, engineFile })
        if (! members.contains (required) || members[required].isVoid() || members[required].isUndefined())
            return error = "package_incomplete", false;

    return true;
}

// The order matters: check the archive's names and sizes, unpack, verify, check the signature,
// write the record, swap, and only then remove older files. Each step that can refuse the new
// package comes before the installed one is touched.
PackageResult installMaxPackage (const juce::File& archive, const juce::String& version,
                                 const juce::String& archiveSha256, const juce::File& packagesFolder,
                                 const juce::File& legacyDeviceFolder, HostBusyCheck isHostBusy,
                                 SignatureCheck signatureCheck)
{
    PackageResult result;
    // Returns a copy of result, so details stored earlier, such as signatureDetail, reach the
    // caller along with the error.
    const auto fail = [&result] (const char* word, bool busy = false)
    {
        result.error = word;
        result.busy = busy;
        return result;
    };

    // Asked once, before any disk work. An empty function skips the question.
    if (isHostBusy && isHostBusy())
        return fail ("live_running", true);

    juce::ZipFile zip (archive);
    const auto staging = stagingFolderFor (packagesFolder);
    const auto stamp = stampNow();
    const auto newFolder = staging.getChildFile ("new-" + stamp);
    const auto oldFolder = staging.getChildFile ("old-" + stamp);

    // Every entry is checked before anything is written: names stay inside the folder, no links,
    // and the claimed sizes are bounded.
    if (zip.getNumEntries() == 0)
        return fail ("not_a_package");

    juce::int64 claimed = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        juce::File target;

        // Here entryTarget serves only as a test; newFolder does not exist yet and target is
        // thrown away.
        if (! entryTarget (entry->filename, newFolder, target) || entry->isSymbolicLink
            || entry->uncompressedSize < 0 || entry->uncompressedSize > maxEntryBytes)
            return fail ("not_a_package");

        claimed += entry->uncompressedSize;

        // Tested after each entry, so the sum passes the limit by at most one entry before the
        // loop stops.
        if (claimed > maxPackageBytes)
            return fail ("not_a_package");
    }

    // Runs only once the archive is accepted, so a bad download changes nothing on disk.
    clearStaging (packagesFolder);

    if (! platform::createFolders (packagesFolder) || ! platform::createFolders (newFolder))
        return fail ("write_failed");

    // Removes only this run's new folder. A previous package that was moved aside is not touched
    // here.
    const auto cleanUp = [&]
    {
        newFolder.deleteRecursively (false);
        deleteIfEmpty (staging);
    };

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        juce::File target;
        // The result needs no test: the same name and folder passed in the first loop.
        entryTarget (zip.getEntry (i)->filename, newFolder, target);

        if (! unpackEntry (zip, i, target))
        {
            cleanUp();
            return fail ("unpack_failed");
        }
    }

    const auto unpacked = newFolder.getChildFile (packageName);
    juce::String error;

    if (! verifyMaxPackage (unpacked, version, error))
    {
        cleanUp();
        result.error = error;
        return result;
    }

    const auto engine = unpacked.getChildFile (engineFile);

    // Done while the engine is still in staging, so a refused one never reaches the packages
    // folder. The detail is kept after a pass as well.
    if (signatureCheck)
    {
        juce::String detail;
        const auto passed = signatureCheck (engine, detail);
        result.signatureDetail = detail;

        if (! passed)
        {
            cleanUp();
            return fail ("engine_signature");
        }
    }

    // Reference-counted: the juce::var made for recordText takes it over, so it is not deleted by
    // hand.
    auto* record = new juce::DynamicObject();
    record->setProperty ("v", 1);
    record->setProperty ("product", "sorvik");
    record->setProperty ("package", packageName);
    record->setProperty ("version", version);
    record->setProperty ("archiveSha256", archiveSha256);
    record->setProperty ("binarySha256", sha256OfFile (engine));
    // Whole seconds, unlike the millisecond stamp in the folder names: 5999 ms is stored as 5.
    record->setProperty ("installedAt", platform::clock().currentTimeMillis() / 1000);
    const auto recordText = juce::JSON::toString (juce::var (record), true, 15).toStdString();

    // Written into the staged folder, so the record arrives in the same move as the package it
    // describes.
    if (! platform::writeFileAtomically (unpacked.getChildFile ("brisel-engine.json"), recordText.data(), recordText.size()))
    {
        cleanUp();
        return fail ("write_failed");
    }

    const auto finalFolder = packagesFolder.getChildFile (packageName);
    const bool hadOld = finalFolder.exists();

    // If the old package cannot be moved, for example because a file in it is held open, it stays
    // where it is and the caller is told to treat this as busy.
    if (hadOld && ! platform::moveFolder (finalFolder, oldFolder))
    {
        cleanUp();
        return fail ("package_busy", true);
    }

    if (! platform::moveFolder (unpacked, finalFolder))
    {
        // The packages folder has no package at this point, so the previous one is moved back.
        if (hadOld)
            platform::moveFolder (oldFolder, finalFolder);

        cleanUp();
        return fail ("write_failed");
    }

    // The new package is already in place, so a failed delete does not fail the install;
    // clearStaging removes the rest next time.
    if (hadOld)
        oldFolder.deleteRecursively (false);

    newFolder.deleteRecursively (false);
    deleteIfEmpty (staging);

    // Left until the new engine is installed, so a failed install does not take the old one away.
    // A file that cannot be deleted is listed as kept and does not turn success into failure.
    for (const auto& file : oldEngineFiles (legacyDeviceFolder))
    {
        if (file.deleteFile())
            result.oldFilesRemoved.add (file.getFileName());
        else
            result.oldFilesKept.add (file.getFileName());
    }

    result.legacyPackagesRemoved = removeLegacyPackages (packagesFolder);
    result.ok = true;
    return result;
}

//==============================================================================
StagingRecord readStagingRecord (const juce::File& file)
{
    StagingRecord record;
    const auto json = readJson (file);

    if (! json.isObject())
        return record;

    record.path = json.getProperty ("path", {}).toString();
    record.sha256 = json.getProperty ("sha256", {}).toString();

    if (const auto* folders = json.getProperty ("createdFolders", {}).getArray())
        for (const auto& folder : *folders)
            record.createdFolders.add (folder.toString());

    // The other fields are filled even when this is false, so callers must look at valid first.
    // The digest must be 64 lower-case digits.
    record.valid = record.path.isNotEmpty() && matchesPattern (record.sha256, "^[0-9a-f]{64}$");
    return record;
}

// A null record means "no record": the file is deleted, and it is a success if there was none.
bool writeStagingRecord (const juce::File& file, const StagingRecord* record)
{
    if (record == nullptr)
        return ! file.exists() || file.deleteFile();

    auto* object = new juce::DynamicObject();
    object->setProperty ("path", record->path);
    object->setProperty ("sha256", record->sha256);
    juce::Array<juce::var> folders;

    for (const auto& folder : record->createdFolders)
        folders.add (folder);

    object->setProperty ("createdFolders", folders);

    if (! platform::createFolders (file.getParentDirectory()))
        return false;

    return replaceFileAtomically (file, juce::JSON::toString (juce::var (object), true, 15));
}

// Blocks the calling thread. A lasting failure, such as a folder without write access, uses up all
// the retries before it returns false.
bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    // A reader that holds the file can make the rename fail for a moment: about a second of retries.
    constexpr int attempts = 200, pauseMs = 5;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (platform::writeTextAtomically (target, text))
            return true;

        juce::Thread::sleep (pauseMs);
    }

    return false;
}

// Writes the patch only where there is no file yet or where the file is still the copy recorded
// here. A text starting with "left:" means the target was not replaced and says why.
juce::String installDeviceFile (const juce::File& packageFolder, const juce::File& userLibrary, const juce::File& recordFile)
{
    const auto source = packageFolder.getChildFile (devicePatch);
    const auto sourceHash = source.existsAsFile() ? sha256OfFile (source) : juce::String();

    if (sourceHash.isEmpty())
        return "left: no " + devicePatch + " in the package";

    if (! userLibrary.isDirectory())
        return "left: no User Library at " + userLibrary.getFullPathName();

    const auto targetFolder = userLibrary.getChildFile ("Presets").getChildFile ("Audio Effects").getChildFile ("Max Audio Effect");
    const auto target = targetFolder.getChildFile ("Quinor.amxd");
    const auto previous = readStagingRecord (recordFile);
    const bool ours = previous.valid && sameFile (target, previous.path);
    // Carried over from the earlier record, so an update does not forget which folders a previous
    // run created.
    auto createdFolders = ours ? previous.createdFolders : juce::StringArray();
    const bool existed = target.exists();

    if (existed)
    {
        // A file the user edited no longer has the recorded digest and is kept, even though its
        // path matches.
        if (! ours || sha256OfFile (target) != previous.sha256)
            return "left: " + target.getFullPathName() + " is not the copy Brisel Orvo wrote";

        // The target was just shown to have the recorded digest, so comparing the record with the
        // source is enough.
        if (previous.sha256 == sourceHash)
            return "unchanged";
    }
    else
    {
        juce::Array<juce::File> missing;

        // Climbs from the deepest folder and inserts at the front, so parents come first. If only
        // "Presets" exists, the list is "Audio Effects", then "Max Audio Effect".
        for (auto folder = targetFolder; ! folder.exists() && folder.isAChildOf (userLibrary); folder = folder.getParentDirectory())
            missing.insert (0, folder);

        for (const auto& folder : missing)
        {
            if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
                return "left: folder " + folder.getFullPathName();

            createdFolders.add (folder.getFullPathName());
        }
    }

    // Made in the target's own folder so the final step is a replacement within one volume; the
    // random part keeps it apart from leftovers.
    const auto temporary = targetFolder.getChildFile (".Quinor.amxd.brisel-" + juce::Uuid().toString().substring (0, 8));

    if (! source.copyFileTo (temporary))
    {
        temporary.deleteFile();
        return "left: copy failed";
    }

    // Read back from disk, so a damaged copy is found before it can replace a good file.
    if (sha256OfFile (temporary) != sourceHash)
    {
        temporary.deleteFile();
        return "left: the copy did not read back";
    }

    StagingRecord record { true, target.getFullPathName(), sourceHash, createdFolders };

    // Written before the target is replaced: if the record cannot be saved, the target has not
    // changed yet.
    if (! writeStagingRecord (recordFile, &record))
    {
        temporary.deleteFile();
        return "left: record not written";
    }

    if (! platform::replaceFile (temporary, target))
    {
        temporary.deleteFile();
        // The record already describes the new file, which did not get there, so the earlier one
        // is restored, or the file removed if there was no valid one.
        writeStagingRecord (recordFile, previous.valid ? &previous : nullptr);
        return "left: rename failed";
    }

    return existed ? "replaced" : "written";
}

//==============================================================================
juce::String xmlElementValue (const juce::String& section, const juce::String& element)
{
    // A plain text search, not an XML parser: the element must be written exactly as <Name
    // Value="...">, with Value as its first attribute.
    const auto key = "<" + element + " Value=\"";

    if (! section.contains (key))
        return {};

    // "&amp;" is replaced last. Done first, "&amp;lt;" would become "&lt;" and then "<", instead
    // of the "&lt;" that was meant.
    return section.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\"", false, false)
        .replace ("&quot;", "\"").replace ("&apos;", "'").replace ("&lt;", "<").replace ("&gt;", ">")
        .replace ("&amp;", "&");
}

juce::File readLibraryCfg (const juce::File& applicationDataFolder)
{
    juce::File newest;
    juce::Time newestTime;

    for (const auto& live : applicationDataFolder.getChildFile ("Ableton").findChildFiles (juce::File::findDirectories, false, "Live *"))
    {
        const auto cfg = live.getChildFile ("Preferences").getChildFile ("Library.cfg");

        // The most recently changed file wins, whatever the version in the folder's name. If that
        // one turns out unusable, older ones are not tried.
        if (cfg.existsAsFile() && (newest == juce::File() || cfg.getLastModificationTime() > newestTime))
        {
            newest = cfg;
            newestTime = cfg.getLastModificationTime();
        }
    }

    if (newest == juce::File())
        return {};

    // Cut down to this section first, so that an element of the same name elsewhere in the file is
    // not picked up.
    const auto section = platform::loadFileAsText (newest).fromFirstOccurrenceOf ("<UserLibrary>", false, false)
                                                  .upToFirstOccurrenceOf ("</UserLibrary>", false, false);
    const auto path = xmlElementValue (section, "ProjectPath");
    const auto name = xmlElementValue (section, "ProjectName");
    // Accepts a leading slash or backslash, or a drive: for "D:/Music" the second character is the
    // colon.
    const bool absolute = path.startsWithChar ('\\') || path.startsWithChar ('/') || path.substring (1, 2) == ":";

    // A leading "~" would be read as a home folder ("~" is $HOME, "~root" is /root).
    if (! absolute || ! juce::File::isAbsolutePath (path) || path.startsWithChar ('~') || ! platform::isPlainFileName (name))
        return {};

    // The library is a folder called name inside path: "D:/Music" and "User Library" give
    // "D:/Music/User Library". It is returned only if it exists.
    const auto folder = juce::File (path).getChildFile (name);
    return folder.isDirectory() ? folder : juce::File();
}

} // namespace brisel::orvolite::sorvik
