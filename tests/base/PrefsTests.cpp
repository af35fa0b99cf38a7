/*
 * Checks the preferences file through its public calls: loading, setting one value, and the intro
 * switch with its default. Most tests put exact text into the data folder, call the code and then
 * look at the bytes or the parsed result. They pin down that a set merges into an existing JSON
 * object, replaces anything else, and leaves either the old file or a complete new one. One test
 * forks, because it lowers a process-wide limit.
 */
#include "base/Prefs.h"
#include "BaseTestSupport.h"
#include "platform/Json.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

namespace brisel::orvolite
{
namespace
{

using PrefsTest = testing::TempDataFolderTest;

TEST_F (PrefsTest, LoadGivesWhatTheFileHolds)
{
    EXPECT_TRUE (prefs::load().isVoid()) << "missing file";

    writeDataFile ("orvo-prefs.json", "{ \"a\": ");
    EXPECT_TRUE (prefs::load().isVoid()) << "malformed";

    writeDataFile ("orvo-prefs.json", "[1, 2]");
    // Loading does not insist on an object: an array that parses is returned as it is. Only
    // setValue and the intro switch treat it as unusable.
    EXPECT_TRUE (prefs::load().isArray());

    writeDataFile ("orvo-prefs.json", "{\"shelf_rotation\": 3}");
    auto loaded = prefs::load();
    ASSERT_NE (loaded.getDynamicObject(), nullptr);
    EXPECT_EQ ((int) loaded["shelf_rotation"], 3);
}

TEST_F (PrefsTest, SetValueKeepsOnlyAnExistingObject)
{
    struct Case
    {
        const char* what;
        bool folderExists;
        std::optional<std::string> before;
        bool keepsOther;
    };

    const Case cases[] =
    {
        { "missing file", true, std::nullopt, false },
        { "missing data folder", false, std::nullopt, false },
        { "malformed text", true, "{\"other\": 1,", false },
        { "array", true, "[{\"other\": 1}]", false },
        { "scalar", true, "\"other\"", false },
        { "number", true, "5", false },
        { "empty file", true, "", false },
        { "object", true, "{\"other\": 1, \"tray_notice_shown\": false}", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears what the previous case left, so each case starts from its own state and the
        // second one really has no folder.
        dataFolder().deleteRecursively();

        if (c.folderExists)
        {
            ASSERT_TRUE (dataFolder().createDirectory().wasOk());
        }

        if (c.before.has_value())
            writeDataFile ("orvo-prefs.json", *c.before);

        ASSERT_TRUE (prefs::setValue ("tray_notice_shown", true));

        // Parsed straight from the file, so the check does not rest on prefs::load.
        auto after = parseJsonAnswer (prefs::prefsFile().loadFileAsString());
        auto* object = after.getDynamicObject();
        ASSERT_NE (object, nullptr);
        EXPECT_TRUE (object->getProperty ("tray_notice_shown").isBool());
        EXPECT_TRUE ((bool) object->getProperty ("tray_notice_shown"));
        // In the last case the key already exists as false, so it is overwritten and the count
        // stays at 2. In the others only the new key remains.
        EXPECT_EQ (object->getProperties().size(), c.keepsOther ? 2 : 1);
        EXPECT_EQ (object->hasProperty ("other"), c.keepsOther);
    }
}

TEST_F (PrefsTest, WrittenFileIsCrlfUtf8WithoutBomAndNoTempLeft)
{
    writeDataFile ("orvo-prefs.json", "{\"name\": \"caf\xc3\xa9\"}");
    ASSERT_TRUE (prefs::setValue ("shelf_rotation", 2));
    ASSERT_TRUE (prefs::setValue ("ratio", 0.125));

    const auto bytes = readBytes (prefs::prefsFile());

    EXPECT_EQ (bytes, "{\r\n  \"name\": \"caf\\u00e9\",\r\n  \"shelf_rotation\": 2,\r\n  \"ratio\": 0.125\r\n}")
        << "framework multi-line JSON with CRLF";
    EXPECT_NE (bytes.compare (0, 3, "\xef\xbb\xbf"), 0) << "no byte-order mark";

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "lone LF at " << i;
        }
    }

    // Private to the user, like everything else in the data folder.
    struct stat info;
    ASSERT_EQ (::stat (prefs::prefsFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // The hidden temporary file was moved over, not left beside it.
    EXPECT_EQ (dataFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above leaves out hidden files and this one includes them; both must find only the
    // preferences file.
    EXPECT_EQ (dataFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (PrefsTest, SetValueReportsAFolderItCannotCreate)
{
    // The data folder's parent is a plain file, so nothing can be created below it.
    dataFolder().getParentDirectory().deleteRecursively();
    ASSERT_TRUE (dataFolder().getParentDirectory().replaceWithText ("not a folder"));

    EXPECT_FALSE (prefs::setValue ("intro_enabled", false));
    EXPECT_FALSE (prefs::setValue ("", false)) << "an empty key is refused";
}

TEST_F (PrefsTest, IntroEnabledDefaultsToTrue)
{
    struct Case { const char* what; std::optional<std::string> content; bool expected; };

    // The default applies only when the key cannot be found: no file, text that does not parse, no
    // object, or no such key. A key that is there is converted to bool, so 0, null and "no" give
    // false and the text "true" gives true.
    const Case cases[] =
    {
        { "no file", std::nullopt, true },
        { "malformed", "{intro_enabled: false", true },
        { "array", "[false]", true },
        { "object without the key", "{\"shelf_rotation\": 1}", true },
        { "false", "{\"intro_enabled\": false}", false },
        { "true", "{\"intro_enabled\": true}", true },
        { "zero", "{\"intro_enabled\": 0}", false },
        { "null is present and converts to false", "{\"intro_enabled\": null}", false },
        { "text \"true\"", "{\"intro_enabled\": \"true\"}", true },
        { "text \"no\"", "{\"intro_enabled\": \"no\"}", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prefs::prefsFile().deleteFile();

        if (c.content.has_value())
            writeDataFile ("orvo-prefs.json", *c.content);

        EXPECT_EQ (prefs::isIntroEnabled(), c.expected);
    }

    prefs::prefsFile().deleteFile();
    ASSERT_TRUE (prefs::setValue ("intro_enabled", false));
    EXPECT_FALSE (prefs::isIntroEnabled());
    ASSERT_TRUE (prefs::setValue ("intro_enabled", true));
    EXPECT_TRUE (prefs::isIntroEnabled());
}

TEST_F (PrefsTest, AFullDiskAnswersFalseAndKeepsTheOldFile)
{
    const std::string before = "{\"other\": 1}";
    writeDataFile ("orvo-prefs.json", before);

    // In a child whose files may not grow past 64 bytes, as on a disk with that much room left.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::signal (SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past 64 bytes fails with an error and does not kill the
        // process. The limit holds for the child alone, so the parent can still write at the end
        // of the test.
        const rlimit limit { 64, 64 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        // The 4096 characters cannot fit in 64 bytes, so the call has to answer false, which
        // becomes exit code 0. Leaving through _exit keeps the child from running TearDown, which
        // would delete the folder the parent checks next.
        const bool answered = prefs::setValue ("long_value", juce::String::repeatedString ("x", 4096));
        ::_exit (answered ? 1 : 0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "setValue answered true on a full disk";

    const auto file = dataFolder().getChildFile ("orvo-prefs.json");
    EXPECT_EQ (file.loadFileAsString().toStdString(), before) << "the old file stays whole";
    EXPECT_EQ (dataFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary is left";

    // With room, the same call writes the file whole, CRLF line ends as always.
    ASSERT_TRUE (prefs::setValue ("long_value", "y"));
    // The key from before the failed attempt is still there, so this call merged into the old
    // object.
    EXPECT_EQ ((int) prefs::load()["other"], 1);
    EXPECT_EQ (prefs::load()["long_value"].toString(), "y");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
}

} // namespace
} // namespace brisel::orvolite
