#include "account/AuthClient.h"
#include "account/SessionStore.h"
#include "base/Prefs.h"
#include "base/Settings.h"
#include "catalog/OrvoCatalog.h"
#include "devservice/api/DemoApi.h"
#include "install/SorvikFiles.h"
#include "model/ArtworkCache.h"
#include "model/InstalledScan.h"
#include "model/SceneCache.h"
#include "platform/Json.h"
#include "platform/ProtectedStore.h"
#include "platform/http/HttpClient.h"
#include "platform/system/UninstallRegistry.h"
#include "samples/Favourites.h"
#include "samples/PeaksJob.h"
#include "service/ApiClient.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;
using devservice::LoggedRequest;
using devservice::Reply;

namespace
{

// Far deeper than the framework's recursive parser survives on a worker's stack.
const juce::String deep = juce::String::repeatedString ("[", 100000);

/** Seals nothing: the session file then holds the text a test wrote. */
struct PlainStore final : platform::ProtectedStore
{
    // Sealed and plain bytes are the same here, so text written straight into the session file
    // reaches the session parser instead of being turned away while it is unsealed.
    std::optional<juce::MemoryBlock> protect (const juce::MemoryBlock& plain) override { return plain; }
    std::optional<juce::MemoryBlock> unprotect (const juce::MemoryBlock& sealed) override { return sealed; }
};

// Encodes text the way a token's parts are written: "+" and "/" become "-" and "_", and the
// padding goes. "{}" is "e30=" in plain Base64 and comes out as "e30".
juce::String base64Url (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so no stray zero byte is encoded after the
    // text.
    return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8())
               .replaceCharacter ('+', '-').replaceCharacter ('/', '_').removeCharacters ("=");
}

struct DeepNesting : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure here also keeps the test body from running, so no reader is tried
        // against a service that is not there.
        ASSERT_TRUE (service.start());
        // Status and content type are those of a good answer, which leaves the body as the one
        // ground for refusing it.
        service.handle ("*", "/api/deep", [] (const LoggedRequest&) { return Reply::text (deep, 200, "application/json"); });
        service.handle ("POST", "/api/sendOrvoLoginCode", [] (const LoggedRequest&) { return Reply::text (deep, 200, "application/json"); });
        // The call hands back the store that was in place; it is kept so that TearDown can put it
        // back.
        previousStore = platform::installProtectedStore (std::make_unique<PlainStore>());
    }

    void TearDown() override
    {
        // The store is installed for the whole process, not for this fixture, so later tests would
        // go on using PlainStore without this.
        platform::installProtectedStore (std::move (previousStore));
    }

    // Declared first and so destroyed last: the folders are still there while the service and the
    // log are taken down.
    support::ScopedDataFolders folders;
    devservice::DevService service;
    // Holds API_BASE_URL for the fixture's life. The test sets the same name again in a scope
    // inside this one, which ends first.
    support::ScopedEnv base { "API_BASE_URL", {} };
    support::LogCapture log;
    std::unique_ptr<platform::ProtectedStore> previousStore;
};

} // namespace

// Every reader of outside or stored bytes meets the same hostile document: each refuses it as
// unreadable, and none of them takes the process down.
TEST_F (DeepNesting, EveryReaderRefusesItWithoutACrash)
{
    support::ScopedEnv api ("API_BASE_URL", service.baseUrl());

    // refuses() gives true when the reader turned the document down. The lambdas run in the loop
    // below, while the locals they capture by reference are still alive.
    struct Case { const char* reader; std::function<bool()> refuses; };
    const std::vector<Case> cases {
        { "the entrance itself", [] { return parseJsonAnswer (deep).isVoid() && parseJsonAnswer ("{\"a\":" + deep + "}").isVoid(); } },
        { "a service answer", [&]
          {
              return callApi (service.baseUrl() + "/api/deep", "GET", {}, "t").json.isVoid();
          } },
        { "a sign-in answer", [] { return ! auth::sendLoginCode ("someone@m.example").ok; } },
        { "a peaks answer", [] { return samples::PeaksJob::parsePeaks ("{\"peaks\":" + deep).empty(); } },
        { "the catalogue cache", []
          {
              // The folder may not exist yet, and the write would then fail. The reader would
              // refuse a missing file, and the case would say nothing about nesting.
              OrvoCatalog::cacheFile().getParentDirectory().createDirectory();
              OrvoCatalog::cacheFile().replaceWithText (deep);
              juce::Array<CatalogProduct> products;
              // Both halves matter: the call reports failure, and no half-read product is left in
              // the caller's list.
              return ! OrvoCatalog::readCache (products) && products.isEmpty();
          } },
        { "a scene sidecar", []
          {
              face::SceneCache cache;
              auto sidecar = cache.folder().getChildFile ("scene_braxo.json");
              sidecar.getParentDirectory().createDirectory();
              sidecar.replaceWithText (deep);
              // The result is judged by its content: an empty url is what a sidecar that gave
              // nothing looks like.
              return cache.readSidecar ("braxo").url.isEmpty();
          } },
        { "the artwork failure records", []
          {
              ArtworkCache::imagesFolder().createDirectory();
              ArtworkCache::imagesFolder().getChildFile ("failures.json").replaceWithText (deep);
              // Built after the file is written, so the records are on disk whether they are read
              // on construction or on demand.
              ArtworkCache cache;
              return cache.failureRecords().empty();
          } },
        { "an uninstall registration", [&]
          {
              const auto root = folders.root.getChildFile ("registry");
              root.getChildFile ("HKCU").createDirectory();
              root.getChildFile ("HKCU").getChildFile ("Braxo.json").replaceWithText (deep);
              return platform::FileUninstallRegistry (root).readKey ("HKCU", "Braxo").isVoid();
          } },
        { "the stored session", []
          {
              session::sessionFile().getParentDirectory().createDirectory();
              session::sessionFile().replaceWithText (deep);
              return session::readStoredSession().token.isEmpty();
          } },
        { "a session token's payload", [] { return session::jwtExpiry (base64Url ("{}") + "." + base64Url (deep) + ".sig") == 0; } },
        { "the device package manifest", [&]
          {
              const auto package = folders.root.getChildFile ("package");
              package.createDirectory();
              package.getChildFile ("SORVIK.manifest.json").replaceWithText (deep);
              juce::String error;
              return ! sorvik::verifyMaxPackage (package, "1.0.0", error);
          } },
        { "a package-info.json", [&]
          {
              const auto packages = folders.root.getChildFile ("Packages");
              packages.getChildFile ("Old").createDirectory();
              packages.getChildFile ("Old").getChildFile ("package-info.json").replaceWithText (deep);
              // A folder whose package-info.json cannot be read must not be taken for a legacy
              // package, so nothing is reported as removed and the folder still stands.
              return sorvik::removeLegacyPackages (packages).isEmpty() && packages.getChildFile ("Old").isDirectory();
          } },
        { "a staging record", [&]
          {
              const auto record = folders.root.getChildFile ("staging.json");
              record.replaceWithText (deep);
              return ! sorvik::readStagingRecord (record).valid;
          } },
        { "the installed device's engine record", []
          {
              const auto package = platform::documentsFolder().getChildFile ("Max 9/Packages/Brisel Quinor");
              package.getChildFile ("externals").createDirectory();
              package.getChildFile ("externals/bsorvik.mxe64").replaceWithText ("x");
              package.getChildFile ("brisel-engine.json").replaceWithText (deep);
              package.getChildFile ("package-info.json").replaceWithText (deep);
              // The device file itself is present, so the install must still be found. Only its
              // version is unknown, because both files that could tell it are unreadable.
              const auto scan = detectInstalled ("sorvik", "Sorvik");
              return scan.installs.size() == 1 && scan.installs[0].version.isEmpty();
          } },
        { "the preferences", []
          {
              prefs::prefsFile().getParentDirectory().createDirectory();
              prefs::prefsFile().replaceWithText (deep);
              return prefs::load().isVoid();
          } },
        { "the settings file", []
          {
              config::configFile().getParentDirectory().createDirectory();
              config::configFile().replaceWithText (deep);
              // The setting's name is made up for this test, so getting the fallback back shows
              // that the file supplied no value.
              return config::resolveSetting ("ORVO_HOUSE_TEST_SETTING", "fallback").value == "fallback";
          } },
        { "the favourites", [&]
          {
              const auto file = folders.root.getChildFile ("favourites.json");
              file.replaceWithText (deep);
              samples::Favourites favourites (file);
              favourites.load();
              // The log line is checked too, because a list that was merely missing could also
              // come out empty.
              return favourites.items().empty() && log.anyContaining ("[Favourites] liste okunamadi");
          } },
    };

    // A failed expectation does not stop the loop, so one run names every reader that accepted the
    // document.
    for (const auto& c : cases)
        EXPECT_TRUE (c.refuses()) << c.reader;
}

TEST (DeepNestingStandIn, ARequestBodyDoesNotBringTheStandInDown)
{
    support::ScopedDataFolders folders;
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    // The returned object is held to the end of the test and, being declared after the service, is
    // destroyed before it.
    auto api = devservice::installDemoApi (service, juce::File (ORVO_DEMO_FOLDER));

    // The body is 60 * 1024 = 61,440 brackets, sent under the JSON content type to an address that
    // reads JSON.
    const auto hostile = platform::http::send (platform::http::Request()
                                                   .withMethod ("POST")
                                                   .withUrl (service.baseUrl() + "/api/sendOrvoLoginCode")
                                                   .withHeader ("Content-Type", "application/json")
                                                   .withBody (juce::String::repeatedString ("[", 60 * 1024)));
    ASSERT_TRUE (hostile.complete()) << hostile.errorText;
    EXPECT_GE (hostile.status, 400);

    // Still serving.
    const auto next = platform::http::send (platform::http::Request()
                                                .withMethod ("POST")
                                                .withUrl (service.baseUrl() + "/api/sendOrvoLoginCode")
                                                .withHeader ("Content-Type", "application/json")
                                                .withBody (juce::String (R"({"email":"demo@brisel.example"})")));
    EXPECT_TRUE (next.complete()) << next.errorText;
    // A 200 to a well-formed body shows that requests are still read and handled, not just that
    // the port accepts connections.
    EXPECT_EQ (200, next.status);
}
