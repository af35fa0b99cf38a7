/*
 * Checks how a setting is looked up: a usable value in orvo-config.json wins, then the environment
 * variable of the same name, then the default the caller passes in. The tests write a config file
 * into the fixture's data folder, set or clear variables, and read the outcome through the config
 * functions. Those lookups read their sources afresh, so a change shows on the next call. The
 * animations switch differs: it keeps its answer until its sources appear changed, which makes the
 * order of steps in the last test matter.
 */
#include "base/Settings.h"
#include "BaseTestSupport.h"
#include "base/Animations.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace brisel::orvolite
{
namespace
{

using testing::TempDataFolderTest;
using SettingsTest = TempDataFolderTest;

TEST_F (SettingsTest, ApiBaseResolvesThroughFileEnvAndDefault)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> config;   // content of orvo-config.json, or no file
        std::optional<std::string> env;      // API_BASE_URL, or unset
        juce::String value, source, apiBase;
    };

    const auto serviceRoot = config::builtInServiceRoot();

    // Empty, blank, null, object and array values fall through to the next source, while numbers
    // and booleans are used as text. "///" is not blank, so it wins as a file value although the
    // API base made from it is empty.
    const Case cases[] =
    {
        { "file value with blanks and trailing slashes", R"({"API_BASE_URL": "  https://cfg.example///  "})",
          "https://env.example", "https://cfg.example///", "config-file", "https://cfg.example" },
        { "file value with tabs and line breaks", "{\"API_BASE_URL\": \"\\t https://cfg.example \\r\\n\"}",
          std::nullopt, "https://cfg.example", "config-file", "https://cfg.example" },
        { "empty string falls through to env", R"({"API_BASE_URL": ""})",
          "https://env.example/", "https://env.example/", "env", "https://env.example" },
        { "blank string falls through to env", R"({"API_BASE_URL": "   "})",
          "  https://env.example  ", "https://env.example", "env", "https://env.example" },
        { "blank env falls through to default", R"({"API_BASE_URL": ""})",
          "  \t ", serviceRoot, "fallback", serviceRoot },
        { "no file, no env", std::nullopt, std::nullopt, serviceRoot, "fallback", serviceRoot },
        { "a number is its text", R"({"API_BASE_URL": 8080})", "https://env.example", "8080", "config-file", "8080" },
        { "a boolean is its text", R"({"API_BASE_URL": true})", std::nullopt, "true", "config-file", "true" },
        { "null counts as absent", R"({"API_BASE_URL": null})", "https://env.example", "https://env.example", "env", "https://env.example" },
        { "an object value counts as absent", R"({"API_BASE_URL": {"a": 1}})", std::nullopt, serviceRoot, "fallback", serviceRoot },
        { "an array value counts as absent", R"({"API_BASE_URL": ["https://x.example"]})", std::nullopt, serviceRoot, "fallback", serviceRoot },
        { "a file holding an array is empty", R"(["API_BASE_URL", "https://x.example"])",
          "https://env.example", "https://env.example", "env", "https://env.example" },
        { "a malformed file is empty", R"({"API_BASE_URL": "https://x.example")", std::nullopt, serviceRoot, "fallback", serviceRoot },
        { "a file without the property", R"({"OTHER": "https://x.example"})", std::nullopt, serviceRoot, "fallback", serviceRoot },
        { "only slashes trim to nothing", R"({"API_BASE_URL": "///"})", std::nullopt, "///", "config-file", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The rows share one data folder, so a row without a config would otherwise run against
        // the file of the row before it.
        config::configFile().deleteFile();

        if (c.config.has_value())
            writeDataFile ("orvo-config.json", *c.config);

        // An empty optional unsets the variable, which also clears what the previous row left
        // behind.
        setEnv ("API_BASE_URL", c.env);

        const auto resolved = config::resolveSetting ("API_BASE_URL", serviceRoot);
        EXPECT_EQ (resolved.value, c.value);
        EXPECT_EQ (resolved.source, c.source);
        EXPECT_EQ (config::apiBaseUrl(), c.apiBase);
    }
}

TEST_F (SettingsTest, ReadConfigFileValueConvertsAndTrims)
{
    writeDataFile ("orvo-config.json",
                   R"({ "S": "  text  ", "I": 42, "D": 1.5, "F": false, "E": "", "N": null, "U": "caf\u00e9" })");

    EXPECT_EQ (config::readConfigFileValue ("S"), "text");
    EXPECT_EQ (config::readConfigFileValue ("I"), "42");
    EXPECT_EQ (config::readConfigFileValue ("D"), "1.5");
    EXPECT_EQ (config::readConfigFileValue ("F"), "false");
    EXPECT_EQ (config::readConfigFileValue ("E"), "");
    // Null, empty text and a missing name all read as an empty string, so a caller cannot tell
    // them apart from this result.
    EXPECT_EQ (config::readConfigFileValue ("N"), "");
    EXPECT_EQ (config::readConfigFileValue ("U"), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    EXPECT_EQ (config::readConfigFileValue ("s"), "") << "names are case-sensitive";
    EXPECT_EQ (config::readConfigFileValue ("missing"), "");
    EXPECT_EQ (config::readConfigFileValue (""), "");
}

TEST_F (SettingsTest, GoogleStartStaysOnBuiltInRoot)
{
    // Both sources redirect the API base here, to show that the Google start address does not
    // follow it.
    writeDataFile ("orvo-config.json", R"({"API_BASE_URL": "https://other.example"})");
    setEnv ("API_BASE_URL", "https://env-other.example");
    setEnv ("GOOGLE_START_URL", std::nullopt);

    EXPECT_EQ (config::googleStartUrl(), config::builtInServiceRoot() + "/api/googleStart");
    EXPECT_EQ (config::apiBaseUrl(), "https://other.example");

    // A set value is trimmed, but its trailing slash stays.
    setEnv ("GOOGLE_START_URL", "  https://g.example/start/  ");
    EXPECT_EQ (config::googleStartUrl(), "https://g.example/start/");

    // The variable from the step above is still set, so this also shows the file outranking it.
    writeDataFile ("orvo-config.json", R"({"GOOGLE_START_URL": "https://file.example/start"})");
    EXPECT_EQ (config::googleStartUrl(), "https://file.example/start");
}

TEST_F (SettingsTest, NothingIsCachedBetweenLookups)
{
    // Both names must be unset for the first lookup to reach the built-in root.
    setEnv ("PRODUCTS_MANIFEST_URL", std::nullopt);
    setEnv ("API_BASE_URL", std::nullopt);

    const auto manifest = []
    {
        // The default is built inside the lambda because it contains the API base; computed once
        // outside, it would keep the first root through all the later steps.
        return config::resolveSetting ("PRODUCTS_MANIFEST_URL", config::apiBaseUrl() + "/api/productsManifest");
    };

    EXPECT_EQ (manifest().value, config::builtInServiceRoot() + "/api/productsManifest");

    writeDataFile ("orvo-config.json", R"({"API_BASE_URL": "https://a.example/"})");
    EXPECT_EQ (manifest().value, "https://a.example/api/productsManifest");
    // The source describes the manifest setting itself, which is still unset, even though the base
    // inside its default came from the file.
    EXPECT_EQ (manifest().source, "fallback");

    writeDataFile ("orvo-config.json", R"({"API_BASE_URL": "https://b.example"})");
    EXPECT_EQ (manifest().value, "https://b.example/api/productsManifest");

    // The file has to go first, since its API_BASE_URL would outrank the variable set next.
    config::configFile().deleteFile();
    setEnv ("API_BASE_URL", "https://c.example");
    EXPECT_EQ (manifest().value, "https://c.example/api/productsManifest");
}

TEST_F (SettingsTest, BuiltInDefaultsAreHttps)
{
    EXPECT_TRUE (config::builtInServiceRoot().startsWith ("https://"));
    // Paths such as "/api/googleStart" are appended directly to the root, so it must not end in a
    // slash.
    EXPECT_FALSE (config::builtInServiceRoot().endsWithChar ('/'));
    EXPECT_TRUE (config::defaultBlogFeedUrl().startsWith ("https://"));
    EXPECT_TRUE (config::defaultBlogFeedUrl().endsWith ("/api/orvo-feed.json"));
    EXPECT_EQ (config::configFile(), dataFolder().getChildFile ("orvo-config.json"));
}

TEST_F (SettingsTest, AnimationsSwitchIsReadOnlyWhenItsSourcesChange)
{
    setEnv ("ORVO_ANIMATIONS_OFF", std::nullopt);
    const auto file = writeDataFile ("orvo-config.json", R"({"ORVO_ANIMATIONS_OFF": "1"})");
    EXPECT_TRUE (animationsOff());

    // The same bytes' length, the same file and the same time stamp: the kept answer stands.
    struct stat before;
    // The times are taken before the rewrite, since writing the file changes them.
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);
    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // the old time stamp is put back. Only "1" becomes "0", which keeps the length equal.
    std::ofstream (file.getFullPathName().toStdString(), std::ios::trunc) << R"({"ORVO_ANIMATIONS_OFF": "0"})";
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    EXPECT_TRUE (animationsOff()) << "the file was parsed again although nothing said it changed";

    // A new time stamp makes it read again.
    const timespec later[2] = { before.st_atim, { before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec } };
    // One second is added to the modification time alone; the "0" written earlier is now read for
    // the first time.
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), later, 0), 0);
    EXPECT_FALSE (animationsOff());

    // So do the environment (with no file) and another data folder's file.
    file.deleteFile();
    setEnv ("ORVO_ANIMATIONS_OFF", " yes ");
    EXPECT_TRUE (animationsOff());
    // Being set is not enough to switch animations off: " yes " counts once trimmed, "off" does
    // not.
    setEnv ("ORVO_ANIMATIONS_OFF", "off");
    EXPECT_FALSE (animationsOff());
}

} // namespace
} // namespace brisel::orvolite
