/*
 * Tests the samples model against a local service that answers from scripted texts: the pack
 * directory, the ledger of earlier downloads and the paged sample list of each pack. A refresh
 * reads the directory and the ledger on workers, and the directory's fold starts one list per
 * pack. Answers are folded in on the message loop, so the tests pump it until the model has
 * settled. The fixture's texts are shared with the service threads and are changed only under its
 * lock. The closing tests destroy the model, or the services that own it, while work is still
 * running.
 */
#include "model/OrvoModel.h"
#include "samples/PackFolders.h"
#include "samples/SampleFetcher.h"
#include "samples/SamplesModel.h"
#include "samples/Favourites.h"
#include "samples/PeaksCache.h"
#include "samples/Player.h"
#include "samples/SampleServices.h"
#include "tests/samples/FetchTestSupport.h"
#include "tests/samples/SamplesTestSupport.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace brisel::orvolite;
using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;
using brisel::orvolite::testing::pumpBriefly;
using brisel::orvolite::testing::pumpUntil;
using devservice::LoggedRequest;
using devservice::Reply;

namespace
{
    juce::var parse (const juce::String& text) { return parseJsonAnswer (text); }

    // Without a file the row gets only a preview address. Such a row is still usable and counted
    // by rowsOf, but fileRows leaves it out.
    juce::String soundJson (const juce::String& id, bool withFile = true)
    {
        return "{\"id\":\"" + id + "\",\"title\":\"T " + id + "\"," + (withFile ? "\"file\":\"Loops/" + id + ".wav\"" : "\"previewURL\":\"http://x/" + id + ".mp3\"") + "}";
    }

    struct Counter final : SamplesModel::Listener
    {
        void samplesModelChanged() override { ++count; }
        int count = 0;
    };

    /** The stand-in answering the three pack calls from scripted texts; every worker finished at the end. */
    struct ModelFixture : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (storage.started);
            auto& service = storage.service;

            // The lock is held only while the reply is built. The delay is a field of the reply,
            // so a slow directory answer does not keep the test or the other handlers from the
            // shared texts.
            service.handle ("GET", "/api/packDirectory", [this] (const LoggedRequest&)
            {
                std::lock_guard<std::mutex> g (lock);
                auto reply = Reply::text (directory, directoryStatus, "application/json");
                reply.delayMs = directoryDelayMs;
                return reply;
            });
            service.handle ("GET", "/api/getPackDownloads", [this] (const LoggedRequest&)
            {
                std::lock_guard<std::mutex> g (lock);
                return Reply::text (ledgerAnswer, ledgerStatus, "application/json");
            });
            service.handle ("GET", "/api/packSamples", [this] (const LoggedRequest& r)
            {
                std::lock_guard<std::mutex> g (lock);
                // The first page is requested without a page parameter, so an empty value has to
                // count as page 1.
                const auto page = r.query ("page").isEmpty() ? 1 : r.query ("page").getIntValue();
                return Reply::text (samplesFor (r.query ("product"), page), 200, "application/json");
            });

            // Starts from an empty catalogue, so a pack is on the account only through the cards
            // or the ledger a test sets up.
            orvo.setCardsForTesting ({});
        }

        void TearDown() override
        {
            // The worker count is static and shared by all models. Waiting for 0 keeps late
            // workers away from the fixture's members and out of the next test's count.
            EXPECT_TRUE (pumpUntil ([] { return SamplesModel::runningWorkers() == 0; }));
            pumpBriefly();
        }

        // Changes the three values under one lock, so no handler can pair a new ledger text with
        // an old status. The directory's status and delay are left as they are.
        void script (const juce::String& newDirectory, const juce::String& newLedger, int newLedgerStatus = 200)
        {
            std::lock_guard<std::mutex> g (lock);
            directory = newDirectory;
            ledgerAnswer = newLedger;
            ledgerStatus = newLedgerStatus;
        }

        // A model that has not done anything yet is settled as well. Tests that wait for a refresh
        // therefore mostly ask for a directory or ledger state along with this.
        bool settled (const SamplesModel& m) const
        {
            return ! m.refreshing && m.pendingPackCount() == 0 && SamplesModel::runningWorkers() == 0;
        }

        std::vector<LoggedRequest> samplesRequests() const { return storage.service.requestsTo ("/api/packSamples"); }

        TemporaryFolders folders;
        LogCapture log;
        PackStorage storage;
        OrvoModel orvo;
        SampleFetcher fetcher;

        std::mutex lock;
        juce::String directory { "{\"data\":{\"packs\":[]}}" };
        int directoryStatus = 200;
        int directoryDelayMs = 0;
        juce::String ledgerAnswer { "{\"downloads\":[]}" };
        int ledgerStatus = 200;
        // Gives any pack two rows, one with a file and one with only a preview address. It runs
        // under the lock, so a replacement must not take that lock itself.
        std::function<juce::String (const juce::String&, int)> samplesFor = [] (const juce::String& product, int)
        {
            return "{\"data\":{\"samples\":[" + soundJson (product + "-1") + "," + soundJson (product + "-2", false) + "]}}";
        };
    };
} // namespace

TEST_F (ModelFixture, DirectoryListsAndLedgerFoldInWithTheirLogLines)
{
    // Two of the four directory elements are refused, the one without an id and the bare number.
    // Alpha also brings a sample of its own, but its fetched list replaces that one, so two rows
    // are expected later and not three.
    script ("{\"data\":{\"packs\":[{\"id\":\"Alpha\",\"name\":\"A\",\"samples\":[" + soundJson ("dir") + "]},"
            "{\"id\":\"beta\",\"name\":\"B\"},{\"name\":\"no id\"},7]}}",
            "{\"data\":{\"downloads\":[{\"product\":\"BETA\",\"downloadCount\":1},{\"product\":\"beta\",\"downloadCount\":3},"
            "{\"product\":\"alpha\",\"sampleId\":\"s1\"},{\"product\":\"\"}]}}");
    orvo.token = "session-token";

    SamplesModel model (orvo, fetcher);
    Counter counter;
    model.addListener (&counter);

    // Before the first refresh no ledger is known, and the model says so instead of calling the
    // pack absent from the account.
    EXPECT_EQ (model.packStatus ("alpha"), SamplesModel::Unknown);
    model.refresh (false);
    EXPECT_TRUE (model.refreshing);
    // The refresh notifies its listeners inside the call. The refused second one must not, so the
    // count stays at 1.
    EXPECT_EQ (counter.count, 1);
    model.refresh (false);   // one runs: nothing
    EXPECT_EQ (counter.count, 1);

    ASSERT_TRUE (pumpUntil ([&] { return model.directoryState == 1 && settled (model); }));
    ASSERT_EQ (model.packs.size(), 2u);
    EXPECT_EQ (storage.service.requestsTo ("/api/packDirectory").size(), 1u);
    // The directory is public and is asked for without the session token; only the ledger request
    // carries it.
    EXPECT_EQ (storage.service.requestsTo ("/api/packDirectory")[0].header ("Authorization"), "");
    EXPECT_EQ (storage.service.requestsTo ("/api/getPackDownloads")[0].header ("Authorization"), "Bearer session-token");
    EXPECT_EQ (log.count ("[PackDirectory] 2 pack COZULEMEDI ve atlandi; 2 pack geldi"), 1);
    EXPECT_EQ (log.count ("[PackDirectory] 2 pack: Alpha, beta"), 1);

    // Ledger: later entry wins, sample entries and empty products stay out.
    EXPECT_EQ (model.packLedgerState(), 1);
    // BETA and beta fall under one lower-case key, where the later count of 3 replaces the 1.
    // Alpha's entry names a single sample and so does not mark the whole pack as downloaded.
    ASSERT_EQ (model.packLedger().size(), 1u);
    EXPECT_EQ (model.packLedger().at ("beta").downloadCount, 3);
    EXPECT_EQ (log.count ("[PackLedger] 3 satir"), 1);
    EXPECT_EQ (log.count ("[PackLedger] 1 satir: beta"), 1);

    // Lists: one per pack, keyed lower-case; any spelling finds them.
    EXPECT_EQ (model.packSamplesState ("ALPHA"), 1);
    EXPECT_EQ (model.rowsOf ("Alpha").size(), 2u);
    ASSERT_EQ (model.fileRows ("alpha").size(), 1u);
    EXPECT_EQ (model.fileRows ("alpha")[0]->file, "Loops/alpha-1.wav");
    // The result is an address inside the model's own vector, so it must not be held across a
    // directory fold that changes the vector.
    EXPECT_EQ (model.findPack ("ALPHA"), &model.packs[0]);
    EXPECT_EQ (model.findPack ("gamma"), nullptr);
    EXPECT_EQ (log.count ("[PackSamples] alpha: 2 satir (packSamples), 1 tanesi arsiv dosyasi, 1 magaza render'i listelenmiyor"), 1);
    // The shorter text also matches the line checked just above, so 2 means that line and one
    // more.
    EXPECT_EQ (log.count ("[PackSamples] alpha: 2 satir"), 2);
    EXPECT_TRUE (model.allPacksLoaded());
    EXPECT_GE (counter.count, 5);   // refresh, directory fold, two list starts, two list folds, ledger fold
    // The counter is declared after the model and is destroyed first, so it has to be taken off
    // the list while both exist.
    model.removeListener (&counter);
}

TEST_F (ModelFixture, PackStatusFromLedgerCardsAndZip)
{
    // The packs stand at the top level here and under "data" in the test before; both shapes are
    // read.
    script ("{\"packs\":[{\"id\":\"inledger\",\"name\":\"L\"},{\"id\":\"Carded\",\"name\":\"C\"},{\"id\":\"stranger\",\"name\":\"S\"}]}",
            "{\"downloads\":[{\"product\":\"inledger\"}]}");
    orvo.token = "t";

    CatalogCard owned;
    owned.id = "mypack";   // catalogue ids are lower-cased when the manifest is read
    owned.owned = true;
    orvo.setCardsForTesting ({ owned });

    SamplesModel model (orvo, fetcher);
    model.refresh (false);
    ASSERT_TRUE (pumpUntil ([&] { return model.packLedgerState() == 1 && settled (model); }));

    struct Case { const char* pack; int withoutZip; int withZip; };
    // A zip on disk outranks the ledger, and the ledger outranks an owned card. The stranger shows
    // the limit: a zip in its folder does not make it count as owned.
    const Case cases[] = {
        { "inledger", SamplesModel::DownloadedBefore, SamplesModel::OnThisComputer },
        { "INLEDGER", SamplesModel::DownloadedBefore, SamplesModel::OnThisComputer },
        { "MyPack", SamplesModel::OnAccount, SamplesModel::OnThisComputer },   // the directory's spelling
        { "mypack", SamplesModel::OnAccount, SamplesModel::OnThisComputer },
        { "stranger", SamplesModel::NotOnAccount, SamplesModel::NotOnAccount },
    };

    for (const auto& c : cases)
        EXPECT_EQ (model.packStatus (c.pack), c.withoutZip) << c.pack;

    for (const auto& c : cases)
    {
        // All statuses without a zip are read before the first one is made, because two spellings
        // of a pack may lead to the same folder. The file holds only the word "zip", so the name
        // decides and not the contents, and the upper-case extension is accepted.
        ASSERT_TRUE (packFolder (c.pack).createDirectory());
        packFolder (c.pack).getChildFile ("Pack.ZIP").replaceWithText ("zip");
    }

    for (const auto& c : cases)
        EXPECT_EQ (model.packStatus (c.pack), c.withZip) << c.pack;

    EXPECT_TRUE (model.isPackOnAccount ("INLEDGER"));
    EXPECT_TRUE (model.isPackOnAccount ("MyPack"));
    EXPECT_FALSE (model.isPackOnAccount ("stranger"));
}

TEST_F (ModelFixture, SignedOutOrRefusedLeavesAnEmptyKnownLedger)
{
    script ("{\"packs\":[{\"id\":\"p\",\"name\":\"P\"}]}", "{\"ok\":false,\"reason\":\"unauthorized\"}", 401);

    // A free card puts the pack on the account just as an owned one does, so the status below does
    // not depend on the ledger.
    CatalogCard free;
    free.id = "p";
    free.free = true;
    orvo.setCardsForTesting ({ free });

    {
        // Without a token no request is sent at all, yet the ledger ends as known, empty and
        // refused.
        SamplesModel model (orvo, fetcher);   // no session
        model.refresh (false);
        ASSERT_TRUE (pumpUntil ([&] { return model.packLedgerState() == 1 && settled (model); }));
        EXPECT_TRUE (model.isLedgerRefused());
        EXPECT_EQ (storage.service.requestsTo ("/api/getPackDownloads").size(), 0u);
        EXPECT_EQ (model.packStatus ("p"), SamplesModel::OnAccount);
    }

    orvo.token = "expired";
    SamplesModel model (orvo, fetcher);
    model.refresh (false);
    ASSERT_TRUE (pumpUntil ([&] { return model.packLedgerState() == 1 && settled (model); }));
    // With a token the service is asked once and its 401 leads to the same result. A refusal is a
    // valid answer here, so the line for an unreadable ledger must not appear.
    EXPECT_EQ (storage.service.requestsTo ("/api/getPackDownloads").size(), 1u);
    EXPECT_TRUE (model.isLedgerRefused());
    EXPECT_TRUE (model.packLedger().empty());
    EXPECT_EQ (log.count ("[PackLedger] okunamadi"), 0);
    EXPECT_EQ (model.packStatus ("p"), SamplesModel::OnAccount);
}

TEST_F (ModelFixture, FailuresKeepWhatWasHeld)
{
    script ("{\"packs\":[{\"id\":\"p\",\"name\":\"P\"}]}", "{\"downloads\":[{\"product\":\"p\"}]}");
    orvo.token = "t";
    SamplesModel model (orvo, fetcher);
    model.refresh (false);
    ASSERT_TRUE (pumpUntil ([&] { return model.directoryState == 1 && settled (model); }));

    {
        // Takes the lock directly because the directory status and the sample lists have to change
        // too, and script does not touch those.
        std::lock_guard<std::mutex> g (lock);
        directory = "{\"ok\":false,\"reason\":\"maintenance\"}";
        directoryStatus = 503;
        ledgerAnswer = "{}";
        ledgerStatus = 500;
        samplesFor = [] (const juce::String&, int) { return juce::String ("{\"samples\":[]}"); };
    }

    model.refresh (true);
    // The state stays 1 while the new read runs, so the wait for 2 below can only be met by the
    // failed answer.
    EXPECT_EQ (model.directoryState, 1);   // packs are held: not back to 0
    ASSERT_TRUE (pumpUntil ([&] { return model.directoryState == 2 && settled (model); }));
    EXPECT_EQ (model.packs.size(), 1u);
    EXPECT_EQ (log.count ("[PackDirectory] okunamadi (1 pack elde): maintenance"), 1);
    EXPECT_EQ (model.packLedgerState(), 2);
    EXPECT_EQ (model.packLedger().size(), 1u);
    // This body gives no reason, so the line ends with the HTTP status; the directory's failure
    // above could name its own.
    EXPECT_EQ (log.count ("[PackLedger] okunamadi (1 satir elde): 500"), 1);
    EXPECT_EQ (model.packStatus ("p"), SamplesModel::DownloadedBefore);   // a failed ledger is not unknown

    // An ok list without rows is a failure; its line ends with the status.
    model.requestPackSamples ("P", true);
    // The request has to be forced, as the list was already loaded. The empty answer sets the
    // state to 2 but leaves the two rows from before in place.
    ASSERT_TRUE (pumpUntil ([&] { return settled (model); }));
    EXPECT_EQ (model.packSamplesState ("p"), 2);
    EXPECT_EQ (model.rowsOf ("p").size(), 2u);
    EXPECT_EQ (log.count ("[PackSamples] p: liste okunamadi (2 satir elde): 200"), 1);
}

TEST_F (ModelFixture, MissingPacksGiveAnEmptyLoadedDirectory)
{
    script ("{\"data\":{}}", "{}");
    SamplesModel model (orvo, fetcher);
    // With no packs at all, only the state of the directory separates "all loaded" from "not asked
    // yet": false here, true after the refresh.
    EXPECT_FALSE (model.allPacksLoaded());
    model.refresh (false);
    ASSERT_TRUE (pumpUntil ([&] { return model.directoryState == 1 && settled (model); }));
    EXPECT_TRUE (model.packs.empty());
    EXPECT_TRUE (model.allPacksLoaded());
}

TEST_F (ModelFixture, PagingFollowsOnlyAGrowingNextAndStopsAfterFortyPages)
{
    struct Case { const char* next; int pages; };
    // A next page is followed only when it is higher than the current one. After page 1, "1" and
    // "0" stop at once and "3" leads to one more request. With "grow" page 40 still offers 41, but
    // the limit ends it after 40 requests.
    const Case cases[] = { { "1", 1 }, { "0", 1 }, { "null", 1 }, { "", 1 }, { "3", 2 }, { "grow", 40 } };

    for (const auto& c : cases)
    {
        storage.service.clearRequests();
        const juce::String next (c.next);
        {
            std::lock_guard<std::mutex> g (lock);
            // The text is captured by value, because the function stays in the fixture after this
            // round of the loop has ended.
            samplesFor = [next] (const juce::String& product, int page)
            {
                const auto nextText = next == "grow" ? juce::String (page + 1) : next;
                // Leaves the member out entirely for the empty case, and also after page 1 unless
                // the case is "grow"; otherwise "3" would offer page 3 again.
                const auto member = next.isEmpty() || (page > 1 && next != "grow") ? juce::String() : ",\"next\":" + nextText;
                return "{\"samples\":[" + soundJson (product + juce::String (page)) + ",{\"id\":\"bad\"}]" + member + "}";
            };
        }

        SamplesModel model (orvo, fetcher);
        // A fresh id for each case keeps the log count further down at 1, since the captured log
        // spans the whole loop.
        const auto pack = uniquePackId ("Paged");
        model.requestPackSamples (pack, false);
        EXPECT_EQ (model.pendingPackCount(), 1);
        model.requestPackSamples (pack, true);   // pending: nothing, even forced
        ASSERT_TRUE (pumpUntil ([&] { return settled (model); }));

        const auto requests = samplesRequests();
        // Has to stop the test on failure, because the lines below index into the requests.
        ASSERT_EQ ((int) requests.size(), c.pages) << c.next;
        EXPECT_EQ (requests[0].path, "/api/packSamples?product=" + pack.toLowerCase());
        EXPECT_EQ ((int) model.rowsOf (pack).size(), c.pages);

        if (c.pages > 1)
        {
            EXPECT_EQ (requests[1].query ("page"), juce::String (next == "grow" ? 2 : 3));
        }

        // Positions count the refused elements too.
        EXPECT_EQ (model.rowsOf (pack)[0].index, 1);

        if (c.pages > 1)
        {
            // Each page holds one good and one refused element, so page 1 uses positions 1 and 2
            // and the next page's good row is 3.
            EXPECT_EQ (model.rowsOf (pack)[1].index, 3);
        }

        // Checked before the forced request below, which reads page 1 again and would log the line
        // a second time.
        EXPECT_EQ (log.count ("[PackSamples] 1 ornek satiri COZULEMEDI ve atlandi (" + pack.toLowerCase() + " sayfa 1)"), 1);

        // Loaded: an unforced request does nothing, a forced one asks again.
        storage.service.clearRequests();
        model.requestPackSamples (pack, false);
        EXPECT_EQ (model.pendingPackCount(), 0);
        model.requestPackSamples (pack, true);
        EXPECT_EQ (model.pendingPackCount(), 1);
        ASSERT_TRUE (pumpUntil ([&] { return settled (model); }));
    }
}

TEST (PackQueryEscape, KeepsUnreservedAndBrackets)
{
    EXPECT_EQ (escapePackKey ("a-b_c.d~(e)"), "a-b_c.d~(e)");
    // Escaping works on UTF-8 bytes and not on characters, so the single letter at the end becomes
    // two escapes, %C3%A9, in upper-case hex.
    EXPECT_EQ (escapePackKey (juce::String::fromUTF8 ("a b&c=d/\xc3\xa9")), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST_F (ModelFixture, ForcedRefreshStartsASecondThreadAndTheFetcherGetsTheArchiveAccess)
{
    script ("{\"packs\":[{\"id\":\"Gamma\",\"name\":\"G\",\"downloadEndpoint\":\"/api/downloadPack?product=gamma\"}]}", "{}");
    {
        std::lock_guard<std::mutex> g (lock);
        // The delay keeps the first directory read running while the other two calls are made. The
        // unforced one is then ignored and the forced one starts a second read, which gives two
        // requests.
        directoryDelayMs = 150;
    }

    orvo.token = "tok";
    SamplesModel model (orvo, fetcher);
    model.refresh (false);
    model.refresh (false);
    model.refresh (true);
    ASSERT_TRUE (pumpUntil ([&] { return settled (model) && storage.service.requestsTo ("/api/packDirectory").size() == 2; }));
    EXPECT_EQ (model.directoryState, 1);

    // The fetcher reads the endpoint and token through the model, under any spelling of the id.
    std::atomic<bool> asked { false };
    juce::String authorisation;
    storage.service.handle ("GET", "/api/downloadPack", [&] (const LoggedRequest& r)
    {
        // The header is stored before the atomic flag is set, so a test that sees the flag also
        // sees the finished string.
        authorisation = r.header ("Authorization");
        asked = true;
        return Reply::json (parse ("{\"ok\":false,\"reason\":\"nope\"}"), 403);
    });

    bool answered = false;
    // The test does not give the fetcher any archive access, so the token in the header can only
    // have come through the model. The 403 makes the download fail, which does not matter here:
    // only the request is examined.
    fetcher.requestDownload (rowOf ("GAMMA", "Loops/x.wav"), [&] (const juce::File&, const juce::String&) { answered = true; });
    ASSERT_TRUE (pumpUntil ([&] { return answered; }));
    EXPECT_TRUE (asked.load());
    EXPECT_EQ (authorisation, "Bearer tok");
}

TEST_F (ModelFixture, ALateAnswerAfterTheModelIsGoneIsDropped)
{
    script ("{\"packs\":[{\"id\":\"late\",\"name\":\"L\"}]}", "{}");
    {
        std::lock_guard<std::mutex> g (lock);
        directoryDelayMs = 200;
    }

    // Declared outside the block, so the listener outlives the model that it is registered with.
    Counter counter;
    {
        auto model = std::make_unique<SamplesModel> (orvo, fetcher);
        model->addListener (&counter);
        model->refresh (false);
        model->requestPackSamples ("late", false);
        // Waits only until the request has reached the service. Its answer is 200 ms away, so the
        // model is destroyed in the middle of the fetch.
        ASSERT_TRUE (pumpUntil ([&] { return storage.service.requestsTo ("/api/packDirectory").size() == 1; }));
        model->removeListener (&counter);
    }

    // The loop has not run since the model went, so a fold that was wrongly left in the queue
    // would add its line only during the pump below.
    const auto before = log.count ("[PackSamples] late: 2 satir (packSamples)");

    // The running directory fetch was waited for; its answer and any queued fetch are dropped.
    EXPECT_EQ (SamplesModel::runningWorkers(), 0);
    EXPECT_EQ (storage.service.requestsTo ("/api/packDirectory").size(), 1u);
    pumpBriefly (100);
    EXPECT_EQ (log.count ("[PackSamples] late: 2 satir (packSamples)"), before);   // no fold after the model went
}

TEST_F (ModelFixture, ServicesAreRegisteredWhileTheyLiveAndJoinTheirWorkBeforeTheyGo)
{
    script ("{\"packs\":[{\"id\":\"slow\",\"name\":\"S\"}]}", "{}");
    {
        std::lock_guard<std::mutex> g (lock);
        directoryDelayMs = 200;
    }

    EXPECT_EQ (SampleServices::registered(), nullptr);
    {
        SampleServices services (orvo);
        EXPECT_EQ (SampleServices::registered(), &services);
        // While a root is registered, each getInstance has to return that root's own object;
        // comparing addresses shows that no second instance was made.
        EXPECT_EQ (&SamplesModel::getInstance (orvo), &services.samplesModel());
        EXPECT_EQ (&SampleFetcher::getInstance(), &services.fetcher());
        EXPECT_EQ (&Player::getInstance(), &services.player());
        EXPECT_EQ (&Favourites::getInstance(), &services.favourites());
        EXPECT_EQ (&RemoteArchive::getInstance(), &services.archive());
        EXPECT_EQ (&PeaksCache::getInstance(), &services.peaks());
        EXPECT_EQ (services.favourites().file(), platform::dataFolder().getChildFile ("favourites.json"));

        services.samplesModel().refresh (false);
        // The worker is counted as soon as refresh returns, before it has done any work, so a
        // destructor that follows at once knows that it has to wait.
        EXPECT_EQ (SamplesModel::runningWorkers(), 1);
    }

    // N.B. the message loop is not run here: only a joined worker is finished by now.
    EXPECT_EQ (SamplesModel::runningWorkers(), 0);
    EXPECT_EQ (SampleServices::registered(), nullptr);

    // A later root with another catalogue model gets a model of its own.
    OrvoModel other;
    // The first root is gone by now. Its model was bound to the fixture's catalogue, so handing it
    // out again here would show the wrong one.
    SampleServices second (other);
    EXPECT_EQ (&SamplesModel::getInstance (other), &second.samplesModel());
    EXPECT_EQ (&second.samplesModel().catalogueModel(), &other);
}
