#include "platform/Files.h"
#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brisel::orvolite::platform;
using namespace brisel::orvolite::platform::testing;

namespace
{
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
        names.sort (false);
        return names;
    }

    /** Makes every rename fail while in scope and remembers what was asked. */
    struct ScopedRenameFault
    {
        ScopedRenameFault()
        {
            setRenameFaultForTesting ([this] (const juce::File& from, const juce::File& to)
            {
                asked.push_back ({ from, to });
                return true;
            });
        }

        ~ScopedRenameFault() { setRenameFaultForTesting ({}); }

        std::vector<std::pair<juce::File, juce::File>> asked;
    };
} // namespace

TEST (Files, WriteFileAtomicallyWritesWholeFileWithItsMode)
{
    TemporaryFolder temp;
    const auto target = temp.folder.getChildFile ("sub/orvo-session.dat");

    const std::string first = "first contents";
    ASSERT_TRUE (writeFileAtomically (target, first.data(), first.size(), 0600));
    EXPECT_EQ (target.loadFileAsString(), "first contents");
    EXPECT_EQ (modeOf (target), 0600);

    const std::string second = "second";
    ASSERT_TRUE (writeFileAtomically (target, second.data(), second.size()));
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (modeOf (target), 0644);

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
        ScopedRenameFault fault;
        const std::string text = "new";
        EXPECT_FALSE (writeFileAtomically (target, text.data(), text.size()));

        ASSERT_EQ (fault.asked.size(), 1u);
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

    EXPECT_FALSE (writeFileAtomically (temp / "null", nullptr, 3));
    EXPECT_FALSE ((temp / "null").exists());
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

    EXPECT_EQ (source.loadFileAsString(), "new");
    EXPECT_EQ (target.loadFileAsString(), "old");

    EXPECT_TRUE (replaceFile (source, target));
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (target.loadFileAsString(), "new");

    EXPECT_FALSE (replaceFile (temp / "missing", target));
    EXPECT_EQ (target.loadFileAsString(), "new");
}

TEST (Files, MoveFolderIsAPlainMoveThatNeverReplaces)
{
    TemporaryFolder temp;
    const auto staging = temp / "staging";
    staging.getChildFile ("engine/a.txt").create();
    staging.getChildFile ("engine/a.txt").replaceWithText ("a");

    const auto emptyInTheWay = temp / "empty";
    emptyInTheWay.createDirectory();
    const auto fullInTheWay = temp / "full";
    fullInTheWay.getChildFile ("keep.txt").create();

    EXPECT_FALSE (moveFolder (staging, emptyInTheWay));
    EXPECT_FALSE (moveFolder (staging, fullInTheWay));
    EXPECT_TRUE (fullInTheWay.getChildFile ("keep.txt").existsAsFile());
    EXPECT_FALSE (moveFolder (staging.getChildFile ("engine/a.txt"), temp / "file-moved"));

    {
        ScopedRenameFault fault;
        EXPECT_FALSE (moveFolder (staging, temp / "final"));
        EXPECT_EQ (fault.asked.size(), 1u);
    }

    EXPECT_TRUE (staging.isDirectory());
    ASSERT_TRUE (moveFolder (staging, temp / "final"));
    EXPECT_FALSE (staging.exists());
    EXPECT_EQ ((temp / "final").getChildFile ("engine/a.txt").loadFileAsString(), "a");
}
