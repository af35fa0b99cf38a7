/*
 * Runs the demo pack service over real HTTP and checks its answers, its archives and its
 * deliberate faults. A pack is fetched in two steps: the address endpoint checks token and
 * ownership and answers 302 with a signed storage address, then storage serves the bytes on the
 * strength of that signature alone. Tests steer the service through api->packs(), whose scripts
 * and storage modes stay in force until they are set back. Archives must be prepared before packs
 * can be served. The cache test starts services of its own, one after another, over one shared
 * folder.
 */
#include "devservice/DevService.h"
#include "devservice/api/DemoApi.h"
#include "platform/http/HttpClient.h"
#include "platform/Json.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using devservice::DemoApi;
using devservice::DemoPacks;
using devservice::DevService;
using platform::http::Request;
using platform::http::Response;

namespace
{
    const juce::String demoEmail ("demo@brisel.example");

    // Whole seconds, the unit of the exp value in signed addresses and of token expiry.
    juce::int64 nowSeconds() { return juce::Time::currentTimeMillis() / 1000; }

    // The length is passed explicitly because archive bytes contain zeros, at which a plain C
    // string would end.
    std::string bodyOf (const Response& response)
    {
        return std::string (static_cast<const char*> (response.body.getData()), response.body.getSize());
    }

    std::string fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    /** Equal bytes, reported by size and first difference rather than by dumping megabytes. */
    ::testing::AssertionResult sameBytes (const std::string& actual, const std::string& expected)
    {
        if (actual == expected)
            return ::testing::AssertionSuccess();

        size_t at = 0;

        // Stops at the end of the shorter text, so when one is the start of the other the reported
        // position is the shorter length: "abc" against "abcd" gives 3.
        while (at < std::min (actual.size(), expected.size()) && actual[at] == expected[at])
            ++at;

        return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                             << ", first difference at " << at;
    }

    class DemoPacksTest : public ::testing::Test
    {
    protected:
        // A failed assertion here keeps the test body from running. The second prepare() is
        // evaluated only when the first has failed, to fetch its message.
        void SetUp() override
        {
            ASSERT_TRUE (service.start());
            api = devservice::installDemoApi (service, juce::File (ORVO_DEVSERVICE_DEMO_FOLDER));
            ASSERT_TRUE (api->packs().prepare().wasOk()) << api->packs().prepare().getErrorMessage();
            token = api->issueToken (demoEmail, nowSeconds() + 3600);
        }

        // Takes a path, which gets the base address in front, or a whole address such as a signed
        // one, which goes out unchanged. Redirects are not followed, so that a test sees the 302
        // and its Location instead of the archive behind it.
        Response get (const juce::String& pathOrAddress, const juce::String& bearer = {}, const juce::String& range = {})
        {
            auto request = Request().withUrl (pathOrAddress.startsWith ("http") ? pathOrAddress : service.baseUrl() + pathOrAddress)
                               .withConnectTimeoutMs (5000)
                               .withMaxRedirects (0);

            if (bearer.isNotEmpty())
                request = request.withHeader ("Authorization", "Bearer " + bearer);

            if (range.isNotEmpty())
                request = request.withHeader ("Range", range);

            return platform::http::send (request);
        }

        juce::var json (const Response& response) { return parseJsonAnswer (response.bodyText()); }

        /** A fresh signed address of the pack, from the endpoint as the client asks for it. */
        juce::String addressOf (const juce::String& packId, const juce::String& intent = "preview")
        {
            // A refused request has no Location, so the result is then empty. With the intent
            // "download" the call also adds to the account's ledger, which the ledger test relies
            // on.
            return get ("/api/downloadPack?product=" + packId + "&intent=" + intent, token).headers.get ("Location");
        }

        // Members are destroyed in reverse order, so the fixture lets go of the API while the
        // service still exists.
        DevService service;
        std::shared_ptr<DemoApi> api;
        juce::String token;
    };
} // namespace

TEST_F (DemoPacksTest, AddressEndpointChecksTokenAndOwnership)
{
    // This account holds the pack, but its subscription state is "expired"; the case below expects
    // the same 403 as for a pack that was never owned.
    api->setOwnedProducts ("lapsed@brisel.example", { "pack-drum-breaks" }, "expired");
    const auto lapsed = api->issueToken ("lapsed@brisel.example", nowSeconds() + 3600);
    const auto expired = api->issueToken (demoEmail, nowSeconds() - 1);

    struct Case { const char* what; juce::String path, bearer; int status; const char* reason; juce::int64 lifetime; };
    // The id is matched without regard to case, and may stand in the query or in the path. An
    // intent of "1" is treated as a preview, while a missing one is refused with 400. Lifetime is
    // used only for the 302 cases.
    const Case cases[] {
        { "no token",              "/api/downloadPack?product=pack-lofi-keys&intent=download", {},      401, "unauthorized", 0 },
        { "forged token",          "/api/downloadPack?product=pack-lofi-keys&intent=download", token + "x", 401, "unauthorized", 0 },
        { "expired token",         "/api/downloadPack?product=pack-lofi-keys&intent=download", expired, 401, "unauthorized", 0 },
        { "owned, download",       "/api/downloadPack?product=pack-lofi-keys&intent=download", token,   302, "", DemoPacks::downloadAddressSeconds },
        { "owned, preview",        "/api/downloadPack?product=PACK-LOFI-KEYS&intent=preview",  token,   302, "", DemoPacks::previewAddressSeconds },
        { "intent as a number",    "/api/downloadPack?product=pack-lofi-keys&intent=1",        token,   302, "", DemoPacks::previewAddressSeconds },
        { "free, path form",       "/api/downloadPack/pack-starter-free?intent=download",      token,   302, "", DemoPacks::downloadAddressSeconds },
        { "not owned",             "/api/downloadPack?product=pack-drum-breaks&intent=preview", token,  403, "not_owned", 0 },
        { "owned but lapsed",      "/api/downloadPack?product=pack-drum-breaks&intent=preview", lapsed, 403, "not_owned", 0 },
        { "unknown pack",          "/api/downloadPack?product=pack-nothing&intent=preview",    token,   404, "unknown_product", 0 },
        { "no intent",             "/api/downloadPack?product=pack-lofi-keys",                 token,   400, "invalid_intent", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken before the request so that the expiry can be checked against a window. If the
        // clock moves from 100 to 101 during the request and the lifetime is 60, both 160 and 161
        // are right; a test for one exact value would fail now and then.
        const auto before = nowSeconds();
        const auto response = get (c.path, c.bearer);
        EXPECT_EQ (response.status, c.status);
        // A missing member reads as empty text, which is what the 302 cases expect.
        EXPECT_EQ (json (response)["reason"].toString(), juce::String (c.reason));

        const auto location = response.headers.get ("Location");

        // A refusal must not give away an address along with its error.
        if (c.status != 302)
        {
            EXPECT_TRUE (location.isEmpty());
            continue;
        }

        const auto pack = c.path.contains ("starter") ? "pack-starter-free" : "pack-lofi-keys";
        // The address carries the pack id in lower case even for the case that asked in capitals.
        EXPECT_TRUE (location.startsWith (service.baseUrl() + "/storage/" + pack + ".zip?exp=")) << location;
        const auto exp = location.fromFirstOccurrenceOf ("exp=", false, false).upToFirstOccurrenceOf ("&", false, false).getLargeIntValue();
        EXPECT_GE (exp, before + c.lifetime);
        EXPECT_LE (exp, nowSeconds() + c.lifetime);
    }

    // A token refused after it was issued (a sign-out everywhere) is refused here too.
    api->expireIssuedTokens();
    EXPECT_EQ (get ("/api/downloadPack?product=pack-lofi-keys&intent=download", token).status, 401);
}

TEST_F (DemoPacksTest, AddressAnswersCanBeScripted)
{
    auto& packs = api->packs();
    // A pack's own script wins over "*", so this pack answers 429 while the others answer 503.
    packs.setAddressAnswer ("pack-lofi-keys", 429, "too_many_requests");
    packs.setAddressAnswer ("*", 503, "cdn_token_failed");

    auto refused = get ("/api/downloadPack?product=pack-lofi-keys&intent=preview", token);
    EXPECT_EQ (refused.status, 429);
    EXPECT_EQ (json (refused)["reason"].toString(), "too_many_requests");

    // "*" answers for every pack without a script of its own, even before the token check.
    refused = get ("/api/downloadPack/pack-starter-free?intent=preview");
    EXPECT_EQ (refused.status, 503);
    EXPECT_EQ (json (refused)["reason"].toString(), "cdn_token_failed");

    // A status of 0 removes a script. Removing "*" does not touch scripts set for single packs.
    packs.setAddressAnswer ("*", 0);
    // With an empty reason the answer has no "reason" member at all, rather than an empty one.
    packs.setAddressAnswer ("pack-lofi-keys", 403, {});
    refused = get ("/api/downloadPack?product=pack-lofi-keys&intent=preview", token);
    EXPECT_EQ (refused.status, 403);
    EXPECT_FALSE (json (refused).hasProperty ("reason"));
    EXPECT_EQ (get ("/api/downloadPack/pack-starter-free?intent=preview", token).status, 302);

    packs.setAddressAnswer ("pack-lofi-keys", 0);
    EXPECT_EQ (get ("/api/downloadPack?product=pack-lofi-keys&intent=preview", token).status, 302);
}

TEST_F (DemoPacksTest, StorageChecksSignatureAndExpiry)
{
    auto& packs = api->packs();
    const auto address = addressOf ("pack-lofi-keys");
    ASSERT_TRUE (address.isNotEmpty());

    // No token is sent: the signed address is enough. Four bytes are all that is needed to see the
    // signature that starts a zip entry, and the explicit length keeps the comparison to exactly
    // those four.
    auto good = get (address, {}, "bytes=0-3");
    EXPECT_EQ (good.status, 206);
    EXPECT_EQ (bodyOf (good), std::string ("PK\x03\x04", 4));

    const auto exp = address.fromFirstOccurrenceOf ("exp=", false, false).upToFirstOccurrenceOf ("&", false, false);
    const auto sig = address.fromFirstOccurrenceOf ("sig=", false, false);
    // Changes the last character to one that surely differs and keeps the length, so only the
    // value of the signature is wrong.
    const auto flipped = sig.dropLastCharacters (1) + (sig.getLastCharacter() == '0' ? "1" : "0");
    const auto otherPack = packs.signStorageAddress ("pack-drum-breaks", nowSeconds() + 60);

    struct Case { const char* what; juce::String address; const char* reason; };
    // The signature covers both pack and expiry: moving the expiry or putting one pack's query on
    // another's path breaks it. The expired case is signed correctly, so it gets past the
    // signature check and fails on time alone.
    const Case cases[] {
        { "tampered signature", address.replace ("sig=" + sig, "sig=" + flipped), "bad_signature" },
        { "later expiry",       address.replace ("exp=" + exp, "exp=" + juce::String (exp.getLargeIntValue() + 1000)), "bad_signature" },
        { "expired",            packs.signStorageAddress ("pack-lofi-keys", nowSeconds() - 1), "expired" },
        { "another pack's",     address.upToFirstOccurrenceOf ("?", false, false) + "?" + otherPack.fromFirstOccurrenceOf ("?", false, false), "bad_signature" },
        { "unsigned",           address.upToFirstOccurrenceOf ("?", false, false), "missing_signature" },
        { "no expiry",          address.upToFirstOccurrenceOf ("?", false, false) + "?sig=" + sig, "missing_signature" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto refused = get (c.address, {}, "bytes=0-3");
        EXPECT_EQ (refused.status, 403);
        EXPECT_EQ (json (refused)["reason"].toString(), juce::String (c.reason));
    }

    // The other pack's address works on its own path, so the refusal above came from the swap and
    // not from a bad signature to begin with.
    EXPECT_EQ (get (otherPack, {}, "bytes=0-3").status, 206);

    // Expired addresses: every address of the pack is refused, also a fresh one; other packs serve.
    packs.setStorageMode ("pack-lofi-keys", DemoPacks::StorageMode::expired);
    EXPECT_EQ (get (address, {}, "bytes=0-3").status, 403);
    EXPECT_EQ (get (addressOf ("pack-lofi-keys"), {}, "bytes=0-3").status, 403);
    EXPECT_EQ (get (otherPack, {}, "bytes=0-3").status, 206);

    packs.setStorageMode ("pack-lofi-keys", DemoPacks::StorageMode::normal);
    // The first address works again once the mode is back to normal; the mode refuses addresses
    // without spoiling them.
    EXPECT_EQ (get (address, {}, "bytes=0-3").status, 206);
}

TEST_F (DemoPacksTest, StorageRangesAreStrict)
{
    const auto archive = fileBytes (api->packs().archiveFile ("pack-drum-breaks"));
    const auto length = (juce::int64) archive.size();
    // Signed directly instead of through the endpoint, because the demo account does not own this
    // pack and would get 403.
    const auto address = api->packs().signStorageAddress ("pack-drum-breaks", nowSeconds() + 60);
    const auto total = "/" + juce::String (length);

    struct Case { juce::String range; int status; juce::String contentRange; juce::int64 first, count; };
    // Both ends of a range are inclusive, so 0-29 is 30 bytes. A suffix longer than the archive is
    // cut to the whole of it but still answers 206. A start at the very end, or a suffix of zero,
    // has no bytes to give and answers 416 with the total length. The archive must be larger than
    // 65557 bytes, or the expected start for that suffix would be negative.
    const Case cases[] {
        { "bytes=0-29",                            206, "bytes 0-29" + total,                                     0, 30 },
        { "bytes=" + juce::String (length - 5) + "-", 206, "bytes " + juce::String (length - 5) + "-" + juce::String (length - 1) + total, length - 5, 5 },
        { "bytes=-22",                             206, "bytes " + juce::String (length - 22) + "-" + juce::String (length - 1) + total, length - 22, 22 },
        { "bytes=-65557",                          206, "bytes " + juce::String (length - 65557) + "-" + juce::String (length - 1) + total, length - 65557, 65557 },
        { "bytes=-99999999",                       206, "bytes 0-" + juce::String (length - 1) + total,           0, length },
        { "bytes=" + juce::String (length) + "-",  416, "bytes */" + juce::String (length),                       0, 0 },
        { "bytes=-0",                              416, "bytes */" + juce::String (length),                       0, 0 },
        { "bytes=0-1,4-5",                         200, "",                                                       0, length }, // several: the whole archive
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        const auto response = get (address, {}, c.range);
        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.headers.get ("Content-Range"), c.contentRange);

        // For 416 only status and Content-Range are checked; first and count have no meaning
        // there.
        if (c.status != 416)
        {
            EXPECT_TRUE (sameBytes (bodyOf (response), archive.substr ((size_t) c.first, (size_t) c.count)));
        }
    }

    // The end record is in the suffix the reader asks for.
    const auto tail = bodyOf (get (address, {}, "bytes=-65557"));
    // Searches from the back, as the end record lies after the entries and the same four bytes
    // could turn up by chance in packed data.
    EXPECT_NE (tail.rfind (std::string ("PK\x05\x06", 4)), std::string::npos);
}

TEST_F (DemoPacksTest, StorageFaultModes)
{
    using Mode = DemoPacks::StorageMode;
    auto& packs = api->packs();
    const auto archive = fileBytes (packs.archiveFile ("pack-starter-free"));
    // Bytes 1000 to 4999 inclusive are 4000 bytes, the same stretch that the range below asks for.
    const auto expected = archive.substr (1000, 4000);
    const auto address = addressOf ("pack-starter-free");
    const juce::String range ("bytes=1000-4999");

    packs.setStorageMode ("pack-starter-free", Mode::ignoreRange);
    // The server may answer a range request with 200 and everything; the client has to tell this
    // from the status.
    auto whole = get (address, {}, range);
    EXPECT_EQ (whole.status, 200);
    EXPECT_TRUE (sameBytes (bodyOf (whole), archive));

    packs.setStorageMode ("pack-starter-free", Mode::cutShort);
    // The status is still 206, so only complete() shows that the body stopped halfway, after 2000
    // of 4000 bytes.
    auto cut = get (address, {}, range);
    EXPECT_EQ (cut.status, 206);
    EXPECT_FALSE (cut.complete());
    EXPECT_TRUE (sameBytes (bodyOf (cut), expected.substr (0, 2000)));

    packs.setStorageMode ("pack-starter-free", Mode::lengthen);
    auto longer = get (address, {}, range);
    EXPECT_EQ (longer.status, 206);
    // The header still names the range that was asked for, so the extra bytes show only in the
    // size of the body.
    EXPECT_EQ (longer.headers.get ("Content-Range"), "bytes 1000-4999/" + juce::String ((juce::int64) archive.size()));
    ASSERT_GT (longer.body.getSize(), expected.size());
    EXPECT_TRUE (sameBytes (bodyOf (longer).substr (0, expected.size()), expected));

    // Running past the end of the archive pads; the range itself is still the archive's bytes.
    const auto lastBytes = bodyOf (get (address, {}, "bytes=-10"));
    EXPECT_EQ (lastBytes.substr (0, 10), archive.substr (archive.size() - 10));
    EXPECT_GT (lastBytes.size(), 10u);

    packs.setStorageMode ("pack-starter-free", Mode::corrupt);
    const auto corrupt = bodyOf (get (address, {}, range));
    // The loop below indexes both texts up to the expected size, so the sizes must agree first.
    ASSERT_EQ (corrupt.size(), expected.size());
    int differing = 0;

    for (size_t i = 0; i < expected.size(); ++i)
        if (corrupt[i] != expected[i])
            ++differing;

    EXPECT_EQ (differing, 1);
    // The one changed byte sits in the middle, at 2000 of 4000. Size, status and first bytes look
    // right, so a reader can find the damage only by checking the content.
    EXPECT_NE (corrupt[2000], expected[2000]);

    // The signature check stays in force under every fault.
    EXPECT_EQ (get (packs.signStorageAddress ("pack-starter-free", nowSeconds() - 5), {}, range).status, 403);

    packs.setStorageMode ("pack-starter-free", Mode::normal);
    EXPECT_TRUE (sameBytes (bodyOf (get (address, {}, range)), expected));
}

TEST_F (DemoPacksTest, PackEndpointsAnswerInTheirShapes)
{
    auto directory = get ("/api/packDirectory");
    ASSERT_EQ (directory.status, 200);
    const auto packsList = json (directory)["data"]["packs"];
    ASSERT_TRUE (packsList.isArray());
    ASSERT_EQ (packsList.size(), (int) DemoPacks::definitions().size());

    for (const auto& pack : *packsList.getArray())
    {
        const auto id = pack["id"].toString();
        SCOPED_TRACE (id.toRawUTF8());

        for (const auto* key : { "id", "name", "format", "licence", "coverURL", "bannerURL", "downloadEndpoint", "releasedAt" })
            EXPECT_TRUE (pack[key].toString().isNotEmpty()) << key;

        EXPECT_TRUE (pack["categories"].isArray());
        EXPECT_EQ (get (pack["coverURL"].toString()).status, 200);
        EXPECT_GT ((int) pack["longestSeconds"], 0);

        // The directory's endpoint is the one the address request goes to.
        const auto endpoint = pack["downloadEndpoint"].toString();
        // The endpoint may already have a query, hence the choice of separator. Only 404 is ruled
        // out, because a pack the demo account does not own rightly answers 403.
        EXPECT_NE (get (endpoint + (endpoint.containsChar ('?') ? "&" : "?") + "intent=preview", token).status, 404);

        // Every sound, page by page, each in the shape the sample list readers take.
        juce::StringArray files;
        int pages = 0;

        // Each answer names the next page and the last one names none, which ends the loop. The
        // first page is asked for without a page number, so the default is covered as well.
        for (juce::var next = 1; ! next.isVoid(); ++pages)
        {
            auto page = get ("/api/packSamples?product=" + id + ((int) next > 1 ? "&page=" + next.toString() : juce::String()));
            ASSERT_EQ (page.status, 200);
            const auto data = json (page)["data"];
            next = data["next"];

            for (const auto& row : *data["samples"].getArray())
            {
                const auto file = row["file"].toString();
                files.add (file);
                // The index starts at 1 and runs on across pages; files is filled before this
                // check and is not reset between pages.
                EXPECT_EQ ((int) row["index"], files.size());
                EXPECT_TRUE (row["id"].toString().isNotEmpty() && row["title"].toString().isNotEmpty());
                EXPECT_GT ((juce::int64) row["bytes"], 44);
                EXPECT_GT ((juce::int64) row["durationMs"], 0);
                EXPECT_TRUE (row["peaksURL"].toString().startsWith (service.baseUrl()));
                EXPECT_TRUE (row["tags"].isArray());

                const auto form = row["form"].toString();
                EXPECT_TRUE (form == "loop" || form == "one_shot") << form;

                // A loop carries its tempo, and its file name says it.
                if (form == "loop")
                {
                    // The spaces around the tempo keep 90 from matching inside 190.
                    EXPECT_TRUE (file.contains (" " + row["bpm"].toString() + " ")) << file;
                }
                else
                {
                    EXPECT_FALSE (row.hasProperty ("bpm")) << file;
                }
            }
        }

        EXPECT_EQ (files.size(), (int) pack["sampleCount"]);
        // Division rounded up. If a page held 20 sounds, 41 would need (41 + 19) / 20 = 3 pages
        // and 40 exactly 2, so a full last page must not announce an empty one after it.
        EXPECT_EQ (pages, (files.size() + DemoPacks::samplesPerPage - 1) / DemoPacks::samplesPerPage);
        EXPECT_TRUE (files.joinIntoString ("|").contains ("/")) << "nested folders";
    }

    EXPECT_EQ (get ("/api/packSamples?product=pack-nothing").status, 404);
    EXPECT_EQ (get ("/api/packSamples?product=pack-lofi-keys&page=x").status, 400);
    // A page past the end is an empty list with no next page, not an error; a value that is no
    // number is refused with 400.
    const auto pastTheEnd = json (get ("/api/packSamples?product=pack-lofi-keys&page=9"))["data"];
    EXPECT_EQ (pastTheEnd["samples"].size(), 0);
    EXPECT_TRUE (pastTheEnd["next"].isVoid());
}

TEST_F (DemoPacksTest, TheLedgerRecordsPackDownloads)
{
    EXPECT_EQ (get ("/api/getPackDownloads").status, 401);
    EXPECT_EQ (get ("/api/getPackDownloads", token + "x").status, 401);

    // Asks the service anew on each call, so every use below sees the current ledger.
    auto downloads = [this] { return json (get ("/api/getPackDownloads", token))["data"]["downloads"]; };
    ASSERT_TRUE (downloads().isArray());
    EXPECT_EQ (downloads().size(), 0);

    addressOf ("pack-lofi-keys", "preview");   // a preview is no download
    EXPECT_EQ (downloads().size(), 0);

    addressOf ("pack-lofi-keys", "download");
    addressOf ("pack-lofi-keys", "download");
    get ("/api/downloadPack?product=pack-drum-breaks&intent=download", token);   // refused: not recorded

    const auto list = downloads();
    // Two downloads of the same pack share one entry whose count goes up.
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0]["product"].toString(), "pack-lofi-keys");
    EXPECT_EQ ((int) list[0]["downloadCount"], 2);
    // Text that is not a valid ISO 8601 time would parse to zero.
    EXPECT_TRUE (juce::Time::fromISO8601 (list[0]["firstDownloadedAt"].toString()).toMilliseconds() > 0);
    EXPECT_TRUE (list[0]["lastDownloadedAt"].toString().isNotEmpty());

    // Another account has a ledger of its own.
    EXPECT_EQ (json (get ("/api/getPackDownloads", api->issueToken ("other@brisel.example", nowSeconds() + 60)))["data"]["downloads"].size(), 0);
}

TEST_F (DemoPacksTest, DemoPacksAreZipsOfWavSoundsWithTheirPeaks)
{
    juce::WavAudioFormat wav;

    for (const auto& pack : DemoPacks::definitions())
    {
        SCOPED_TRACE (pack.id.toRawUTF8());
        const auto file = api->packs().archiveFile (pack.id);

        // An archiver no one here wrote agrees that the archive is sound, and how it is packed.
        juce::ChildProcess python;
        // Needs python3 on the search path. The script reads every entry back against its
        // checksum, then prints the packing methods in use, leaving out folders: 0 is stored, 8 is
        // deflated. An archive that mixed them would print "ok 0 8" and fail.
        ASSERT_TRUE (python.start (juce::StringArray { "python3", "-c",
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "bad = z.testzip()\n"
            "print('bad' if bad else 'ok', ' '.join(sorted(set(str(i.compress_type) for i in z.infolist() if not i.is_dir()))))",
            file.getFullPathName() }));
        const auto verdict = python.readAllProcessOutput().trim();
        EXPECT_EQ (verdict, pack.compressionLevel == 0 ? "ok 0" : "ok 8");

        juce::ZipFile zip (file);
        EXPECT_GT (zip.getNumEntries(), (int) pack.sounds.size());   // with its folder entries
        ASSERT_GT (pack.sounds.size(), 15u);

        // Only the first page of rows, so sounds beyond it have their format checked but not their
        // peaks. Row i is taken to describe sound i, which holds as long as the service lists
        // sounds in the order of the definition.
        const auto rows = json (get ("/api/packSamples?product=" + pack.id))["data"]["samples"];

        for (int i = 0; i < (int) pack.sounds.size(); ++i)
        {
            const auto& sound = pack.sounds[(size_t) i];
            const auto index = zip.getIndexOfFileName (sound.path);
            ASSERT_GE (index, 0) << sound.path;
            // The reader takes over the entry's stream; the last argument has it deleted as well
            // when the stream cannot be opened as WAV.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (zip.createStreamForEntry (index), true));
            ASSERT_NE (reader, nullptr) << sound.path;
            EXPECT_EQ (reader->numChannels, 1u);
            EXPECT_EQ (reader->sampleRate, 44100.0);
            EXPECT_EQ (reader->bitsPerSample, 16u);
            EXPECT_GT (reader->lengthInSamples, 1000);

            if (i >= rows.size())
                continue;

            // The peaks answer is the sound's own levels: the first bucket's peak, read back here.
            const auto peaks = json (get (rows[i]["peaksURL"].toString()))["peaks"];
            ASSERT_EQ (peaks.size(), DemoPacks::peaksPerSound) << sound.path;
            juce::AudioBuffer<float> samples (1, (int) reader->lengthInSamples);
            reader->read (&samples, 0, samples.getNumSamples(), 0, true, false);
            // Whole samples for each bucket, rounded down; the first bucket covers samples 0 to
            // bucket - 1.
            const auto bucket = samples.getNumSamples() / DemoPacks::peaksPerSound;
            EXPECT_NEAR ((double) peaks[0], samples.getMagnitude (0, 0, bucket), 1.0e-4) << sound.path;

            double loudest = 0.0;

            for (const auto& p : *peaks.getArray())
            {
                EXPECT_GE ((double) p, 0.0);
                loudest = std::max (loudest, (double) p);
            }

            // The largest bucket must equal the peak of the whole sound, so the loudest sample may
            // not fall outside the buckets. The next check rules out near silence, where a list of
            // zeros would match too.
            EXPECT_NEAR (loudest, samples.getMagnitude (0, 0, samples.getNumSamples()), 1.0e-4);
            EXPECT_GT (loudest, 0.5);
        }
    }

    EXPECT_EQ (get ("/api/peaks?product=pack-lofi-keys&file=nothing.wav").status, 404);
    EXPECT_EQ (get ("/api/peaks?product=pack-nothing&file=x.wav").status, 404);
}

TEST (DemoPacksCache, ArchivesAreReusedAndNeverLeftHalfWritten)
{
    // This only picks a free name; the folder does not exist until the archives are written to it.
    const auto cache = juce::File::createTempFile ("");
    const juce::File noDemoFolder = cache.getChildFile ("no-demo");

    juce::Time firstBuilt;

    {
        // Each block has its own service and API, gone at its end, so the cache folder is all that
        // carries over to the next.
        DevService service;
        ASSERT_TRUE (service.start());
        auto api = devservice::installDemoApi (service, noDemoFolder, cache);
        ASSERT_TRUE (api->packs().prepare().wasOk());
        firstBuilt = api->packs().archiveFile ("pack-lofi-keys").getLastModificationTime();
    }

    // Only the archives, no temporary files beside them.
    EXPECT_EQ (cache.findChildFiles (juce::File::findFiles, false, "*").size(), (int) DemoPacks::definitions().size());
    EXPECT_TRUE (cache.findChildFiles (juce::File::findFiles, false, ".*").isEmpty());

    {
        DevService service;
        ASSERT_TRUE (service.start());
        auto api = devservice::installDemoApi (service, noDemoFolder, cache);
        ASSERT_TRUE (api->packs().prepare().wasOk());
        // An unchanged modification time shows that the archive was taken from the cache and not
        // built again.
        EXPECT_EQ (api->packs().archiveFile ("pack-lofi-keys").getLastModificationTime(), firstBuilt);
    }

    // A damaged cached archive is reported, not served.
    ASSERT_TRUE (cache.getChildFile ("pack-drum-breaks.zip").replaceWithText ("not a zip"));

    {
        DevService service;
        ASSERT_TRUE (service.start());
        auto api = devservice::installDemoApi (service, noDemoFolder, cache);
        const auto outcome = api->packs().prepare();
        EXPECT_TRUE (outcome.failed());
        EXPECT_TRUE (outcome.getErrorMessage().contains ("pack-drum-breaks.zip")) << outcome.getErrorMessage();

        const auto token = api->issueToken (demoEmail, nowSeconds() + 60);
        const auto answer = platform::http::send (Request().withUrl (service.baseUrl() + "/api/downloadPack?product=pack-lofi-keys&intent=preview")
                                                       .withHeader ("Authorization", "Bearer " + token).withMaxRedirects (0));
        // One damaged archive holds back the whole set: pack-lofi-keys is intact, yet it answers
        // 503, and so does the directory.
        EXPECT_EQ (answer.status, 503);
        EXPECT_EQ (platform::http::send (Request().withUrl (service.baseUrl() + "/api/packDirectory")).status, 503);
    }

    // Comes after the last block, when no service is left that could still be using the archives.
    cache.deleteRecursively();
}
