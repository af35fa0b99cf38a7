// Every reader of outside JSON bytes given a document nested far deeper than the framework's
// recursive parser survives on a thread's stack: each must refuse it, not run the stack out.
#include "base/Prefs.h"
#include "devservice/DevService.h"
#include "install/DownloadAddress.h"
#include "install/SorvikFiles.h"
#include "model/BlogFeed.h"
#include "model/CatalogRound.h"
#include "platform/Json.h"
#include "samples/Favourites.h"
#include "samples/PeaksJob.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace brisel::orvolite;

namespace
{
    constexpr int depth = 400000;

    /** The plain form and the form whose opening string is in single quotes, which hides the
        brackets from a scanner that only knows double quotes. */
    std::vector<juce::String> deepDocuments()
    {
        const auto brackets = juce::String::repeatedString ("[", depth);
        return { brackets, "['\"'," + brackets, "{\"a\":'\"'," + brackets, "{'\"':" + brackets };
    }
} // namespace

TEST (DeepNesting, TheEntranceRefusesItWhateverQuotesComeFirst)
{
    for (const auto& text : deepDocuments())
        EXPECT_TRUE (parseJsonAnswer (text).isVoid()) << text.substring (0, 12);

    // Strings in either quote still hold brackets as text.
    EXPECT_TRUE (parseJsonAnswer ("['" + juce::String::repeatedString ("[", 1000) + "', \"]]]\"]").isArray());
    EXPECT_TRUE (parseJsonAnswer ("{\"a\": \"it's\", \"b\": [[1]]}").isObject());
}

TEST (DeepNesting, FilesReadBackFromDiskAreRefused)
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    const auto file = folders.root.getChildFile ("deep.json");

    for (const auto& text : deepDocuments())
    {
        SCOPED_TRACE (text.substring (0, 12));
        prefs::prefsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (prefs::prefsFile().replaceWithText (text));
        EXPECT_TRUE (prefs::load().isVoid());

        ASSERT_TRUE (file.replaceWithText (text));
        samples::Favourites favourites (file);
        favourites.load();
        EXPECT_TRUE (favourites.items().empty());

        EXPECT_FALSE (sorvik::readStagingRecord (file).valid);

        const auto package = folders.root.getChildFile ("package");
        package.createDirectory();
        package.getChildFile ("package-info.json").replaceWithText (text);
        package.getChildFile ("SORVIK.manifest.json").replaceWithText (text);
        juce::String error;
        EXPECT_FALSE (sorvik::verifyMaxPackage (package, "1.0.0", error));
    }
}

TEST (DeepNesting, AnswersOfTheServiceAreRefused)
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    brisel::orvolite::testing::ScopedEnv base ("API_BASE_URL", service.baseUrl());
    std::mutex lock;
    juce::String body;

    for (auto* path : { "/api/getOwnedProducts", "/api/downloadPack" })
        service.handle ("GET", path, [&] (const devservice::LoggedRequest&)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return devservice::Reply::text (body, 200, "application/json");
        });

    for (const auto& text : deepDocuments())
    {
        SCOPED_TRACE (text.substring (0, 12));
        {
            const std::lock_guard<std::mutex> guard (lock);
            body = text;
        }

        EXPECT_TRUE (blog::Feed::parse (text).empty());
        EXPECT_TRUE (samples::PeaksJob::parsePeaks (text).empty());

        juce::StringArray owned;
        EXPECT_FALSE (OrvoCatalog::fetchOwnedProducts ("someone@example.com", "token", owned).ok);

        juce::String address;
        EXPECT_TRUE (requestDownloadAddress ("/api/downloadPack", 1, "token", address).json.isVoid());
    }
}
