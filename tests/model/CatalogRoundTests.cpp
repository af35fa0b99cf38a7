/*
 * Runs OrvoModel and OrvoCatalog through whole catalogue rounds against a local service whose
 * answers and delays the tests choose. A sign-in or a refresh starts a round, which asks for the
 * manifest, for the user's products if someone is signed in, and for the Talmo release row. Its
 * results come back through the message loop, so a test must pump before it looks at the model.
 * Recorder keeps a copy of what a listener could see at each notification, which lets the tests
 * check the order of the cached, early and final shelves. The cache file and the global Talmo
 * release are shared between models, so tests set them before a round.
 */
#include "catalog/OrvoCatalog.h"
#include "model/OrvoModel.h"
#include "model/TalmoRelease.h"
#include "tests/model/ModelTestSupport.h"
#include "platform/Json.h"

#include <map>

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using devservice::Reply;

// Uses the program's own parser, so the test data goes through the same JSON rules as real
// answers. The jassert stops a debug build at a typing mistake in a test's JSON.
juce::var json (const juce::String& text)
{
    auto value = parseJsonAnswer (text);
    jassert (! value.isVoid());
    return value;
}

/** A manifest of n products "p0".."p<n-1>"; every third is free, p1 is owned by the manifest. */
juce::var manifestOf (int n, const juce::String& extra = {})
{
    juce::StringArray entries;

    // With n = 3, p0 is free, p1 is owned and p2 is neither, so the smallest default manifest
    // already has one product of each kind.
    for (int i = 0; i < n; ++i)
        entries.add ("{\"id\": \"p" + juce::String (i) + "\", \"name\": \"Product " + juce::String (i) + "\""
                     + (i % 3 == 0 ? ", \"freeProduct\": true" : "") + (i == 1 ? ", \"owned\": true" : "") + "}");

    if (extra.isNotEmpty())
        entries.add (extra);

    return json ("{\"products\": [" + entries.joinIntoString (",") + "]}");
}

// The hash begins in upper case so that the tests can see it turned to lower case. The Mac version
// differs from the Windows one, so a mix-up of the two would show as 2.0.9.
const juce::String completeRow { R"({"product": "talmo", "windows_latest_version": "2.1.0",
    "windows_download_url": "https://dl.example/talmo/TalmoSetup-2.1.0.exe",
    "windows_sha256": "ABCDEF1234567890abcdef1234567890abcdef1234567890abcdef1234567890", "mac_latest_version": "2.0.9"})" };

/** What a listener saw at one notification. */
struct Seen
{
    size_t cards = 0;
    bool loading = false;
    bool accountKnown = false;
    juce::StringArray ownedIds;
};

// Must be declared after its model, so that it is destroyed first and can still remove itself as a
// listener.
struct Recorder : OrvoModel::Listener
{
    explicit Recorder (OrvoModel& m) : model (m) { model.addListener (this); }
    ~Recorder() override { model.removeListener (this); }

    void modelChanged() override
    {
        // Copies the values, because the model's cards will have been replaced by the time the
        // test looks.
        Seen s;
        s.cards = model.cards.size();
        s.loading = model.catalogueLoading;
        // Read from the first card, and so false for an empty shelf, whatever is known about the
        // account.
        s.accountKnown = ! model.cards.empty() && model.cards.front().accountKnown;

        for (const auto& card : model.cards)
            if (card.owned)
                s.ownedIds.add (card.id);

        seen.push_back (s);
    }

    OrvoModel& model;
    std::vector<Seen> seen;
};

struct RoundFixture : ::testing::Test
{
    // The handlers read the fixture's replies at the time of the request, so a test can change an
    // answer between two rounds without registering again.
    void SetUp() override
    {
        service.handle ("GET", "/api/productsManifest", [this] (const auto&)
        {
            std::lock_guard<std::mutex> guard (lock);
            // A copy is taken under the lock and given the current delay. The delay from setDelays
            // therefore replaces any that the reply itself carried.
            auto reply = manifestReply;
            reply.delayMs = manifestDelayMs;
            return reply;
        });

        service.handle ("GET", "/api/getOwnedProducts", [this] (const devservice::LoggedRequest& request)
        {
            std::lock_guard<std::mutex> guard (lock);
            const auto found = ownedReplies.find (request.query ("email"));
            // An account without an answer of its own gets a good, empty list, so tests that are
            // not about ownership need not set one.
            auto reply = found != ownedReplies.end() ? found->second : Reply::json (json (R"({"owned_products": []})"));
            reply.delayMs = ownedDelayMs;
            return reply;
        });

        service.handle ("GET", "/api/getVersion", [this] (const auto&)
        {
            std::lock_guard<std::mutex> guard (lock);
            auto reply = versionReply;
            reply.delayMs = versionDelayMs;
            return reply;
        });

        ASSERT_TRUE (service.start());
        // Set after the start, because the base address is taken from the running service.
        apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", service.baseUrl());
        // This is global state, so a release row left by an earlier test would otherwise be
        // visible here.
        talmoRelease() = {};
    }

    // The setters take the same lock as the handlers, so an answer can be replaced while a request
    // is being served.
    void setManifest (Reply reply)       { std::lock_guard<std::mutex> g (lock); manifestReply = std::move (reply); }
    void setVersion (Reply reply)        { std::lock_guard<std::mutex> g (lock); versionReply = std::move (reply); }
    void setOwned (const juce::String& email, Reply reply) { std::lock_guard<std::mutex> g (lock); ownedReplies[email] = std::move (reply); }

    void setDelays (int manifestMs, int ownedMs, int versionMs)
    {
        std::lock_guard<std::mutex> g (lock);
        manifestDelayMs = manifestMs;
        ownedDelayMs = ownedMs;
        versionDelayMs = versionMs;
    }

    // Both conditions are needed: the flag shows that the model has taken the result, the count
    // that no round is still at work. Tests that change answers or destroy the model next depend
    // on both.
    static bool waitForRound (OrvoModel& model)
    {
        return pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000);
    }

    size_t requestsTo (const juce::String& path) const { return service.requestsTo (path).size(); }

    ScopedDataFolders folders;
    devservice::DevService service;
    std::unique_ptr<ScopedEnv> apiBase;
    RoundLogCapture log;

    std::mutex lock;
    Reply manifestReply = Reply::json (manifestOf (3));
    Reply versionReply = Reply::json (json (completeRow));
    std::map<juce::String, Reply> ownedReplies;
    int manifestDelayMs = 0, ownedDelayMs = 0, versionDelayMs = 0;
};

TEST_F (RoundFixture, FirstRoundDrawsCachedThenEarlyThenFinalAndLaterRoundsOnlyTheirFinal)
{
    // The cache must be there before the sign-in, as it supplies the first shelf.
    OrvoCatalog::writeCache (manifestOf (12));
    setManifest (Reply::json (manifestOf (12)));
    // The id is sent as `P2` and wrapped in `data`. It must still match the manifest's `p2`.
    setOwned ("ada@example.com", Reply::json (json (R"({"data": {"owned_products": [{"product_id": "P2", "status": "active"}]}})")));
    // The version answer is far slower than the other two. That leaves a gap in which the manifest
    // and the user's products are known but the round is not over, and the early shelf is drawn
    // there.
    setDelays (200, 200, 900);

    OrvoModel model;
    Recorder recorder (model);
    model.signIn ("ada@example.com", "tok-ada");
    ASSERT_TRUE (waitForRound (model));

    // Sign-in (empty), loading, cached (12, account unknown), early (12, account known, still loading), final.
    const auto& seen = recorder.seen;
    // The checks below go by position, so one notification more or less would shift them all. This
    // ASSERT stops the test first.
    ASSERT_EQ (seen.size(), 5u);
    EXPECT_EQ (seen[0].cards, 0u);
    EXPECT_TRUE (seen[1].loading);
    EXPECT_EQ (seen[2].cards, 12u);
    EXPECT_FALSE (seen[2].accountKnown);
    EXPECT_TRUE (seen[2].loading);
    EXPECT_EQ (seen[2].ownedIds, juce::StringArray ("p1")) << "the cache knows only the manifest's word";
    EXPECT_EQ (seen[3].cards, 12u);
    EXPECT_TRUE (seen[3].accountKnown);
    EXPECT_TRUE (seen[3].loading);
    // p1 comes from the manifest and p2 from the account, so the early shelf joins both sources.
    EXPECT_EQ (seen[3].ownedIds, juce::StringArray ({ "p1", "p2" }));
    EXPECT_FALSE (seen[4].loading);
    EXPECT_EQ (seen[4].cards, 12u);

    EXPECT_TRUE (log.contains ("[Catalog] boot drew 12 card(s) from the cache; the account has not been asked yet"));
    EXPECT_TRUE (log.contains ("[Catalog] round folded -> shelf drawn (12 card(s))"));
    EXPECT_TRUE (log.contains ("[Catalog] ownedProducts -> 1 item(s)"));
    EXPECT_TRUE (model.catalogueLoadedOnce);
    EXPECT_TRUE (model.earlyShelfShown);
    // A signed-out round counts one step, as another test here shows.
    EXPECT_EQ (model.roundSteps->load(), 2) << "manifest and the user's products";

    // The cached shelf words: "FREE" or empty.
    EXPECT_EQ (model.cards[0].ownershipWord, "FREE");
    EXPECT_EQ (model.cards[2].ownershipWord, "OWNED");

    // A second round: loading, then only its final result.
    recorder.seen.clear();
    // The slow manifest keeps the first refresh running when the second call comes.
    setDelays (200, 0, 0);
    const auto manifestsBefore = requestsTo ("/api/productsManifest");
    model.refreshCatalogue();
    model.refreshCatalogue();
    ASSERT_TRUE (waitForRound (model));
    ASSERT_EQ (recorder.seen.size(), 2u);
    EXPECT_TRUE (recorder.seen[0].loading);
    EXPECT_FALSE (recorder.seen[1].loading);
    // The manifest is asked for once per round, so its request count tells how many rounds ran.
    EXPECT_EQ (requestsTo ("/api/productsManifest"), manifestsBefore + 1) << "the second call was dropped";
    // These counts include the first round, so a total of 1 means that the second round drew
    // neither a cached nor an early shelf.
    EXPECT_EQ (log.countStartingWith ("[Catalog] boot drew"), 1);
    EXPECT_EQ (log.countStartingWith ("[Catalog] round folded"), 1);
}

TEST_F (RoundFixture, RefusedSessionCallsBackClearsLoadingAndKeepsTheCards)
{
    struct Case { const char* name; Reply reply; };
    // Two forms of refusal must be treated alike: the status 401, and another status whose body
    // gives the reason `unauthorized`.
    const Case cases[] = {
        { "401", Reply::json (json (R"({"error": "expired"})"), 401) },
        { "unauthorized reason", Reply::json (json (R"({"ok": false, "reason": "unauthorized"})"), 403) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvoModel model;
        int refused = 0;
        model.onSessionRefused = [&] { ++refused; };

        // A good round first, so there are three cards that the refused round could wrongly
        // remove.
        model.signIn ("ada@example.com", "tok-ada");
        ASSERT_TRUE (waitForRound (model));
        ASSERT_EQ (model.cards.size(), 3u);
        const auto errorBefore = model.catalogueError;

        setOwned ("ada@example.com", c.reply);
        // Five products instead of three, so that a shelf drawn from the refused round would be
        // noticed by its size.
        setManifest (Reply::json (manifestOf (5)));
        model.refreshCatalogue();
        ASSERT_TRUE (waitForRound (model));

        EXPECT_EQ (refused, 1);
        EXPECT_FALSE (model.catalogueLoading);
        EXPECT_EQ (model.cards.size(), 3u) << "cards unchanged";
        EXPECT_EQ (model.catalogueError, errorBefore);
        // The same line is expected for both cases, although the second was answered with 403.
        EXPECT_TRUE (log.contains ("[Session] server refused the stored session (401) - signing out"));

        // Puts the default answers back for the next case. The log is cleared as well, or the line
        // from this pass would satisfy the next one.
        setOwned ("ada@example.com", Reply::json (json (R"({"owned_products": []})")));
        setManifest (Reply::json (manifestOf (3)));
        log.clear();
    }
}

TEST_F (RoundFixture, SignedOutRoundAsksNothingAboutTheUser)
{
    setManifest (Reply::json (json (R"({"products": [
        {"id": "braxo", "name": "Braxo"}, {"id": "skarde", "name": "Skarde", "owned": true}, {"id": "glima", "name": "Glima"}]})")));

    OrvoModel model;
    model.refreshCatalogue();
    ASSERT_TRUE (waitForRound (model));

    EXPECT_EQ (requestsTo ("/api/getOwnedProducts"), 0u);
    ASSERT_EQ (model.cards.size(), 3u);
    // The manifest says nothing about a price, so `FREE` comes from the program's own rule for
    // this id.
    EXPECT_EQ (model.cards[0].ownershipWord, "FREE");
    EXPECT_EQ (model.cards[1].ownershipWord, "OWNED");
    // With nobody signed in, a completed round still gives a definite `NOT OWNED`, where a shelf
    // from the cache would leave the word empty.
    EXPECT_EQ (model.cards[2].ownershipWord, "NOT OWNED");
    EXPECT_TRUE (model.catalogueError.isEmpty());
    EXPECT_EQ (model.roundSteps->load(), 1);
    EXPECT_EQ (requestsTo ("/api/getVersion"), 1u) << "the Talmo row is asked signed out too";
}

TEST_F (RoundFixture, FailureTableGivesItsSentenceAndLeavesTheCacheAlone)
{
    OrvoCatalog::writeCache (manifestOf (4));
    const auto cacheText = OrvoCatalog::cacheFile().loadFileAsString();

    // A second service is used because the fault is set on a hosted file, while the fixture's own
    // manifest address is served by a handler.
    devservice::DevService halfway;
    devservice::FileOptions shortBody;
    shortBody.fault = devservice::FileFault::shortBody;
    shortBody.contentType = "application/json";
    halfway.hostBytes ("/api/productsManifest", juce::JSON::toString (manifestOf (40)).toStdString(), shortBody);
    ASSERT_TRUE (halfway.start());

    struct Case
    {
        const char* name;
        juce::String base;       // empty: the stand-in
        Reply manifest;
        Reply owned;
        juce::String error;
        size_t cards;
        bool cacheKept;
    };

    const auto ok = Reply::json (json (R"({"owned_products": []})"));
    const auto html = Reply::text ("<html><body>Sign in to the portal</body></html>", 200, "text/html");
    // The sentence depends on how far the request got. No answer at all gives the not-reached
    // text, and an answer that cannot be used gives the not-loaded text, even with status 200 or
    // when cut short. If only the user's products fail, the four cards are still shown, with a
    // sentence about the products.
    const std::vector<Case> cases = {
        { "no answer", refusedAddress(), {}, ok, OrvoCatalog::catalogNotReachedText, 0, true },
        { "answered error", {}, Reply::json (json (R"({"error": "down"})"), 500), ok, OrvoCatalog::catalogNotLoadedText, 0, true },
        { "not ok", {}, Reply::json (json (R"({"ok": false, "products": [{"id": "a"}]})")), ok, OrvoCatalog::catalogNotLoadedText, 0, true },
        { "empty list", {}, Reply::json (json (R"({"products": []})")), ok, OrvoCatalog::catalogNotLoadedText, 0, true },
        { "HTML page with 200", {}, html, ok, OrvoCatalog::catalogNotLoadedText, 0, true },
        { "answer stops half way", halfway.baseUrl(), {}, ok, OrvoCatalog::catalogNotLoadedText, 0, true },
        { "user's products fail", {}, Reply::json (manifestOf (4)), Reply::json (json ("{}"), 500), OrvoCatalog::productsNotLoadedText, 4, false },
        { "user's products as HTML", {}, Reply::json (manifestOf (4)), html, OrvoCatalog::productsNotLoadedText, 4, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Overrides the fixture's address for this pass only; the destructor ends the override
        // before the next case.
        ScopedEnv base ("API_BASE_URL", c.base.isNotEmpty() ? c.base : service.baseUrl());
        setManifest (c.manifest);
        setOwned ("ada@example.com", c.owned);
        // Every case starts from the same four cached products, whatever the round before it has
        // left in the file.
        OrvoCatalog::writeCache (manifestOf (4));

        OrvoModel model;
        Recorder recorder (model);
        model.signIn ("ada@example.com", "tok-ada");
        ASSERT_TRUE (waitForRound (model));

        EXPECT_EQ (model.catalogueError, c.error);
        EXPECT_EQ (model.cards.size(), c.cards);
        EXPECT_TRUE (model.catalogueLoadedOnce);

        // A false value only skips the comparison; it does not claim that the file has changed.
        if (c.cacheKept)
        {
            EXPECT_EQ (OrvoCatalog::cacheFile().loadFileAsString(), cacheText);
            // The cached shelf was drawn first, then the failed round emptied it.
            ASSERT_GE (recorder.seen.size(), 3u);
            // Positions 0 and 1 are the sign-in and the start of loading, so position 2 is the
            // cached shelf.
            EXPECT_EQ (recorder.seen[2].cards, 4u);
        }

        if (c.cards > 0)
        {
            // p1 is marked as owned in the manifest, so it stays owned although the account's
            // answer was unusable.
            EXPECT_TRUE (model.cards[1].owned) << "owned only where the manifest says so";
        }
    }
}

TEST_F (RoundFixture, WrongTypedManifestEntriesNeverCrashOrLeaveLoading)
{
    // Covers a list of the wrong type, entries that are no objects, fields of the wrong type, ids
    // with spaces and capitals, and an array at the top level. Each text is valid JSON, so the
    // trouble lies in the types and not in the parsing.
    const juce::String manifests[] = {
        R"({"products": "not a list"})",
        R"({"products": [1, "x", null, [], {"id": 5, "name": [1, 2], "freeProduct": "yes", "owned": {}, "sizeBytes": "huge"},
                         {"id": {"nested": true}}, {"id": "fine", "freeProduct": null, "storeChips": 7}]})",
        R"({"data": {"products": [{"id": "  VANTOR  "}, {"id": "talmo", "name": "Talmo"}]}})",
        R"([1, 2, 3])",
    };

    for (const auto& text : manifests)
    {
        SCOPED_TRACE (text);
        setManifest (Reply::json (json (text)));
        OrvoModel model;
        model.signIn ("ada@example.com", "tok");
        // This is the real check: a round that gave up without clearing its state would run into
        // the timeout here.
        ASSERT_TRUE (waitForRound (model));
        EXPECT_FALSE (model.catalogueLoading);
    }
}

TEST_F (RoundFixture, BuildCardsRules)
{
    juce::Array<CatalogProduct> products;
    // Seven products go in and six cards are expected. ` Vantor ` is trimmed and lowered to an id
    // that policy hides. The two `braxo` entries are not merged, and an explicit `freeProduct` of
    // false overrides the rule that otherwise makes this id free.
    OrvoCatalog::parseProducts (json (R"({"products": [
        {"id": " Vantor ", "name": "Vantor"},
        {"id": "braxo", "name": "Braxo"},
        {"id": "braxo", "name": "Braxo paid", "freeProduct": false},
        {"id": "TOVEN-free", "name": "Toven"},
        {"id": "skarde", "name": "Skarde"},
        {"id": "glima", "name": "Glima", "owned": true},
        {"id": "talmo", "name": "Talmo"}]})"), products);

    struct Case { juce::String id; bool free, owned; juce::String roundWord, cacheWord; };
    // The last two columns differ because a cached shelf cannot speak for the account. It says
    // `FREE` where that is known and otherwise nothing, even for `glima`, which the manifest marks
    // as owned.
    const Case expected[] = {
        { "braxo", true, false, "FREE", "FREE" },
        { "braxo", false, false, "NOT OWNED", "" },
        { "toven-free", true, false, "FREE", "FREE" },
        { "skarde", false, true, "OWNED", "" },
        { "glima", false, true, "OWNED", "" },
        { "talmo", false, false, "NOT OWNED", "" },
    };

    OrvoCatalog::Session session { "ada@example.com", "tok", nullptr, 0 };
    OrvoCatalog::Shelf round, cache;
    // The last argument tells whether the account has been asked. `SKARDE-X` matches no product in
    // the list and adds no card.
    round.buildCards (products, { "skarde", "SKARDE-X" }, session, true);
    cache.buildCards (products, { "skarde" }, session, false);

    ASSERT_EQ (round.cards.size(), std::size (expected));
    ASSERT_EQ (cache.cards.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].id + " #" + juce::String ((int) i));
        EXPECT_EQ (round.cards[i].id, expected[i].id);
        EXPECT_EQ (round.cards[i].free, expected[i].free);
        EXPECT_EQ (round.cards[i].owned, expected[i].owned);
        EXPECT_EQ (round.cards[i].ownershipWord, expected[i].roundWord);
        EXPECT_TRUE (round.cards[i].accountKnown);
        EXPECT_EQ (cache.cards[i].ownershipWord, expected[i].cacheWord);
        EXPECT_FALSE (cache.cards[i].accountKnown);
    }

    // One line for each of the two buildCards calls. The id is logged as the manifest wrote it,
    // spaces included, though in lower case.
    EXPECT_EQ (log.countStartingWith ("[Catalog]  vantor  is hidden by product policy - not shown anywhere"), 2);
    EXPECT_TRUE (log.contains ("[Scan] skarde: probed=4 found=0 version=-")) << "two candidates in two folders";
    // Talmo is scanned as the application, never as a plug-in bundle.
    EXPECT_TRUE (log.contains ("[Scan] talmo installed=0 version=- exe=-"));
    EXPECT_FALSE (log.anyContaining ("[Scan] talmo:"));
}

TEST_F (RoundFixture, OwnedProductsStatusFilter)
{
    // A missing or empty status counts as active, and the comparison ignores case. Cancelled and
    // expired products are left out, and so are entries that are no objects.
    setOwned ("ada+1@example.com", Reply::json (json (R"({"data": {"owned_products": [
        {"product_id": "A1"}, {"product_id": "a2", "status": ""}, {"product_id": "a3", "status": "ACTIVE"},
        {"product_id": "b1", "status": "cancelled"}, {"product_id": "b2", "status": "expired"}, "c1", 7,
        {"product_id": "a1", "status": "Active"}, {"status": "active"}]}})")));

    juce::StringArray ids;
    const auto result = OrvoCatalog::fetchOwnedProducts ("ada+1@example.com", "tok", ids);
    EXPECT_TRUE (result.ok);
    // Ids are lowered but not made unique, so `a1` appears twice. An active entry without an id
    // gives an empty string. That makes the five items in the log line.
    EXPECT_EQ (ids, juce::StringArray ({ "a1", "a2", "a3", "a1", "" }));
    EXPECT_TRUE (log.contains ("[Catalog] ownedProducts -> 5 item(s)"));

    const auto requests = service.requestsTo ("/api/getOwnedProducts");
    ASSERT_EQ (requests.size(), 1u);
    // The plus sign is the point of this address: sent without escaping, it would commonly be read
    // as a space in a query.
    EXPECT_EQ (requests[0].query ("email"), "ada+1@example.com");
    EXPECT_EQ (requests[0].header ("Authorization"), "Bearer tok");

    // A 200 that is no JSON object says nothing about the user; an array is no object either.
    for (const auto& answer : { Reply::text ("<html>portal</html>", 200, "text/html"), Reply::json (json (R"({"data": []})")),
                                Reply::json (json (R"([{"owned_products": [{"product_id": "x"}]}])")) })
    {
        setOwned ("bob@example.com", answer);
        juce::StringArray none;
        // The result must be a failure and not an empty list, because an empty list would state
        // that the user owns nothing.
        EXPECT_FALSE (OrvoCatalog::fetchOwnedProducts ("bob@example.com", "tok", none).ok) << answer.body;
        EXPECT_TRUE (none.isEmpty());
    }

    // Elements that are arrays are skipped like any other non-object.
    setOwned ("cy@example.com", Reply::json (json (R"({"owned_products": [[{"product_id": "x"}], {"product_id": "y"}]})")));
    juce::StringArray some;
    EXPECT_TRUE (OrvoCatalog::fetchOwnedProducts ("cy@example.com", "tok", some).ok);
    // The object inside the nested array is not searched, so only `y` is found.
    EXPECT_EQ (some, juce::StringArray ("y"));
}

TEST_F (RoundFixture, TalmoCardAndReleaseRows)
{
    struct Case { const char* name; Reply row; juce::String logLine; juce::String version; };
    // The incomplete row gives a general version but no Windows version and no hash, and so makes
    // no offer. The log shows the first 12 digits of the hash in lower case.
    const Case cases[] = {
        { "complete", Reply::json (json (completeRow)),
          "[Talmo] release row: 2.1.0 TalmoSetup-2.1.0.exe sha=abcdef123456", "2.1.0" },
        { "incomplete", Reply::json (json (R"({"product": "talmo", "latest_version": "2.1.0", "windows_download_url": "https://dl.example/t.exe"})")),
          "[Talmo] release row INCOMPLETE -> no offer", "" },
        { "unreadable", Reply::text ("<html>oops</html>", 200, "text/html"), "[Talmo] release row unreadable -> no offer", "" },
        { "no row", Reply::json (json ("{}"), 500), "[Talmo] release row unreadable -> no offer", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setVersion (c.row);
        OrvoModel model;
        model.refreshCatalogue();
        ASSERT_TRUE (waitForRound (model));

        EXPECT_TRUE (log.contains (c.logLine));
        // The complete row comes first, so the later cases also show that a bad answer clears the
        // version of an earlier good one.
        EXPECT_EQ (talmoRelease().latestVersion, c.version);
        ASSERT_TRUE (model.talmoCard.has_value());
        EXPECT_EQ (model.talmoCard->id, "talmo");
        EXPECT_EQ (model.talmoCard->name, "Brisel TALMO");
        EXPECT_EQ (model.talmoCard->latestVersion, c.version);
        EXPECT_EQ (model.talmoCard->ownershipWord, "NOT OWNED");
        EXPECT_TRUE (model.talmoCard->contentLoaded);
        EXPECT_TRUE (isHttpUrl (model.talmoCard->purchaseURL));
        // Compares addresses: findProduct returns the model's own card and not a copy.
        EXPECT_EQ (model.findProduct ("talmo"), &*model.talmoCard);

        // The extra card is kept apart from the user's products, so it must not turn up in this
        // list.
        for (const auto* mine : model.myProducts())
        {
            EXPECT_NE (mine->id, "talmo");
        }
    }

    // The last case had no row, so the hash from the complete row must be gone as well.
    EXPECT_EQ (talmoRelease().windowsSha256, juce::String());

    // A manifest that lists Talmo gets no extra card; findProduct finds the manifest's.
    setVersion (Reply::json (json (completeRow)));
    setManifest (Reply::json (json (R"({"products": [{"id": "TALMO", "name": "Talmo from the manifest"}]})")));
    OrvoModel model;
    model.refreshCatalogue();
    ASSERT_TRUE (waitForRound (model));
    EXPECT_FALSE (model.talmoCard.has_value());
    ASSERT_NE (model.findProduct ("talmo"), nullptr);
    EXPECT_EQ (model.findProduct ("talmo")->name, "Talmo from the manifest");
    // The release row is still read when the manifest supplies the card; only the extra card is
    // left out.
    EXPECT_EQ (talmoRelease().windowsSha256.substring (0, 6), "abcdef");
}

TEST_F (RoundFixture, ASignInAsAnotherAccountNeverShowsTheFirstAccountsRound)
{
    // p2 belongs to ada alone, so its id in any snapshot gives away her round. p1 would not do, as
    // the manifest marks it as owned for everyone.
    setOwned ("ada@example.com", Reply::json (json (R"({"owned_products": [{"product_id": "p2"}]})")));
    setOwned ("bob@example.com", Reply::json (json (R"({"owned_products": []})")));
    setDelays (300, 300, 0);

    OrvoModel model;
    Recorder recorder (model);
    model.signIn ("ada@example.com", "tok-ada");
    // Waits until ada's request is on its way. Her answer then takes another 300 ms, so the next
    // sign-in falls inside her round.
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/api/getOwnedProducts") == 1u; }));
    model.signIn ("bob@example.com", "tok-bob");

    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/api/getOwnedProducts") == 2u; }, 10000))
        << "a round for the new session follows the old one";
    // The second request alone does not end the test: bob's answer must also be folded in before
    // the cards are checked.
    ASSERT_TRUE (waitForRound (model));

    for (const auto& s : recorder.seen)
    {
        EXPECT_FALSE (s.ownedIds.contains ("p2")) << "ada's ownership reached bob's screens";
    }

    EXPECT_EQ (model.email, "bob@example.com");
    EXPECT_EQ (model.cards.size(), 3u);
    EXPECT_TRUE (model.cards[0].accountKnown);
    EXPECT_EQ (service.requestsTo ("/api/getOwnedProducts")[1].query ("email"), "bob@example.com");
    EXPECT_TRUE (log.anyContaining ("dropped; the session changed"));

    // Signing out while a round runs: its result is dropped too, and no new round starts.
    model.refreshCatalogue();
    model.signOut();
    ASSERT_TRUE (waitForRound (model));
    // ada's request, bob's, and that of the refresh just dropped. A fourth would mean that signing
    // out had started another round.
    EXPECT_EQ (requestsTo ("/api/getOwnedProducts"), 3u);
    EXPECT_EQ (model.cards.size(), 3u);
}

TEST_F (RoundFixture, ModelDestroyedWhileItsRoundRunsDropsEveryPostedMessage)
{
    OrvoCatalog::writeCache (manifestOf (6));
    setDelays (150, 150, 150);

    {
        OrvoModel model;
        // The model is destroyed at the end of this block without the message loop having run, so
        // whatever the round posts is delivered afterwards.
        model.signIn ("ada@example.com", "tok-ada");
    }

    // Run under ASan: the cached, early and final messages arrive for a model that is gone.
    ASSERT_TRUE (pumpUntil ([] { return OrvoCatalog::roundsInFlight() == 0; }));
    // The count reaches 0 when the round has ended, but its last messages may still be waiting in
    // the queue.
    pumpBriefly (100);
    // The line is written when the model takes the cached shelf, so a count of 0 shows that the
    // message was dropped.
    EXPECT_EQ (log.countStartingWith ("[Catalog] boot drew"), 0);
    EXPECT_EQ (requestsTo ("/api/productsManifest"), 1u);
}

TEST_F (RoundFixture, ShuttingTheModelDownJoinsItsRoundAndItsDigestLookup)
{
    setDelays (300, 300, 300);
    // Declared outside the block, because the callback refers to it and a late answer would come
    // after the model is gone.
    bool digestAnswered = false;

    {
        OrvoModel model;
        model.signIn ("ada@example.com", "tok-ada");
        model.lookUpPublishedDigest ("p1", [&] (plugindigest::Published) { digestAnswered = true; });
        // Holds because the delays of 300 ms are much longer than the time between these calls.
        EXPECT_EQ (model.runningWorkers(), 2) << "the round and the lookup wait for the slow server";

        // N.B. the message loop is not run here: only a join makes both counts 0.
        model.shutDown();
        EXPECT_EQ (model.runningWorkers(), 0);
        EXPECT_EQ (OrvoCatalog::roundsInFlight(), 0) << "no round thread outlives the shutdown";

        // The refusal must come before the loading flag is set, since no round would follow to
        // clear it.
        model.refreshCatalogue();
        EXPECT_FALSE (model.catalogueLoading) << "a stopped model starts no round and is not left loading";
        EXPECT_EQ (model.runningWorkers(), 0);
    }

    // Delivers anything still queued. Without this the check below would pass merely because no
    // message had been handled.
    pumpBriefly (100);
    EXPECT_FALSE (digestAnswered) << "the lookup's answer is dropped with the model";
}

} // namespace
} // namespace brisel::orvolite
