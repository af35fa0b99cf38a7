/*
 * Checks how a product gets its list of extra files, and how that list is measured against the
 * disk. The sound banks come from a manifest request to a local service, and the model file from a
 * built-in description or an override file. Most tests fill a bare card through cardFor, which
 * calls loadContentItems directly and needs neither a model nor a round; the last one takes the
 * whole path through sign-in and a catalogue round. Folders, service address and device source are
 * replaced for each test, so the files land in a temporary tree and the device id stays the same.
 */
#include "platform/Json.h"
#include "base/DeviceId.h"
#include "model/OrvoModel.h"
#include "model/ProductContent.h"
#include "tests/model/ModelTestSupport.h"

#include <unistd.h>

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using devservice::Reply;

// For well-formed literals only: a typing error in a test's JSON stops at the assertion in a debug
// build, instead of passing for a bad answer from the service.
juce::var json (const juce::String& text)
{
    auto value = parseJsonAnswer (text);
    jassert (! value.isVoid());
    return value;
}

/** A sparse file of exactly that size (nothing is written). */
void makeFileOfSize (const juce::File& file, juce::int64 size)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Starts again from nothing, so a size left by an earlier call does not matter. Deleting a
    // file that is not there counts as success.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
}

struct ContentFixture : ::testing::Test
{
    void SetUp() override
    {
        // Runs on the service's side while the test may be swapping the reply, so it returns a
        // copy taken under the lock. The answer is looked up per request, which lets setBanks
        // change it after the service has started.
        service.handle ("POST", "/api/getBankManifest", [this] (const auto&)
        {
            std::lock_guard<std::mutex> guard (lock);
            return bankReply;
        });

        ASSERT_TRUE (service.start());
        apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", service.baseUrl());
        setDeviceSourceForTesting ([] { return juce::String ("test-machine"); });
    }

    void TearDown() override { setDeviceSourceForTesting ({}); }

    void setBanks (Reply reply) { std::lock_guard<std::mutex> g (lock); bankReply = std::move (reply); }

    // Fills a card on the calling thread and returns it complete, so there is nothing to wait for.
    // An empty token stands for a signed-out user.
    CatalogCard cardFor (const juce::String& id, const juce::String& token = "tok-ada")
    {
        CatalogProduct product;
        product.id = id;
        product.name = id;
        CatalogCard card (product);
        OrvoCatalog::Session session;
        session.email = "ada@example.com";
        session.token = token;
        loadContentItems (card, session);
        return card;
    }

    ScopedDataFolders folders;
    devservice::DevService service;
    std::unique_ptr<ScopedEnv> apiBase;
    RoundLogCapture log;
    std::mutex lock;
    Reply bankReply = Reply::json (json (R"({"valid": true, "banks": []})"));
};

TEST_F (ContentFixture, BanksBecomeJobsInTheGlimaFolderWithTheirTitles)
{
    // Five entries, two of them usable. The second has an empty bank_id and its size as text; the
    // other three lack an address, are no object, or lack a file name, and are passed over without
    // spoiling the list.
    setBanks (Reply::json (json (R"({"valid": true, "banks": [
        {"bank_id": "warm_pads", "file": "warm_pads.bank", "url": "https://cdn.example/a", "size_bytes": 1200, "sha256": "  ABCDEF  "},
        {"bank_id": "", "file": "bank_one.wav", "url": "https://cdn.example/b", "size_bytes": "300"},
        {"bank_id": "no_url", "file": "no_url.bank"},
        "not an object",
        {"bank_id": "no_file", "url": "https://cdn.example/c"}]})")));

    const auto card = cardFor ("glima");

    EXPECT_TRUE (card.contentApplies);
    EXPECT_TRUE (card.contentLoaded);
    ASSERT_EQ (card.contentItems.size(), 2u);
    const auto& first = card.contentItems[0];
    EXPECT_EQ (first.productId, "glima");
    EXPECT_EQ (first.itemId, "warm_pads");
    EXPECT_EQ (first.title, "WARM PADS");
    EXPECT_EQ (first.folder, folders.root.getChildFile ("config/Brisel/GLIMA"));
    EXPECT_EQ (first.fileName, "warm_pads.bank");
    EXPECT_EQ (first.expectedBytes, 1200);
    // The digest is trimmed and put in lower case, so that later comparisons need not care how the
    // service wrote it.
    EXPECT_EQ (first.sha256, "abcdef");
    // Without a bank_id the file name becomes the id, extension included. The title drops the
    // extension and turns the underscore into a space: bank_one.wav gives BANK ONE.
    EXPECT_EQ (card.contentItems[1].itemId, "bank_one.wav");
    EXPECT_EQ (card.contentItems[1].title, "BANK ONE");
    EXPECT_EQ (card.contentItems[1].expectedBytes, 300);
    // 1200 + 300 = 1500, and as nothing is on disk yet the whole sum is missing too. The text
    // "300" has counted as a number.
    EXPECT_EQ (card.contentBytesTotal, 1500);
    EXPECT_EQ (card.contentBytesMissing, 1500);
    EXPECT_TRUE (card.contentSizesExact);
    EXPECT_TRUE (log.contains ("[Content] glima manifest -> 2 item(s)"));

    // The request: a POST with the product, the device and the bearer token.
    const auto requests = service.requestsTo ("/api/getBankManifest");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].header ("Authorization"), "Bearer tok-ada");
    const auto body = json (juce::String (requests[0].body));
    EXPECT_EQ (body["product"].toString(), "glima");
    // The id itself is sent, not the source text it is made from.
    EXPECT_EQ (body["device_id"].toString(), deviceId());
}

TEST_F (ContentFixture, BankFailuresEndInTheCardMessage)
{
    struct Case { const char* name; Reply reply; juce::String message; juce::String logLine; };
    // A list counts only when the answer is an object with valid set to true at its top level and
    // the status is a success. A reason is added in brackets, except that a 401, or the reason
    // unauthorized, gives the session text instead. A list of 100,000 is refused whole, not cut to
    // 4096. An empty log line means that the case does not check the log.
    const Case cases[] = {
        { "valid false with a reason", Reply::json (json (R"({"valid": false, "reason": "not_owned"})")),
          "Content unavailable (not_owned).", "[Content] glima manifest DENIED reason=not_owned http=200" },
        { "valid false, no reason", Reply::json (json (R"({"valid": false})")), "Content unavailable.", {} },
        { "no valid member", Reply::json (json (R"({"banks": []})")), "Content unavailable.", {} },
        { "an array", Reply::json (json (R"([{"valid": true}])")), "Content unavailable.", {} },
        { "wrapped in data (not unwrapped)", Reply::json (json (R"({"data": {"valid": true, "banks": []}})")), "Content unavailable.", {} },
        { "401", Reply::json (json (R"({"valid": false})"), 401), OrvoCatalog::sessionRenewedText, "[Content] glima manifest DENIED reason= http=401" },
        { "unauthorized", Reply::json (json (R"({"valid": false, "reason": "unauthorized"})"), 403), OrvoCatalog::sessionRenewedText, {} },
        { "valid with an error status", Reply::json (json (R"({"valid": true, "reason": "busy", "banks": [{"file": "a.bank", "url": "https://x/a"}]})"), 503),
          "Content unavailable (busy).", {} },
        { "list of 100,000", Reply::text ("{\"valid\": true, \"banks\": [" + juce::StringArray::fromTokens (juce::String::repeatedString ("{} ", 100000).trim(), " ", {}).joinIntoString (",") + "]}", 200, "application/json"),
          "Content unavailable (too many items).", "[Content] glima manifest REFUSED: 100000 items, more than 4096" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Otherwise a line from an earlier case could satisfy this one.
        log.clear();
        setBanks (c.reply);
        const auto card = cardFor ("glima");
        EXPECT_TRUE (card.contentApplies);
        // A refused list is not the same as an empty one: contentLoaded stays false, so the card
        // knows that its content is unknown.
        EXPECT_FALSE (card.contentLoaded);
        EXPECT_TRUE (card.contentItems.empty());
        EXPECT_EQ (card.contentMessage, c.message);

        if (c.logLine.isNotEmpty())
        {
            EXPECT_TRUE (log.contains (c.logLine)) << log.lines().joinIntoString ("\n");
        }
    }

    // Nobody answers.
    apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", refusedAddress());
    EXPECT_EQ (cardFor ("glima").contentMessage, "The content catalog could not be reached.");
}

TEST_F (ContentFixture, BadBankEntriesAreRefusedOneByOneAndNothingLeavesTheFolder)
{
    struct Case { juce::String file; juce::String size; bool kept; };
    // The sizes are pasted into the JSON as they stand, so the quoted one arrives as text, true as
    // a boolean and [1] as a list. The doubled backslashes become a single one after C++ and JSON
    // have each read them. 99999999999999999 would fit into 64 bits and is refused all the same.
    // Order matters for GOOD.bank, which is refused because good.bank came before it.
    const Case cases[] = {
        { "good.bank", "10", true },
        { "../escape.bank", "10", false },
        { "sub/inner.bank", "10", false },
        { "back\\\\slash.bank", "10", false },
        { ".", "10", false },
        { "..", "10", false },
        { "~home.bank", "10", false },
        { " blank.bank", "10", false },
        { "colon:name.bank", "10", false },
        { "GOOD.bank", "10", false },          // the same file as good.bank where names ignore case
        { "negative.bank", "-5", false },
        { "huge.bank", "1e30", false },
        { "toolarge.bank", "99999999999999999", false },
        { "text.bank", "\"lots\"", false },
        { "bool.bank", "true", false },
        { "list.bank", "[1]", false },
        { "zero.bank", "0", true },
    };

    juce::StringArray entries;

    for (const auto& c : cases)
        entries.add ("{\"file\": \"" + c.file + "\", \"url\": \"https://cdn.example/x\", \"size_bytes\": " + c.size + "}");

    setBanks (Reply::text ("{\"valid\": true, \"banks\": [" + entries.joinIntoString (",") + "]}", 200, "application/json"));
    const auto card = cardFor ("glima");

    juce::StringArray kept, expected;

    for (const auto& item : card.contentItems)
    {
        kept.add (item.fileName);
        // Whatever was kept must resolve to a direct child of its folder, which a name with a
        // separator or dots would not.
        EXPECT_EQ (item.folder.getChildFile (item.fileName).getParentDirectory(), item.folder);
    }

    for (const auto& c : cases)
        if (c.kept)
            expected.add (c.file);

    // Compares names and order, so one bad entry must neither end the list nor disturb its
    // neighbours. Two of the 17 remain: good.bank and zero.bank.
    EXPECT_EQ (kept, expected);
    EXPECT_TRUE (log.contains ("[Content] glima bank ../escape.bank REFUSED: the file name is not a plain name"));
    EXPECT_TRUE (log.contains ("[Content] glima bank GOOD.bank REFUSED: another bank has the same file"));
    EXPECT_TRUE (log.contains ("[Content] glima bank huge.bank REFUSED: the size is not believable"));
    EXPECT_TRUE (log.contains ("[Content] glima manifest -> 2 item(s)"));
}

TEST_F (ContentFixture, SignedOutOrUnidentifiedGlimaAsksNothingAndOstrelAlwaysHasItsModel)
{
    const auto signedOut = cardFor ("glima", {});
    EXPECT_TRUE (signedOut.contentApplies);
    EXPECT_FALSE (signedOut.contentLoaded);
    EXPECT_EQ (signedOut.contentMessage, "Sign in to download the sound banks.");
    EXPECT_TRUE (signedOut.contentItems.empty());

    // Signed in this time, but without a device id. The request would have to name the device, so
    // it is not sent, and the message differs from the signed-out one.
    setDeviceSourceForTesting ([] { return juce::String(); });
    EXPECT_EQ (cardFor ("glima").contentMessage, "This device could not be identified.");
    EXPECT_TRUE (service.requestsTo ("/api/getBankManifest").empty());

    // The device source is still empty here, so this also shows that the model file needs neither
    // a session nor a device id.
    for (const auto& token : { juce::String(), juce::String ("tok") })
    {
        const auto ostrel = cardFor ("ostrel", token);
        EXPECT_TRUE (ostrel.contentApplies);
        EXPECT_TRUE (ostrel.contentLoaded);
        ASSERT_EQ (ostrel.contentItems.size(), 1u);
        // The total is a nominal size and not one stated by a manifest, so it is marked as
        // inexact.
        EXPECT_FALSE (ostrel.contentSizesExact);
        EXPECT_EQ (ostrel.contentBytesTotal, 111149056);
    }

    // Ids are matched exactly: a capital letter or a trailing blank makes a product without extra
    // content.
    for (const auto& other : { "braxo", "Glima", "ostrel " })
    {
        const auto card = cardFor (other);
        EXPECT_FALSE (card.contentApplies) << other;
        EXPECT_TRUE (card.contentItems.empty());
    }
}

TEST_F (ContentFixture, BuiltInModelJobAndTheNinetyPercentRule)
{
    // The host ends in a slash, and the finished address must still have just one before the path.
    ScopedEnv host ("DEREVERB_MODEL_HOST", "https://models.test/");
    const auto job = modelContentJob();
    EXPECT_EQ (job.productId, "ostrel");
    EXPECT_EQ (job.itemId, "deecho_dereverb");
    EXPECT_EQ (job.title, "DE-REVERB MODEL");
    EXPECT_EQ (job.folder, folders.root.getChildFile ("config/Brisel/OSTREL/models"));
    EXPECT_EQ (job.fileName, "deecho_dereverb.onnx");
    EXPECT_EQ (job.url, "https://models.test/brisel-ostrel/deecho_dereverb.onnx");
    // No exact size is known, so completeness is judged by a minimum: nine tenths of the nominal
    // 111149056 is 100034150.4, cut to 100034150.
    EXPECT_EQ (job.expectedBytes, 0);
    EXPECT_EQ (job.sha256, builtInModelSha256);
    EXPECT_EQ (job.nominalBytes, 111149056);
    EXPECT_EQ (job.minimumBytes, 100034150);
    EXPECT_EQ (loadModelManifest().source, "built-in");

    CatalogCard card;
    card.contentItems.push_back (job);
    const auto file = job.folder.getChildFile (job.fileName);

    struct Case { juce::int64 size; bool complete; };
    // One byte decides: 100034149 is incomplete and 100034150 is complete. 95 * 1048576 = 99614720
    // also falls short. The files hold nothing but zeroes, so the recount goes by size and does
    // not check the digest.
    for (const auto c : { Case { 95 * 1048576, false }, Case { 100034149, false }, Case { 100034150, true }, Case { 111149056, true } })
    {
        makeFileOfSize (file, c.size);
        recountCardContent (card);
        EXPECT_EQ (card.contentItemsComplete, c.complete ? 1 : 0) << c.size;
        // A file that is too short counts as missing in full; the bytes already there are not
        // taken off.
        EXPECT_EQ (card.contentBytesMissing, c.complete ? 0 : 111149056) << c.size;
        EXPECT_EQ (missingContentItems (card).size(), c.complete ? 0u : 1u);
    }
}

TEST_F (ContentFixture, OverrideManifestTable)
{
    struct Case { const char* name; juce::String text; juce::String file; juce::String url; juce::int64 nominal; juce::int64 minimum; };
    // Sizes are in units of 1048576 bytes and the minimum is nine tenths, cut to whole bytes: 3
    // gives 3145728 and 2831155. A size of 0 becomes one unit. An empty file name gets the default
    // one and keeps the address, but unreadable text, a name that climbs out or an impossible size
    // discards everything, leaving the default name, no address and one unit.
    const Case cases[] = {
        { "complete", R"({"model": "m", "url": "https://x/m.onnx", "filename": "m.onnx", "size_mb": 10, "sha256": " AA "})", "m.onnx", "https://x/m.onnx", 10485760, 9437184 },
        { "empty filename", R"({"url": "https://x/m.onnx", "filename": "", "size_mb": 3})", "reverb_hq.onnx", "https://x/m.onnx", 3145728, 2831155 },
        { "size 0", R"({"url": "https://x/m.onnx", "filename": "m.onnx", "size_mb": 0})", "m.onnx", "https://x/m.onnx", 1048576, 943718 },
        { "not JSON", "model = big", "reverb_hq.onnx", {}, 1048576, 943718 },
        { "an array", R"([{"url": "https://x/m.onnx"}])", "reverb_hq.onnx", {}, 1048576, 943718 },
        { "name climbs out", R"({"url": "https://x/m.onnx", "filename": "../../evil.onnx", "size_mb": 3})", "reverb_hq.onnx", {}, 1048576, 943718 },
        { "absurd size", R"({"url": "https://x/m.onnx", "filename": "m.onnx", "size_mb": 99999999999})", "reverb_hq.onnx", {}, 1048576, 943718 },
        { "negative size", R"({"url": "https://x/m.onnx", "filename": "m.onnx", "size_mb": -4})", "reverb_hq.onnx", {}, 1048576, 943718 },
    };

    const auto overrideFile = modelManifestOverrideFile();
    ASSERT_TRUE (overrideFile.getParentDirectory().createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (overrideFile.replaceWithText (c.text));
        const auto manifest = loadModelManifest();
        // An override file that exists is the source even when its content is unusable: there is
        // no quiet return to the built-in model.
        EXPECT_EQ (manifest.source, "override");
        const auto job = modelContentJob();
        EXPECT_EQ (job.fileName, c.file);
        EXPECT_EQ (job.url, c.url);
        EXPECT_EQ (job.nominalBytes, c.nominal);
        EXPECT_EQ (job.minimumBytes, c.minimum);
        EXPECT_EQ (job.folder.getChildFile (job.fileName).getParentDirectory(), job.folder);
    }

    // The loop ended on an unusable text, so the complete one is written again to see " AA "
    // become "aa".
    ASSERT_TRUE (overrideFile.replaceWithText (cases[0].text));
    EXPECT_EQ (loadModelManifest().sha256, "aa");
}

TEST_F (ContentFixture, StartContentDownloadRoundsForAnUnknownListAndOnlyRecountsWhenNothingIsMissing)
{
    service.handle ("GET", "/api/productsManifest", [] (const auto&)
    {
        return Reply::json (json (R"({"products": [{"id": "glima", "name": "Glima"}, {"id": "ostrel", "name": "Ostrel"}]})"));
    });
    service.handle ("GET", "/api/getOwnedProducts", [] (const auto&) { return Reply::json (json (R"({"owned_products": []})")); });
    service.handle ("GET", "/api/getVersion", [] (const auto&) { return Reply::json (json ("{}")); });
    // The banks are refused during the round, which leaves the glima list unknown rather than
    // empty. The next step depends on this difference.
    setBanks (Reply::json (json (R"({"valid": false, "reason": "later"})")));

    OrvoModel model;
    model.signIn ("ada@example.com", "tok-ada");
    ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));
    ASSERT_NE (model.findProduct ("glima"), nullptr);
    EXPECT_EQ (model.findProduct ("glima")->contentMessage, "Content unavailable (later).");

    const auto manifestsBefore = service.requestsTo ("/api/productsManifest").size();
    // With no list there is nothing to queue, so the call asks for the catalogue again. The
    // loading flag is already up when it returns, and the single extra manifest request shows that
    // one round was started, not several.
    model.startContentDownload ("glima");
    EXPECT_TRUE (model.catalogueLoading) << "a round instead of a download";
    EXPECT_TRUE (model.activeProductId.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));
    EXPECT_EQ (service.requestsTo ("/api/productsManifest").size(), manifestsBefore + 1);

    // The model already on disk at its full size: nothing to fetch.
    const auto job = model.findProduct ("ostrel")->contentItems.at (0);
    // Written after the last round, so the card still takes the file for missing until something
    // counts again.
    makeFileOfSize (job.folder.getChildFile (job.fileName), job.nominalBytes);

    // Registers itself and unregisters at its end. It is declared after the model and so destroyed
    // before it, which keeps the reference valid in the destructor.
    struct Counter : OrvoModel::Listener
    {
        explicit Counter (OrvoModel& m) : model (m) { model.addListener (this); }
        ~Counter() override { model.removeListener (this); }
        void modelChanged() override { ++count; }
        OrvoModel& model;
        int count = 0;
    } counter (model);

    // The recount finds the file, notifies once and stops there: no product becomes active and no
    // start is logged.
    model.startContentDownload ("ostrel");
    EXPECT_EQ (counter.count, 1);
    EXPECT_TRUE (model.activeProductId.isEmpty());
    EXPECT_EQ (model.findProduct ("ostrel")->contentItemsComplete, 1);
    EXPECT_FALSE (log.anyContaining ("[Content] ostrel: starting"));
}

} // namespace
} // namespace brisel::orvolite
