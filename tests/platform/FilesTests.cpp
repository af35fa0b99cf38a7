/*
 * Checks the file helpers against a real temporary folder: atomic writes, name and path checks,
 * replacing a file, moving a folder and clearing left-over temporaries. Failures are mostly
 * provoked through process-wide hooks that make a rename or a write fail on demand, and each hook
 * is cleared again before the code goes on to operations that must succeed. After a failure the
 * tests look at two things: the old contents are untouched, and the folder listing shows no stray
 * file.
 */
#include "platform/Files.h"
#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brisel::orvolite::platform;
using namespace brisel::orvolite::platform::testing;

namespace
{
    // The mask keeps the permission bits and drops the file type that stat puts in the same
    // number. A file that can't be read gives -1, which equals no real mode, so a missing file
    // fails the comparison.
    int modeOf (const juce::File& file)
    {
        struct stat info;
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        // Hidden files count: a left-over temporary file is hidden.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        // A directory is listed in no particular order, so the names are sorted to make the result
        // comparable with a fixed list.
        names.sort (false);
        return names;
    }

    /** Makes every rename fail while in scope and remembers what was asked. */
    struct ScopedRenameFault
    {
        // Returning true is what makes the rename fail. The lambda holds this object's address, so
        // the object has to stay where it was created for as long as the hook is set.
        ScopedRenameFault()
        {
            setRenameFaultForTesting ([this] (const juce::File& from, const juce::File& to)
            {
                asked.push_back ({ from, to });
                return true;
            });
        }

        // Clears the hook, which would otherwise go on failing renames in later tests and write
        // into a destroyed vector.
        ~ScopedRenameFault() { setRenameFaultForTesting ({}); }

        // Source and target of each refused rename, in order, so a test can check both how often a
        // rename was tried and between which paths.
        std::vector<std::pair<juce::File, juce::File>> asked;
    };
} // namespace

TEST (Files, WriteFileAtomicallyWritesWholeFileWithItsMode)
{
    TemporaryFolder temp;
    // The folder "sub" doesn't exist yet, so the first write must also create the parent.
    const auto target = temp.folder.getChildFile ("sub/orvo-session.dat");

    const std::string first = "first contents";
    ASSERT_TRUE (writeFileAtomically (target, first.data(), first.size(), 0600));
    EXPECT_EQ (target.loadFileAsString(), "first contents");
    EXPECT_EQ (modeOf (target), 0600);

    const std::string second = "second";
    // With no mode given the file gets 0644, although the file it replaces had 0600. The mode
    // comes from the call and isn't carried over from the old file.
    ASSERT_TRUE (writeFileAtomically (target, second.data(), second.size()));
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (modeOf (target), 0644);

    // A null pointer is accepted when the size is zero and gives an empty file; with a size above
    // zero it is refused, as the next test shows.
    ASSERT_TRUE (writeFileAtomically (target, nullptr, 0));
    EXPECT_EQ (target.getSize(), 0);

    EXPECT_EQ (namesIn (target.getParentDirectory()), juce::StringArray ("orvo-session.dat"));
}

TEST (Files, WriteFileAtomicallyFailureLeavesOldFileAndNoTemporary)
{
    TemporaryFolder temp;
    const auto target = temp / "prefs.json";
    target.replaceWithText ("old");

    {
        // The scope ends before the folder is inspected, so the later write in this test meets a
        // real rename again.
        ScopedRenameFault fault;
        const std::string text = "new";
        EXPECT_FALSE (writeFileAtomically (target, text.data(), text.size()));

        ASSERT_EQ (fault.asked.size(), 1u);
        // The temporary sits in the target's own folder, because a rename is atomic only within
        // one file system. Its name is a dot, the target's name, another dot and a varying ending,
        // the shape that the clean-up of stale files looks for.
        EXPECT_EQ (fault.asked[0].first.getParentDirectory(), temp.folder);
        EXPECT_TRUE (fault.asked[0].first.getFileName().startsWith (".prefs.json."));
        EXPECT_EQ (fault.asked[0].second, target);
    }

    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("prefs.json"));

    // A folder in the way of the target: the rename fails for real.
    const auto blocked = temp / "blocked";
    blocked.getChildFile ("inside").create();
    EXPECT_FALSE (writeFileAtomically (blocked, "x", 1));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("blocked", "prefs.json"));

    // Three bytes announced but no data: refused, and not even an empty file may appear under the
    // name.
    EXPECT_FALSE (writeFileAtomically (temp / "null", nullptr, 3));
    EXPECT_FALSE ((temp / "null").exists());
}

TEST (Files, AFullDiskAtAnyWriteKeepsTheOldFile)
{
    TemporaryFolder temp;
    const auto target = temp / "orvo-prefs.json";
    target.replaceWithText ("old");

    // The second block is refused as on a full disk: the first one must not replace the file.
    int writes = 0;
    // The hook is asked with the final target's path, not the temporary's, so the test needn't
    // know the temporary name. The counter moves on only for this file, and the second block is
    // the one that fails.
    setWriteFaultForTesting ([&] (const juce::File& file) { return file == target && ++writes == 2; });

    // The producer passes the failed write on through its return value. The first six bytes have
    // gone to the temporary by then, and must be thrown away with it.
    EXPECT_FALSE (writeFileAtomicallyFrom (target, [] (const BlockWriter& write)
    {
        return write ("first ", 6) && write ("second", 6);
    }));

    // Has to come before the writes below, which must not be counted or refused. The hook also
    // refers to local variables, so it can't outlive this test.
    setWriteFaultForTesting ({});
    EXPECT_EQ (writes, 2);
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("orvo-prefs.json"));

    // A producer that gives up keeps the old file too; one that finishes replaces it whole.
    EXPECT_FALSE (writeFileAtomicallyFrom (target, [] (const BlockWriter& write) { return write ("half", 4) && false; }));
    EXPECT_EQ (target.loadFileAsString(), "old");

    // Text is written byte for byte: the "\r\n" comes back as it was and isn't turned into a plain
    // line feed.
    ASSERT_TRUE (writeTextAtomically (target, "line\r\nnew"));
    EXPECT_EQ (target.loadFileAsString(), "line\r\nnew");
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("orvo-prefs.json"));
}

TEST (Files, PlainNamesAndConfinedPathsTable)
{
    struct NameCase { const char* name; bool plain; };
    // Two dots inside a name are fine, but a name made up solely of dots is not. A leading "~" is
    // refused because JUCE treats such a path as absolute and would resolve it to a home folder.
    // Separators of both kinds, blanks at either end and control characters are refused too.
    const NameCase names[] = {
        { "kick.wav", true }, { "a..b", true }, { ".hidden", true }, { "~", false }, { "~root", false },
        { "", false }, { ".", false }, { "..", false }, { "...", false }, { "a/b", false }, { "a\\b", false },
        { " lead", false }, { "trail ", false }, { "tab\there", false }, { "del\x7f", false },
    };

    for (auto& c : names)
        EXPECT_EQ (isPlainFileName (juce::String::fromUTF8 (c.name)), c.plain) << c.name;

    TemporaryFolder temp;
    const auto folder = temp / "pack";

    // A null second member means that the path must be refused; otherwise it is the expected place
    // relative to the folder.
    struct PathCase { const char* path; const char* inside; };
    // Doubled and trailing slashes are tidied up: "Drums//a.wav" becomes "Drums/a.wav". A step of
    // "." or ".." is refused outright, not resolved, and a "~" is refused in any part of the path,
    // not just the first.
    const PathCase paths[] = {
        { "a.wav", "a.wav" }, { "Drums/Kick 1.wav", "Drums/Kick 1.wav" }, { "Drums//a.wav", "Drums/a.wav" },
        { "pkg/", "pkg" }, { "a..b/c", "a..b/c" },
        { "../a.wav", nullptr }, { "Drums/../../a", nullptr }, { "./a", nullptr }, { "/etc/passwd", nullptr },
        { "~/a", nullptr }, { "Drums/~root", nullptr }, { "C:/a", nullptr }, { "a\\b", nullptr }, { "", nullptr },
        { "/", nullptr },
    };

    for (auto& c : paths)
    {
        const auto result = confinedFile (folder, c.path);

        if (c.inside == nullptr)
        {
            // Refusal is reported as an empty File, so callers must test for that before they use
            // the result.
            EXPECT_EQ (result, juce::File()) << c.path;
        }
        else
        {
            EXPECT_EQ (result, folder.getChildFile (c.inside)) << c.path;
            EXPECT_TRUE (result.isAChildOf (folder)) << c.path;
        }
    }

    // With no folder to stay inside there is no valid answer, even for a harmless name.
    EXPECT_EQ (confinedFile (juce::File(), "a"), juce::File());
}

TEST (Files, ReplaceFileSwapsInTheSourceAndHonoursFaults)
{
    TemporaryFolder temp;
    const auto source = temp / "record.json.part";
    const auto target = temp / "record.json";
    source.replaceWithText ("new");
    target.replaceWithText ("old");

    {
        ScopedRenameFault fault;
        EXPECT_FALSE (replaceFile (source, target));
        EXPECT_EQ (fault.asked.size(), 1u);
    }

    // The failed attempt leaves both files as they were, which is what allows the same call to be
    // repeated successfully below.
    EXPECT_EQ (source.loadFileAsString(), "new");
    EXPECT_EQ (target.loadFileAsString(), "old");

    EXPECT_TRUE (replaceFile (source, target));
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (target.loadFileAsString(), "new");

    // A missing source must be noticed without the target being deleted first.
    EXPECT_FALSE (replaceFile (temp / "missing", target));
    EXPECT_EQ (target.loadFileAsString(), "new");
}

TEST (Files, MoveFolderIsAPlainMoveThatNeverReplaces)
{
    TemporaryFolder temp;
    const auto staging = temp / "staging";
    staging.getChildFile ("engine/a.txt").create();
    staging.getChildFile ("engine/a.txt").replaceWithText ("a");

    // The empty folder is the telling case: a plain POSIX rename would silently replace an empty
    // directory, while a full one makes it fail anyway. Both have to be refused here.
    const auto emptyInTheWay = temp / "empty";
    emptyInTheWay.createDirectory();
    const auto fullInTheWay = temp / "full";
    fullInTheWay.getChildFile ("keep.txt").create();

    EXPECT_FALSE (moveFolder (staging, emptyInTheWay));
    EXPECT_FALSE (moveFolder (staging, fullInTheWay));
    EXPECT_TRUE (fullInTheWay.getChildFile ("keep.txt").existsAsFile());
    // The source must be a folder; a plain file is turned down even though nothing is in its way.
    EXPECT_FALSE (moveFolder (staging.getChildFile ("engine/a.txt"), temp / "file-moved"));

    {
        ScopedRenameFault fault;
        EXPECT_FALSE (moveFolder (staging, temp / "final"));
        // Exactly one rename is tried, with no second attempt and no fallback to copying, so the
        // staging folder is still whole for the real move that follows.
        EXPECT_EQ (fault.asked.size(), 1u);
    }

    EXPECT_TRUE (staging.isDirectory());
    ASSERT_TRUE (moveFolder (staging, temp / "final"));
    EXPECT_FALSE (staging.exists());
    EXPECT_EQ ((temp / "final").getChildFile ("engine/a.txt").loadFileAsString(), "a");
}

TEST (Files, StaleTemporariesOfKilledWritesAreRemovedAndNothingElse)
{
    TemporaryFolder temp;
    const auto folder = temp.folder;
    // Five minutes is old enough for a temporary to count as abandoned. The entry written just now
    // has the right shape too, but might belong to a writer that is still busy.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5);

    // The second member says whether the file is aged, the third whether it has to disappear.
    struct Entry { const char* name; bool old; bool goes; };
    // Two shapes go: a dot name with exactly six letters or digits at the end, and a dot name made
    // of a uuid plus ".part". Near misses stay: five characters, a "!" among the six, or an X
    // where the uuid needs a hex digit.
    const Entry entries[] = {
        { ".orvo-prefs.json.a1B2c3",                       true,  true  },  // the writer's, killed
        { ".favourites.json.Zz9yY8",                       true,  true  },
        { ".0f8fad5b-d9cb-469f-a165-70867728950e.part",    true,  true  },  // a uuid part file
        { ".orvo-session.dat.q1w2e3",                      false, false },  // still being written
        { "orvo-prefs.json",                               true,  false },
        { ".orvo-prefs.json.a1B2c",                        true,  false },  // not the writer's shape
        { ".orvo-prefs.json.a1B2c!",                       true,  false },
        { "braxo-setup.exe.part",                          true,  false },  // a download resumes from it
        { ".0f8fad5b-d9cb-469f-a165-70867728950X.part",    true,  false },
    };

    for (const auto& e : entries)
    {
        const auto file = folder.getChildFile (e.name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        // The time is set after the contents, since writing would set it back to now.
        if (e.old)
        {
            ASSERT_TRUE (file.setLastModificationTime (old));
        }
    }

    // A folder and a link of the same shape stay: only plain files of ours go.
    ASSERT_TRUE (folder.getChildFile (".keys.AAAAAA").createDirectory().wasOk());
    ASSERT_EQ (::symlink ("/etc/hostname", folder.getChildFile (".link.BBBBBB").getFullPathName().toRawUTF8()), 0);

    // The return value counts the files removed, here the first three entries of the table.
    EXPECT_EQ (removeStaleTemporaries (folder), 3);

    for (const auto& e : entries)
        EXPECT_EQ (folder.getChildFile (e.name).exists(), ! e.goes) << e.name;

    EXPECT_TRUE (folder.getChildFile (".keys.AAAAAA").isDirectory());
    EXPECT_TRUE (folder.getChildFile (".link.BBBBBB").isSymbolicLink());
}
