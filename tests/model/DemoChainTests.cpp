/*
 * Runs the client code end to end against a local HTTP service that holds demo data. The fixture
 * starts that service, points API_BASE_URL at it and swaps in a signature checker with its own
 * trust bundle, so the tests below exercise real requests, real files and real digests. The first
 * tests call the row, gate, content and engine functions directly; the later ones drive the same
 * paths through OrvoModel or the blog feed. Background work is waited for with pumpUntil, and
 * results are read from the model's state, from files under folders.root and from captured log
 * lines.
 */
#include "base/DeviceId.h"
#include "base/FileDigest.h"
#include "catalog/VersionRow.h"
#include "devservice/api/DemoApi.h"
#include "devservice/api/DemoContent.h"
#include "install/InstallGates.h"
#include "model/OrvoModel.h"
#include "model/BlogFeed.h"
#include "model/InstallerFile.h"
#include "model/ProductContent.h"
#include "model/SorvikCoordinator.h"
#include "platform/system/Processes.h"
#include "platform/http/HttpClient.h"
#include "platform/system/SignatureCheck.h"
#include "tests/model/ModelTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

/** The stand-in with its demo data, as scripts/run serves it, and the signature checker trusting
    the test CA that signed the demo installers. */
struct DemoChain : ::testing::Test
{
    void SetUp() override
    {
        // The demo routes go in before start(), and baseUrl() is read after it, when the service
        // is known to run. A fatal assertion here also keeps the test body from running.
        api = devservice::installDemoApi (service, juce::File (ORVO_DEMO_FOLDER));
        ASSERT_TRUE (service.start());
        apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", service.baseUrl());
        ASSERT_TRUE (trustBundle.existsAsFile()) << "the build makes the demo installers and their CA";
        // The checker that was in place is kept for TearDown. The lambda reads trustBundle through
        // this, so the new checker must not stay installed longer than the fixture lives.
        previousChecker = platform::installSignatureChecker (std::make_unique<platform::OsslSigncodeChecker> ([this] { return trustBundle; }));
        // The expiry is in seconds while JUCE gives milliseconds, hence the division; the token
        // then lasts one hour.
        token = api->issueToken ("demo@brisel.example", juce::Time::currentTimeMillis() / 1000 + 3600);
    }

    // Runs before the members are destroyed, so the checker that points into this fixture is gone
    // before trustBundle is.
    void TearDown() override { platform::installSignatureChecker (std::move (previousChecker)); }

    // The body is written to disk whatever the status, but a status other than 200 returns an
    // empty File, which fails the callers' existsAsFile() assertion. The request carries no
    // Authorization header.
    juce::File download (const juce::String& url, const juce::String& name) const
    {
        const auto response = platform::http::send (platform::http::Request().withUrl (url));
        const auto file = folders.root.getChildFile (name);
        file.replaceWithData (response.body.getData(), response.body.getSize());
        return response.status == 200 ? file : juce::File();
    }

    // Members are destroyed in reverse order: the API_BASE_URL override ends before the service
    // goes away, and the data folders go last.
    ScopedDataFolders folders;
    devservice::DevService service;
    std::shared_ptr<devservice::DemoApi> api;
    std::unique_ptr<ScopedEnv> apiBase;
    juce::File trustBundle { devservice::demoInstallersFolder().getChildFile ("ca.crt") };
    std::unique_ptr<platform::SignatureChecker> previousChecker;
    juce::String token;
    RoundLogCapture log;
};

TEST_F (DemoChain, RowsPublishTheRealDigestsOfSignedInstallersAndEachGateHasItsRefusal)
{
    // The two gates are expected to judge independently: bridge has a matching digest but the
    // wrong publisher, while toven-free has a good signature but a digest that does not match.
    struct Case { const char* product; bool digestPasses; int signatureFailure; };
    const Case cases[] = {
        { "braxo",      true,  GateResult::none },
        { "orvo",       true,  GateResult::none },
        { "bridge",     true,  GateResult::wrongPublisher },      // signed by another company
        { "toven-free", false, GateResult::none },                // the row publishes other bytes' digest
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.product);
        VersionRow row;
        ASSERT_TRUE (fetchVersionRow (c.product, row).ok);
        // A SHA-256 is 32 bytes, so its hex form has 64 characters.
        ASSERT_EQ (row.windowsSha256.length(), 64);
        ASSERT_TRUE (row.windowsDownloadURL.startsWith (service.baseUrl() + "/files/"));

        const auto file = download (row.windowsDownloadURL, juce::String (c.product) + ".exe");
        ASSERT_TRUE (file.existsAsFile());

        juce::MemoryBlock head;
        file.loadFileAsData (head);
        // Windows executables begin with the bytes MZ, so a text or error page served in place of
        // the installer fails here.
        EXPECT_EQ (head[0], 'M');
        EXPECT_EQ (head[1], 'Z');

        const auto digest = checkUpdateDigest (file, row.windowsSha256);
        // Comparing two booleans covers both directions: a digest that passes when it should be
        // refused fails the test just as a wrong refusal does.
        EXPECT_EQ (digest.verdict == GateResult::passed, c.digestPasses) << digest.detail;

        if (! c.digestPasses)
        {
            EXPECT_EQ (digest.failure, GateResult::checksumMismatch);
        }

        // Also runs after a digest refusal, which is how toven-free shows that its signature alone
        // would have passed.
        const auto signature = checkAuthenticode (file);
        EXPECT_EQ (signature.failure, c.signatureFailure) << signature.detail;
    }
}

TEST_F (DemoChain, SoundBanksListForTheOwnerAndDownloadIntoTheGlimaFolder)
{
    setDeviceSourceForTesting ([] { return juce::String ("demo-machine"); });
    CatalogProduct product;
    product.id = "glima";
    CatalogCard card (product);
    OrvoCatalog::Session session;
    session.token = token;
    loadContentItems (card, session);
    // Cleared before the first ASSERT, because a fatal failure returns from the test body at once
    // and would leave the override in place for later tests.
    setDeviceSourceForTesting ({});

    ASSERT_TRUE (card.contentLoaded) << card.contentMessage;
    // Fatal, since the next line indexes the third item.
    ASSERT_EQ (card.contentItems.size(), 3u);
    EXPECT_EQ (card.contentItems[2].title, "SHIMMER KEYS");

    ContentDownloader downloader;
    bool done = false;
    juce::String failed;
    // Both callbacks are set before startJobs, so an early result is not missed. They write to
    // locals by reference, and the wait below ends on either outcome instead of running out its 20
    // seconds after a failure.
    downloader.onAllDone = [&] { done = true; };
    downloader.onFailed = [&] (const ContentDownloader::Failure& failure) { failed = downloadFailureText (failure); };
    downloader.startJobs (missingContentItems (card));
    ASSERT_TRUE (pumpUntil ([&] { return done || failed.isNotEmpty(); }, 20000));
    EXPECT_TRUE (failed.isEmpty()) << failed;

    // The downloader was given the items, not the card, so the card's counts have to be refreshed
    // before they are compared.
    recountCardContent (card);
    EXPECT_EQ (card.contentItemsComplete, 3);
    EXPECT_EQ (card.contentBytesMissing, 0);
    EXPECT_TRUE (folders.root.getChildFile ("config/Brisel/GLIMA/glima_air_pads.bank").existsAsFile());

    // Another account that does not own the product, and no session at all.
    api->setOwnedProducts ("other@brisel.example", { "braxo" });
    // A fresh card of the same product, so that nothing loaded for the owner is carried over and
    // the token's account makes the difference.
    CatalogCard other (product);
    session.token = api->issueToken ("other@brisel.example", juce::Time::currentTimeMillis() / 1000 + 3600);
    loadContentItems (other, session);
    EXPECT_EQ (other.contentMessage, "Content unavailable (not_owned).");
}

TEST_F (DemoChain, TheServedModelFileHasTheBuiltInDigest)
{
    const auto file = folders.root.getChildFile ("model.onnx");
    ASSERT_TRUE (devservice::DemoContent::writeModelFile (file));
    // The cast comes before the multiplication so that it is done in 64 bits: 2048 MB times
    // 1048576 is already one more than a 32-bit int can hold.
    EXPECT_EQ (file.getSize(), (juce::int64) builtInModelSizeMb * 1048576);
    EXPECT_EQ (sha256OfFile (file), builtInModelSha256);
}

TEST_F (DemoChain, EngineRedirectCarriesTheVersionAndDigestOfTheHostedPackage)
{
    // Redirects are limited to zero so that the 302 itself comes back with its headers, instead of
    // the answer of the address it points to. An empty bearer sends no Authorization header at
    // all.
    const auto ask = [this] (const juce::String& bearer)
    {
        auto request = platform::http::Request().withUrl (service.baseUrl() + "/api/downloadSorvikEngine?platform=win").withMaxRedirects (0);

        if (bearer.isNotEmpty())
            request = request.withHeader ("Authorization", "Bearer " + bearer);

        return platform::http::send (request);
    };

    EXPECT_EQ (ask ({}).status, 401);

    const auto reply = ask (token);
    ASSERT_EQ (reply.status, 302);
    EXPECT_EQ (reply.headers.get ("X-Brisel-Engine-Version"), "1.4.0");
    // The package is fetched without the token, so the address in Location has to answer on its
    // own.
    const auto archive = download (reply.headers.get ("Location"), "quinor.zip");
    ASSERT_TRUE (archive.existsAsFile());
    EXPECT_EQ (sha256OfFile (archive), reply.headers.get ("X-Brisel-Engine-Sha256"));

    juce::ZipFile zip (archive);
    // getIndexOfFileName gives -1 for a missing entry and 0 for the first one, so 0 counts as
    // found.
    EXPECT_GE (zip.getIndexOfFileName ("Brisel Quinor/externals/bsorvik.mxe64"), 0);
    EXPECT_GE (zip.getIndexOfFileName ("Brisel Quinor/SORVIK.manifest.json"), 0);
}

TEST_F (DemoChain, TheDevicePackageBehindTheRedirectInstallsWithItsSignedEngine)
{
    std::vector<juce::String> lines;
    std::mutex linesLock;
    sorvik::Coordinator::Settings settings;
    settings.apiBaseUrl = service.baseUrl();
    settings.appDataFolder = platform::dataFolder();
    settings.packagesFolder = folders.root.getChildFile ("Documents/Max 9/Packages");
    settings.legacyDeviceFolder = folders.root.getChildFile ("Documents/Ableton/User Library/Presets/Audio Effects/Max Audio Effect/SORVIK");
    settings.isHostBusy = [] { return false; };
    settings.platform = "win";
    // Uses the real checkSignedFile rather than a stub that accepts anything, so the engine's
    // signature is part of what is tested.
    settings.signatureCheck = [] (const juce::File& file, juce::String& detail) { return checkSignedFile (file, detail); };
    settings.log = [&] (const juce::String& line) { std::lock_guard<std::mutex> g (linesLock); lines.push_back (line); };

    sorvik::Coordinator coordinator (settings);
    // The session has to be set before install(): the engine endpoint answers 401 to a request
    // without a token, as the test above shows.
    coordinator.setSession ("demo@brisel.example", token);
    coordinator.install();

    // Read straight after install() with no pumping, so the test relies on the whole installation
    // being finished when that call returns.
    EXPECT_EQ (coordinator.getStatus().code, 0) << coordinator.getStatus().message;
    EXPECT_TRUE (coordinator.getLastError().isEmpty());
    EXPECT_TRUE (settings.packagesFolder.getChildFile ("Brisel Quinor/externals/bsorvik.mxe64").existsAsFile());
    EXPECT_NE (std::find (lines.begin(), lines.end(), "[SorvikV1] engine: package 1.4.0 installed at "
                          + settings.packagesFolder.getChildFile ("Brisel Quinor").getFullPathName()), lines.end());
}

TEST_F (DemoChain, SignedInTheModelInstallsAGoodPluginRefusesAWrongDigestAndFetchesTheContent)
{
    auto recording = std::make_unique<platform::RecordingProcesses>();
    // Ownership moves to installProcesses on the next line, so this raw pointer is the way back to
    // the recorded calls. It is valid only until the previous launcher is put back at the end.
    auto* opener = recording.get();
    auto previousProcesses = platform::installProcesses (std::move (recording));
    setDeviceSourceForTesting ([] { return juce::String ("demo-machine"); });

    // The model file is large, so it is written into this test's own folder.
    ScopedEnv modelHost ("DEREVERB_MODEL_HOST", service.baseUrl());
    ASSERT_TRUE (api->content().hostModel (service, folders.root.getChildFile ("model-cache")).wasOk());

    {
        // The inner block destroys the model before the device source and the process launcher are
        // restored below.
        OrvoModel model;
        model.signIn ("demo@brisel.example", token);
        // signIn only begins the work; the catalogue flag and the count of rounds in flight must
        // both settle before products are looked up.
        ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));
        ASSERT_NE (model.findProduct ("braxo"), nullptr);
        EXPECT_TRUE (model.findProduct ("braxo")->owned);

        // A maker-signed installer whose row carries its real digest: downloaded, checked, started.
        model.requestInstall ("braxo");
        ASSERT_TRUE (pumpUntil ([&] { return model.readyInstallerProductId == "braxo" && ! model.downloader.snapshot().active; }, 20000));
        model.openInstaller ("braxo");
        ASSERT_TRUE (pumpUntil ([&] { return ! opener->calls().empty(); }, 20000));
        EXPECT_EQ (opener->calls()[0].path, installerFileOf (*model.findProduct ("braxo")).getFullPathName());
        // The digest is checked at the open stage too, not just after the download, so this line
        // shows that the file was verified again before it was started.
        EXPECT_TRUE (log.anyContaining ("[PluginDigest] product=braxo stage=open gate=digest PASS sha256="));

        // The row of this one publishes another file's digest: refused, never started.
        model.requestInstall ("toven-free");
        ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[PluginDigest] product=toven-free stage=download gate=digest REFUSED"); }, 20000))
            << log.lines().joinIntoString ("\n");
        // Leaves time for a late start to show up. The count must stay at 1, which is the braxo
        // call from above.
        pumpBriefly (100);
        EXPECT_EQ (opener->calls().size(), 1u);

        // The sound banks and the de-reverb model land in their folders.
        for (const auto* id : { "glima", "ostrel" })
        {
            // Lets the previous download finish completely, so that ostrel starts from an idle
            // downloader after glima.
            ASSERT_TRUE (pumpUntil ([&] { return ! model.downloader.snapshot().active && model.activeProductId.isEmpty(); }, 20000));
            model.startContentDownload (id);
            // An empty item list would satisfy this at once, as 0 == 0, so the count and file size
            // checks after the loop are what prove the content arrived. The product is looked up
            // anew on each poll rather than held by pointer while events are pumped.
            ASSERT_TRUE (pumpUntil ([&] { return model.findProduct (id)->contentItemsComplete == (int) model.findProduct (id)->contentItems.size()
                                                  && ! model.downloader.snapshot().active; }, 60000))
                << id << "\n" << log.lines().joinIntoString ("\n");
        }

        EXPECT_EQ (model.findProduct ("glima")->contentItemsComplete, 3);
        EXPECT_TRUE (folders.root.getChildFile ("config/Brisel/GLIMA/glima_frozen_choirs.bank").existsAsFile());
        EXPECT_EQ (folders.root.getChildFile ("config/Brisel/OSTREL/models/deecho_dereverb.onnx").getSize(), devservice::DemoContent::modelBytes);
    }

    setDeviceSourceForTesting ({});
    platform::installProcesses (std::move (previousProcesses));
}

// The stage's DOWNLOAD button of a pack is the primary action: the demo catalogue must give the
// packs an address the step can see, or the button only says there is no installer.
TEST_F (DemoChain, ThePrimaryActionOfADemoPackDownloadsItThroughThePackGate)
{
    struct Case { const char* pack; bool downloads; };
    const Case cases[] = {
        { "pack-lofi-keys",    true },    // owned by the demo account, query form of the endpoint
        { "pack-starter-free", true },    // free, path form of the endpoint
        { "pack-drum-breaks",  false },   // "#": the catalogue's product without a download yet
    };

    OrvoModel model;
    model.signIn ("demo@brisel.example", token);
    ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pack);
        const auto* card = model.findProduct (c.pack);
        ASSERT_NE (card, nullptr);
        // Being no plugin is what makes the pack gate the expected route for these cards.
        ASSERT_FALSE (card->isPlugin());

        model.runPrimaryAction (c.pack);

        if (! c.downloads)
        {
            // The refusal is checked without pumping, so it must be decided inside
            // runPrimaryAction. Step 0 means nothing was fetched; a finished download reaches step
            // 2 below.
            EXPECT_EQ (model.installStep (c.pack), 0);
            EXPECT_EQ (model.installStatusText, "NO WINDOWS INSTALLER FOR THIS PRODUCT YET");
            continue;
        }

        ASSERT_TRUE (log.anyContaining ("[Install] " + juce::String (c.pack) + ": step=download"))
            << log.lines().joinIntoString ("\n");
        ASSERT_TRUE (pumpUntil ([&] { return model.installStep (c.pack) == 2 && ! model.downloader.snapshot().active; }, 60000))
            << log.lines().joinIntoString ("\n");
        EXPECT_TRUE (log.anyContaining ("[PackGate] " + juce::String (c.pack) + ": gate granted"));
        EXPECT_TRUE (model.failureText.isEmpty()) << model.failureText;

        // A file that is not a readable archive gives zero entries, so this also rejects an error
        // page saved under the pack's name.
        juce::ZipFile zip (installerFileOf (*model.findProduct (c.pack)));
        EXPECT_GT (zip.getNumEntries(), 0);
    }
}

// Talmo's own page installs it with the primary action: a catalogue entry of another kind would
// send it to the pack gate, which knows no such pack.
TEST_F (DemoChain, TalmoIsDownloadedAsASignedInstallerNotAskedOfThePackGate)
{
    OrvoModel model;
    model.signIn ("demo@brisel.example", token);
    ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));
    ASSERT_NE (model.findProduct ("talmo"), nullptr);

    model.runPrimaryAction ("talmo");
    // Also ends on a failure text, so that a refusal is reported by the next check instead of as a
    // timeout.
    ASSERT_TRUE (pumpUntil ([&] { return model.readyInstallerProductId == "talmo" || model.failureText.isNotEmpty(); }, 20000))
        << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (model.failureText.isEmpty()) << model.failureText;
    EXPECT_EQ (log.countStartingWith ("[PackGate] talmo"), 0);
    EXPECT_EQ (installerFileOf (*model.findProduct ("talmo")).getFileName(), "talmo-setup.exe");
}

// Every product of the demo catalogue has a web page that answers, so BUY and PRODUCT PAGE lead somewhere.
TEST_F (DemoChain, EveryDemoProductNamesAProductPageThatAnswers)
{
    OrvoModel model;
    model.signIn ("demo@brisel.example", token);
    ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));
    // Without this an empty catalogue would pass, because the loop below would check nothing.
    ASSERT_FALSE (model.cards.empty());

    for (const auto& card : model.cards)
    {
        SCOPED_TRACE (card.id);
        ASSERT_TRUE (OrvoModel::isHttpUrl (card.purchaseURL)) << card.purchaseURL;
        EXPECT_EQ (platform::http::send (platform::http::Request().withUrl (card.purchaseURL)).status, 200);
    }
}

// The demo run points the program at the feed with the last BLOG_FEED_URL line of scripts/run;
// that address must give the shelf its posts, and each post its cover picture.
TEST_F (DemoChain, TheBlogFeedThatTheRunScriptNamesGivesPostsWithCovers)
{
    // The path is resolved from the demo folder's parent: for /x/tests/demo it gives
    // /x/scripts/run.
    const auto script = juce::File (ORVO_DEMO_FOLDER).getSiblingFile ("../scripts/run").loadFileAsString();
    juce::String address;

    // Cuts at the first equals sign only, so later ones in a query survive: "$base/feed?n=4" in
    // quotes becomes the service address followed by /feed?n=4. Indented lines match too, because
    // the comparison trims them.
    for (const auto& line : juce::StringArray::fromLines (script))
        if (line.trim().startsWith ("export BLOG_FEED_URL="))
            address = line.fromFirstOccurrenceOf ("=", false, false).unquoted().replace ("$base", service.baseUrl());

    ASSERT_TRUE (address.isNotEmpty()) << "scripts/run sets no BLOG_FEED_URL";
    ScopedEnv feedAddress ("BLOG_FEED_URL", address);

    blog::Feed feed;
    feed.startFetch();
    // Waits for a feed result with any status, so a bad answer fails on the exact line expected
    // below, with the log printed.
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[Blog] feed -> "); }, 20000));
    EXPECT_TRUE (log.anyContaining ("[Blog] feed -> 200, 4 post(s) kept, 2 drawn per launch")) << log.lines().joinIntoString ("\n");
    ASSERT_EQ (feed.posts.size(), 4u);

    for (const auto& post : feed.posts)
    {
        SCOPED_TRACE (post.title);
        EXPECT_TRUE (post.dateText().isNotEmpty()) << post.publishedAt;
        EXPECT_GT (post.readingMinutes, 0);
        EXPECT_EQ (platform::http::send (platform::http::Request().withUrl (post.url)).status, 200);

        const auto cover = platform::http::send (platform::http::Request().withUrl (post.coverURL));
        ASSERT_EQ (cover.status, 200);
        // The false means the stream reads cover.body in place without a copy, so cover must
        // outlive it. An unrecognised image format gives an invalid picture.
        juce::MemoryInputStream in (cover.body, false);
        const auto picture = juce::ImageFileFormat::loadFrom (in);
        EXPECT_TRUE (picture.isValid());
    }
}

} // namespace
} // namespace brisel::orvolite
