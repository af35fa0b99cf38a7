/*
 * Checks the small helpers behind the pages: version text, the downloads folder and the content
 * folder of a product. Most of it is tables of input and expected result, run against temporary
 * folders and environment variables. The folder layer is global, so a test that installs another
 * one puts the previous one back right after the lookup, before it compares results.
 */
#include "model/InstallerFile.h"
#include "pages/PageDrawing.h"
#include "pages/PageFactory.h"
#include "pages/PageServices.h"
#include "platform/Folders.h"
#include "tests/pages/PageTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

TEST (PageServices, VersionWithBuild)
{
    const std::pair<const char*, const char*> cases[] {
        { "0.13.23.31", "0.13.23 (31)" },
        { " 2.0.1.7 ",  "2.0.1 (7)" },
        { "1.2.3",      "1.2.3" },
        { "1.2.3.0",    "1.2.3" },
        { "1.2.3.beta", "1.2.3" },
        { "",           "" },
    };

    for (const auto& [version, expected] : cases)
        EXPECT_EQ (ui::versionWithBuild (version), expected) << version;
}

TEST (PageServices, DownloadsFolderFallsBackToHomeUnlessTheDesktopNamesAnAbsolutePath)
{
    const auto root = makeUniqueTempFolder ("orvo-pages-home");
    const auto home = root.getChildFile ("home");
    const auto config = root.getChildFile ("config");
    // Only the config folder is created. The home folder is left out on purpose, so the check
    // below can tell that a lookup creates nothing.
    config.createDirectory();
    ScopedEnv homeEnv ("HOME", home.getFullPathName());
    ScopedEnv configEnv ("XDG_CONFIG_HOME", config.getFullPathName());

    struct Case
    {
        const char* what;
        juce::String userDirs; // empty: no file
        juce::File expected;
    };

    const auto own = root.getChildFile ("Fetched");
    const Case cases[] {
        { "no entry file",          {}, home.getChildFile ("Downloads") },
        { "empty value",            "XDG_DOWNLOAD_DIR=\"\"\n", home.getChildFile ("Downloads") },
        { "relative value",         "XDG_DOWNLOAD_DIR=\"Fetched\"\n", home.getChildFile ("Downloads") },
        { "unexpanded variable",    "XDG_DOWNLOAD_DIR=\"$USERPROFILE/Fetched\"\n", home.getChildFile ("Downloads") },
        { "absolute value",         "XDG_DOWNLOAD_DIR=\"" + own.getFullPathName() + "\"\n", own },
        { "home-relative value",    "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home.getChildFile ("Fetched") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = config.getChildFile ("user-dirs.dirs");
        // Removes the entry file of the previous case; without this, a case with no text would
        // read its predecessor's value.
        file.deleteFile();

        if (c.userDirs.isNotEmpty())
        {
            ASSERT_TRUE (file.replaceWithText (c.userDirs));
        }

        // A new folder layer is made for each case after its file is written, so nothing read for
        // an earlier case can be reused.
        auto previous = platform::installFolders (std::make_unique<platform::LinuxFolders>());
        const auto found = ui::downloadsFolder();
        platform::installFolders (std::move (previous));

        EXPECT_EQ (found, c.expected);
        EXPECT_FALSE (found.exists()) << "not created";
    }

    root.deleteRecursively();
}

// The page shows the folder the installers are written to: one rule, even for a folder layer that
// names no usable folder.
TEST (PageServices, TheDownloadsFolderIsTheOneTheInstallersUse)
{
    // Returns an empty file for every folder, which forces both downloads lookups onto their
    // fallback.
    struct NoDownloads final : platform::Folders
    {
        juce::File dataFolder() const override      { return {}; }
        juce::File dataHome() const override        { return {}; }
        juce::File downloadsFolder() const override { return {}; }
        juce::File musicFolder() const override     { return {}; }
        juce::File documentsFolder() const override { return {}; }
    };

    auto previous = platform::installFolders (std::make_unique<NoDownloads>());
    const auto shown = ui::downloadsFolder();
    const auto used = orvolite::downloadsFolder();
    platform::installFolders (std::move (previous));

    EXPECT_EQ (shown, used);
    // Equality alone would also hold if both were empty, so the expected fallback is named as
    // well.
    EXPECT_EQ (shown, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads"));
}

// Product ids come from the manifest: the content folder never leaves the data folder.
TEST (PageServices, ContentFolderStaysInTheDataFolder)
{
    ScopedDataFolders folders;
    const auto data = platform::dataFolder();

    // Accepted ids are trimmed and put in upper case, so " glima " gives GLIMA. Empty ids, dot
    // names, ids with either slash and ids starting with a tilde give an empty file.
    const std::pair<const char*, juce::File> cases[] {
        { "braxo",     data.getChildFile ("BRAXO") },
        { " glima ",   data.getChildFile ("GLIMA") },
        { "",          {} },
        { "..",        {} },
        { ".",         {} },
        { "../other",  {} },
        { "a/b",       {} },
        { "a\\b",     {} },
        { "~root",     {} },
    };

    for (const auto& [id, expected] : cases)
    {
        EXPECT_EQ (ui::contentFolderOf (id), expected) << id;

        // Rejected ids expect an empty file, which lies in no folder, so only accepted ones are
        // tested for being inside the data folder.
        if (expected != juce::File())
        {
            EXPECT_TRUE (expected.isAChildOf (data));
        }
    }
}

} // namespace
} // namespace brisel::orvolite
