/*
 * Exercises the install of the Max package, the copy of the device file into the Ableton User
 * Library, the record kept of that copy, and the lookup of the library in Live's preferences. The
 * tests work on real files under a temporary root and often compare the whole tree before and
 * after, so that a refusal is shown to leave no trace. Failures of the file system are played by a
 * rename hook shared with the platform layer. The last tests cover the small helpers for XML
 * values and patterns.
 */
#include "install/SorvikFiles.h"
#include "platform/Files.h"
#include "tests/TestSupport.h"
#include "tests/install/SorvikPackageFixture.h"
#include "platform/Json.h"

#include <atomic>

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using namespace sorvik;

// Makes chosen renames fail: the function gets source and destination and returns true to refuse.
// The destructor clears the hook and does not restore an earlier one, so two of these must not be
// nested.
struct ScopedRenameFault
{
    explicit ScopedRenameFault (std::function<bool (const juce::File&, const juce::File&)> fault) { platform::setRenameFaultForTesting (std::move (fault)); }
    ~ScopedRenameFault() { platform::setRenameFaultForTesting ({}); }
};

/** Documents/Max 9/Packages and the legacy folder under a fresh temp root. */
struct PackageFixture : ::testing::Test
{
    // Must stay the first member, as the paths below are built from its root while the fixture is
    // constructed.
    ScopedDataFolders folders;
    juce::File documents = folders.root.getChildFile ("Documents");
    juce::File packages = documents.getChildFile ("Max 9").getChildFile ("Packages");
    juce::File installed = packages.getChildFile ("Brisel Quinor");
    juce::File staging = documents.getChildFile ("Max 9").getChildFile (".brisel-staging");
    juce::File legacy = documents.getChildFile ("Ableton/User Library/Presets/Audio Effects/Max Audio Effect/SORVIK");
    juce::File work = folders.root.getChildFile ("work");

    PackageFixture() { work.createDirectory(); }

    // The "ab" is passed as the archive's digest and comes back unchanged in the installed record.
    // An empty busy or check function means that the question is not asked.
    PackageResult install (const DevicePackage& package, std::function<bool()> busy = {}, SignatureCheck check = {})
    {
        return installMaxPackage (package.writeArchive (work), package.version, "ab", packages, legacy, std::move (busy), std::move (check));
    }

    juce::File writeZip (const RawZip& zip)
    {
        const auto file = work.getChildFile ("hostile.zip");
        const auto bytes = zip.build();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    /** An installed earlier version to be replaced. */
    void installOld()
    {
        DevicePackage old;
        old.version = "1.3.0";
        old.files["patchers/Quinor.amxd"] = "device patch 1.3.0";
        ASSERT_TRUE (install (old).ok);
    }
};

// The names and sizes in the archive must be judged before anything is unpacked. Extracting entry
// by entry would leave files behind by the time the bad entry is reached.
TEST_F (PackageFixture, HostileArchivesWriteNothingAnywhere)
{
    // A harmless first entry, so that the refusal is due to the entry each case adds.
    const auto good = [] { return RawZip().add ("Brisel Quinor/package-info.json", "{}"); };
    struct Case { const char* what; RawZip zip; };
    std::vector<Case> cases;
    cases.push_back ({ "climbs out with ..", good().add ("Brisel Quinor/../escaped.txt", "x") });
    // Backslashes have to count as separators, or this would pass as one odd file name.
    cases.push_back ({ "climbs out with backslashes", good().add ("Brisel Quinor\\..\\..\\escaped.txt", "x") });
    cases.push_back ({ "ends in ..", good().add ("Brisel Quinor/..", "") });
    cases.push_back ({ "another top folder", good().add ("Other/file.txt", "x") });
    cases.push_back ({ "absolute name", good().add (folders.root.getChildFile ("escaped.txt").getFullPathName(), "x") });
    cases.push_back ({ "drive letter", good().add ("Brisel Quinor/C:/x.txt", "x") });
    cases.push_back ({ "no entries", RawZip() });

    auto link = good();
    // The content "/etc" is the link's target. Files unpacked below such a link would land outside
    // the package.
    link.entries.push_back ({ "Brisel Quinor/externals", "/etc", true });
    cases.push_back ({ "link entry", link });

    auto huge = good();
    // Claims almost 4 GiB while holding four bytes, so the claimed size alone must be enough to
    // refuse it.
    huge.entries.push_back ({ "Brisel Quinor/big.bin", "tiny", false, (juce::int64) 0xfffffff0 });
    cases.push_back ({ "huge claimed size", huge });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto archive = writeZip (c.zip);
        // Taken after the archive is written, so the archive itself is part of both trees.
        const auto before = treeOf (folders.root);
        const auto result = installMaxPackage (archive, "1.4.0", "ab", packages, legacy, {}, {});
        EXPECT_FALSE (result.ok);
        EXPECT_FALSE (result.busy);
        EXPECT_EQ (result.error, "not_a_package");
        EXPECT_EQ (treeOf (folders.root), before);
    }
}

TEST_F (PackageFixture, InstallsAndReplacesByRename)
{
    installOld();
    // Left at its defaults, the package is a valid version 1.4.0.
    DevicePackage package;
    const auto result = install (package);

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (installed.getChildFile ("patchers/Quinor.amxd").loadFileAsString(), "device patch 1.4.0");
    EXPECT_FALSE (staging.exists());

    const auto record = parseJsonAnswer (installed.getChildFile ("brisel-engine.json").loadFileAsString());
    EXPECT_EQ (record["version"].toString(), "1.4.0");
    EXPECT_EQ (record["archiveSha256"].toString(), "ab");
    EXPECT_EQ (record["binarySha256"].toString(), sha256OfBytes ("MZ engine bytes"));
    // Compared as raw text besides the parsed fields above, to pin the order of the keys, the
    // spacing and the single line.
    EXPECT_TRUE (installed.getChildFile ("brisel-engine.json").loadFileAsString().startsWith (
        R"({"v": 1, "product": "sorvik", "package": "Brisel Quinor", "version": "1.4.0", "archiveSha256": "ab", "binarySha256": ")"));
    EXPECT_FALSE (installed.getChildFile ("brisel-engine.json").loadFileAsString().containsChar ('\n'));
}

TEST_F (PackageFixture, FailedSwapLeavesTheOldPackage)
{
    installOld();
    const auto oldRecord = installed.getChildFile ("brisel-engine.json").loadFileAsString();

    struct Case { const char* what; bool failMoveAside; const char* error; bool busy; };
    // In the first case the old package has already been moved aside and must be put back. In the
    // second nothing has moved yet, so the answer is busy.
    const Case cases[] {
        { "new folder cannot be moved in", false, "write_failed", false },
        { "installed folder cannot be moved aside", true, "package_busy", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedRenameFault fault ([&] (const juce::File& from, const juce::File& to)
        {
            // The "new-" condition limits the fault to the move of the unpacked folder. Without it
            // the rename that puts the old package back would be refused as well, and the recovery
            // could not be seen.
            return c.failMoveAside ? from == installed : to == installed && from.getParentDirectory().getFileName().startsWith ("new-");
        });

        const auto result = install (DevicePackage());
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.busy, c.busy);
        EXPECT_EQ (installed.getChildFile ("patchers/Quinor.amxd").loadFileAsString(), "device patch 1.3.0");
        EXPECT_EQ (installed.getChildFile ("brisel-engine.json").loadFileAsString(), oldRecord);
        EXPECT_FALSE (staging.exists());
    }
}

TEST_F (PackageFixture, RefusedPackagesKeepTheInstalledOne)
{
    installOld();
    struct Case { const char* error; std::function<void (DevicePackage&)> spoil; };
    // Each row spoils one thing in an otherwise valid package, so the error names the check that
    // caught it. The changed engine has the same length as the original, "bytez" for "bytes", so
    // comparing sizes would miss it and the digest has to catch it.
    const Case cases[] {
        { "package_extra_file",   [] (DevicePackage& p) { p.unlisted.push_back ("help/readme.txt"); } },
        { "package_file_changed", [] (DevicePackage& p) { p.changed["externals/bsorvik.mxe64"] = "MZ engine bytez"; } },
        { "package_version",      [] (DevicePackage& p) { p.manifestVersion = "1.4.1"; } },
        { "package_manifest",     [] (DevicePackage& p) { p.packageField = "Other"; } },
        { "package_name",         [] (DevicePackage& p) { p.files["package-info.json"] = R"({"name": "Other"})"; } },
        { "package_incomplete",   [] (DevicePackage& p) { p.files.erase ("externals/bsorvik.mxe64"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        DevicePackage package;
        c.spoil (package);
        const auto result = install (package);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (installed.getChildFile ("patchers/Quinor.amxd").loadFileAsString(), "device patch 1.3.0");
        // The refused package was unpacked for these checks, so the staging folder must be cleared
        // on failure too.
        EXPECT_FALSE (staging.exists());
    }
}

TEST_F (PackageFixture, ManifestPathsStayInsideThePackage)
{
    // This file exists and has the size and digest that the manifest gives for "../outside.txt",
    // so nothing but the path itself can cause the refusal.
    const auto outside = work.getChildFile ("outside.txt");
    outside.replaceWithText ("x");
    const auto folder = work.getChildFile ("pkg");
    // create() also makes the pkg folder, which the writes below need.
    folder.getChildFile ("package-info.json").create();
    folder.getChildFile ("package-info.json").replaceWithText (R"({"name":"Brisel Quinor"})");
    folder.getChildFile ("SORVIK.manifest.json").replaceWithText (
        R"({"package":"Brisel Quinor","version":"1","files":{"../outside.txt":{"bytes":1,"sha256":")" + sha256OfBytes ("x") + R"("}}})");

    juce::String error;
    EXPECT_FALSE (verifyMaxPackage (folder, "1", error));
    EXPECT_EQ (error, "package_file_missing");
}

TEST_F (PackageFixture, HostBusyAndSignatureRefusalTouchNothing)
{
    installOld();
    const auto before = treeOf (folders.root);

    auto busy = install (DevicePackage(), [] { return true; });
    EXPECT_TRUE (busy.busy);
    EXPECT_EQ (busy.error, "live_running");

    juce::File checked;
    // The check is handed the engine file and may explain itself through detail, which must reach
    // the caller unchanged. A refusal is final and not reported as busy.
    auto refused = install (DevicePackage(), {}, [&] (const juce::File& file, juce::String& detail)
    {
        checked = file;
        detail = "REFUSED: wrong publisher";
        return false;
    });
    EXPECT_EQ (refused.error, "engine_signature");
    EXPECT_EQ (refused.signatureDetail, "REFUSED: wrong publisher");
    EXPECT_EQ (checked.getFileName(), "bsorvik.mxe64");
    EXPECT_FALSE (refused.busy);

    // One comparison at the end covers both refusals.
    EXPECT_EQ (treeOf (folders.root), before);
}

TEST_F (PackageFixture, RemovesOldEngineFilesAndEarlierPackages)
{
    // The first three names belong to the old engine and go; keep.txt shows that the rest of the
    // folder is left alone.
    for (const auto* name : { "bsorvik.mxe64", "brisel-engine.json", "sorvik_ui.js", "keep.txt" })
        legacy.getChildFile (name).create();

    // An earlier package is recognised by its folder name together with the name in its
    // package-info.json. Both match here, so it is removed.
    packages.getChildFile ("Brisel SORVIK").createDirectory();
    packages.getChildFile ("Brisel SORVIK/package-info.json").replaceWithText (R"({"name":"Brisel SORVIK"})");

    const auto result = install (DevicePackage());
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.oldFilesRemoved, juce::StringArray ({ "bsorvik.mxe64", "brisel-engine.json", "sorvik_ui.js" }));
    EXPECT_TRUE (legacy.getChildFile ("keep.txt").exists());
    EXPECT_EQ (result.legacyPackagesRemoved, juce::StringArray ({ "Brisel SORVIK" }));
    EXPECT_FALSE (packages.getChildFile ("Brisel SORVIK").exists());

    // A folder of that name that describes something else is not ours to remove.
    packages.getChildFile ("Brisel SORVIK/package-info.json").create();
    packages.getChildFile ("Brisel SORVIK/package-info.json").replaceWithText (R"({"name":"Someone Else"})");
    // Called directly this time, so the folder's survival does not depend on an install.
    EXPECT_TRUE (removeLegacyPackages (packages).isEmpty());
    EXPECT_TRUE (packages.getChildFile ("Brisel SORVIK").isDirectory());
}

TEST_F (PackageFixture, InterruptedRunIsClearedFirst)
{
    // Leftovers of a run that was cut short. The dot file makes sure that hidden files do not keep
    // the old staging folder alive.
    staging.getChildFile ("new-1/Brisel Quinor/.hidden").create();
    ASSERT_TRUE (install (DevicePackage()).ok);
    EXPECT_FALSE (staging.exists());
}

//==============================================================================
struct DeviceFileFixture : ::testing::Test
{
    ScopedDataFolders folders;
    juce::File package = folders.root.getChildFile ("pkg");
    // Only the User Library itself is created in advance. The folders between it and the target
    // are missing, so the code has to make and record them.
    juce::File library = folders.root.getChildFile ("Documents/Ableton/User Library");
    juce::File target = library.getChildFile ("Presets/Audio Effects/Max Audio Effect/Quinor.amxd");
    juce::File recordFile = folders.root.getChildFile ("config/Brisel/quinor-user-library.json");

    DeviceFileFixture()
    {
        library.createDirectory();
        setPatch ("patch v1");
    }

    void setPatch (const juce::String& text)
    {
        package.getChildFile ("patchers").createDirectory();
        package.getChildFile ("patchers/Quinor.amxd").replaceWithText (text);
    }

    // The answer is a word, "written", "replaced" or "unchanged", or "left: " followed by the
    // reason for not touching anything.
    juce::String run() { return installDeviceFile (package, library, recordFile); }
};

TEST_F (DeviceFileFixture, WritesOnceThenKeepsOrReplacesOnlyItsOwnCopy)
{
    EXPECT_EQ (run(), "written");
    EXPECT_EQ (target.loadFileAsString(), "patch v1");
    auto record = readStagingRecord (recordFile);
    ASSERT_TRUE (record.valid);
    EXPECT_EQ (record.path, target.getFullPathName());
    // Folders are recorded from the outermost inwards. The library is not among them, because it
    // was there before.
    const juce::StringArray created { library.getChildFile ("Presets").getFullPathName(),
                                      library.getChildFile ("Presets/Audio Effects").getFullPathName(),
                                      target.getParentDirectory().getFullPathName() };
    EXPECT_EQ (record.createdFolders, created);
    EXPECT_TRUE (recordFile.loadFileAsString().startsWith (R"({"path": ")"));

    EXPECT_EQ (run(), "unchanged");

    setPatch ("patch v2");
    // Replaced because the file on disk is still the copy that was recorded.
    EXPECT_EQ (run(), "replaced");
    EXPECT_EQ (target.loadFileAsString(), "patch v2");

    target.replaceWithText ("the user's own edit");
    // The edited file no longer matches the record, so it now belongs to the user and is kept,
    // even though the package has another text.
    EXPECT_EQ (run(), "left: " + target.getFullPathName() + " is not the copy Brisel Orvo wrote");
    EXPECT_EQ (target.loadFileAsString(), "the user's own edit");

    // Nothing but our own temporary names ever appeared beside it.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (DeviceFileFixture, AFileItDidNotWriteIsLeftAlone)
{
    target.create();
    target.replaceWithText ("someone else's");
    EXPECT_EQ (run(), "left: " + target.getFullPathName() + " is not the copy Brisel Orvo wrote");
    EXPECT_EQ (target.loadFileAsString(), "someone else's");
    // Without a record an existing file counts as someone else's, and no record may be made for
    // it, or a later run would take it for its own copy.
    EXPECT_FALSE (recordFile.exists());
}

TEST_F (DeviceFileFixture, DeletedCopyIsWrittenAgainWithItsFolders)
{
    ASSERT_EQ (run(), "written");
    library.getChildFile ("Presets/Audio Effects").deleteRecursively();
    EXPECT_EQ (run(), "written");
    EXPECT_EQ (target.loadFileAsString(), "patch v1");
    const auto record = readStagingRecord (recordFile);
    // Three folders from the first run plus the two made again, "Audio Effects" and "Max Audio
    // Effect". New entries are added at the end without removing duplicates, so index 3 is the
    // first of the second run.
    EXPECT_EQ (record.createdFolders.size(), 5);
    EXPECT_EQ (record.createdFolders[3], library.getChildFile ("Presets/Audio Effects").getFullPathName());
}

TEST_F (DeviceFileFixture, MissingPiecesAndAFailedRename)
{
    library.deleteRecursively();
    EXPECT_EQ (run(), "left: no User Library at " + library.getFullPathName());
    library.createDirectory();

    package.getChildFile ("patchers/Quinor.amxd").deleteFile();
    EXPECT_EQ (run(), "left: no patchers/Quinor.amxd in the package");
    setPatch ("patch v1");

    ASSERT_EQ (run(), "written");
    const auto before = recordFile.loadFileAsString();
    setPatch ("patch v2");

    {
        // Only the rename onto the target is refused. The record could still be written, which
        // makes its unchanged content below a real check.
        ScopedRenameFault fault ([&] (const juce::File&, const juce::File& to) { return to == target; });
        EXPECT_EQ (run(), "left: rename failed");
    }

    // The record must go on describing "patch v1", the copy still on disk. Had it moved on to v2,
    // the next run would take its own file for a foreign one.
    EXPECT_EQ (recordFile.loadFileAsString(), before);
    EXPECT_EQ (target.loadFileAsString(), "patch v1");
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST (StagingRecord, HeldFileIsRetriedForAboutASecond)
{
    ScopedDataFolders folders;
    const auto file = folders.root.getChildFile ("record.json");
    std::atomic<int> refusals { 0 };

    {
        // Refuses the first 40 attempts and lets the next one through. The path is compared first,
        // so renames of other files do not use up the count.
        ScopedRenameFault fault ([&] (const juce::File&, const juce::File& to) { return to == file && ++refusals <= 40; });
        EXPECT_TRUE (replaceFileAtomically (file, "one"));
    }
    EXPECT_EQ (file.loadFileAsString(), "one");

    {
        ScopedRenameFault fault ([&] (const juce::File&, const juce::File& to) { return to == file; });
        refusals = 0;
        // Here the refusal never ends, so the call must give up, keep the old content and leave no
        // temporary file beside it.
        EXPECT_FALSE (replaceFileAtomically (file, "two"));
    }
    EXPECT_EQ (file.loadFileAsString(), "one");
    EXPECT_EQ (folders.root.findChildFiles (juce::File::findFiles, false).size(), 1);

    StagingRecord none;
    // A null record means removal of the file, and reading a file that is absent gives an invalid
    // record.
    EXPECT_TRUE (writeStagingRecord (file, nullptr));
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (readStagingRecord (file).valid);
    EXPECT_FALSE (none.valid);
}

//==============================================================================
TEST (LibraryCfg, FindsTheUserLibraryOfTheNewestLive)
{
    ScopedDataFolders folders;
    const auto appData = folders.root.getChildFile ("appdata");
    // The name holds characters that XML must escape, so the path is found only if the value is
    // decoded.
    const auto library = folders.root.getChildFile ("Music & <Stuff>");
    library.getChildFile ("My Library").createDirectory();

    // Writes the preferences of one Live version. The age sets the file's modification time,
    // because the newest file is the one that is read.
    const auto cfg = [&] (const juce::String& live, const juce::String& path, const juce::String& name, int ageSeconds)
    {
        const auto file = appData.getChildFile ("Ableton").getChildFile (live).getChildFile ("Preferences/Library.cfg");
        file.create();
        file.replaceWithText ("<Ableton><UserLibrary><ProjectPath Value=\"" + path + "\" /><ProjectName Value=\"" + name
                              + "\" /></UserLibrary></Ableton>");
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (ageSeconds));
    };

    // The ampersand goes first. In any other order the "&" of a fresh "&lt;" would be escaped
    // again.
    const auto escaped = library.getFullPathName().replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
    cfg ("Live 11.3", escaped, "My Library", 100);
    EXPECT_EQ (readLibraryCfg (appData), library.getChildFile ("My Library"));

    struct Case { const char* what; juce::String path; juce::String name; };
    // The path must be absolute and the name a single folder. The entries with "~" matter because
    // juce::File expands it to a home folder, which exists and would be accepted.
    const Case ignored[] {
        { "relative path", "Music/Lib", "My Library" },
        { "name with a backslash", escaped, "a\\My Library" },
        { "name with a slash", escaped, "x/My Library" },
        { "folder that does not exist", escaped, "Gone" },
        { "name that is the home folder", escaped, "~" },
        { "name that is another user's home", escaped, "~root" },
        { "path that is the home folder", "~", "." },
        { "path in another user's home", "~root", "My Library" },
    };

    for (const auto& c : ignored)
    {
        SCOPED_TRACE (c.what);
        cfg ("Live 12.0", c.path, c.name, 10);   // newer, so it is the one read
        // An unusable value in the newest file gives no library at all. There is no fall back to
        // Live 11.3, although its entry is still valid.
        EXPECT_EQ (readLibraryCfg (appData), juce::File());
    }

    appData.getChildFile ("Ableton/Live 12.0").deleteRecursively();
    EXPECT_EQ (readLibraryCfg (appData), library.getChildFile ("My Library"));
}

TEST (LibraryCfg, EntitiesAreDecodedOnce)
{
    // "&amp;lt;" must end as the text "&lt;". A second pass of decoding would turn it into "<" and
    // change the path.
    const juce::String section = R"(<ProjectPath Value="C:\A &amp;lt; B &quot;q&quot; &apos;s&apos; &lt;x&gt;" />)";
    EXPECT_EQ (xmlElementValue (section, "ProjectPath"), R"(C:\A &lt; B "q" 's' <x>)");
    EXPECT_EQ (xmlElementValue (section, "ProjectName"), "");
}

TEST (Patterns, WholeAsciiMatchesOnly)
{
    // One to four numbers, each of up to six digits and without leading zeros, so "123456.0.0.1"
    // is the longest kind of first part and "1.02" fails.
    const char* version = "^(0|[1-9][0-9]{0,5})(\\.(0|[1-9][0-9]{0,5})){0,3}$";
    EXPECT_TRUE (matchesPattern ("0.9.12", version));
    EXPECT_TRUE (matchesPattern ("123456.0.0.1", version));
    EXPECT_FALSE (matchesPattern ("1.02", version));
    EXPECT_FALSE (matchesPattern ("1.2.3.4.5", version));
    // Many regex engines let "$" match before a final line break, so the whole text has to be
    // covered by the match.
    EXPECT_FALSE (matchesPattern ("1.2\n", version));
    // The pattern's ".+" would accept this character; it is refused for not being ASCII.
    EXPECT_FALSE (matchesPattern (juce::String::fromUTF8 ("1.\xd9\xa3"), "^1\\..+$"));
}

} // namespace
} // namespace brisel::orvolite
