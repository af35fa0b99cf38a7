/*
 * Runs ArtworkCache against a local HTTP service, a temporary data folder and a clock that the
 * tests move by hand. The usual path is a getImage call that returns a null image and starts a
 * fetch, then pumpUntil running the message loop until onChange has raised `changes`, then checks
 * on the image, the failure records, the disk, the log and the requests the service saw. Several
 * cache objects in one test share the folder and the counter, which is how a restart of the
 * program is imitated. Waits must therefore compare `changes` with the total reached so far, not
 * with zero.
 */
#include "service/RedactQuery.h"
#include "model/ArtworkCache.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "tests/model/ModelTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using devservice::Reply;

// Uses the real PNG encoder, so the header and the pixels agree. The fill is plain orange, which
// the backdrop test relies on when it checks a colour.
std::string pngBytes (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

struct ArtworkFixture : ::testing::Test
{
    // A failed ASSERT here skips the test body, so no test runs against a service without an
    // address. TearDown still runs in that case.
    void SetUp() override
    {
        ASSERT_TRUE (service.start());
        platform::setClockForTesting (&clock);
    }

    void TearDown() override
    {
        // The clock is a member of the fixture, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        platform::setClockForTesting (nullptr);
    }

    // The callback captures the fixture, so a cache must not outlive it; the tests hold their
    // caches as locals.
    std::unique_ptr<ArtworkCache> makeCache()
    {
        auto cache = std::make_unique<ArtworkCache>();
        cache->onChange = [this] { ++changes; };
        return cache;
    }

    juce::String url (const juce::String& path) const { return service.baseUrl() + path; }

    size_t requestsTo (const juce::String& path) const { return service.requestsTo (path).size(); }

    // Puts bytes where the cache will look for this address, so a picture can be found without a
    // request. Damaged bytes could be planted the same way.
    void writeDisk (const juce::String& address, const std::string& bytes)
    {
        const auto file = ArtworkCache::fileFor (address);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
    }

    // Declared first and so destroyed last, after the service and the log.
    ScopedDataFolders folders;
    devservice::DevService service;
    platform::ManualClock clock;
    RoundLogCapture log;
    int changes = 0;
};

TEST (ArtworkFileNames, ExtensionTableAndHashedName)
{
    struct Case { const char* url; const char* extension; };
    // The query is cut off before the extension is read, so the `.jpeg2x` in the third address is
    // ignored and `webp` is found. In the fourth the only dot left is in the host name, which must
    // not count. An empty ending, one with a hyphen and the six-character `jpeg2x` fall back to
    // `img`, while `tiff` is kept.
    const Case cases[] = {
        { "https://cdn.example/a/cover.JPG?w=800", "jpg" },
        { "https://cdn.example/a/cover.png", "png" },
        { "https://cdn.example/a/cover.webp?x=1.jpeg2x", "webp" },
        { "https://cdn.example/a/cover", "img" },
        { "https://cdn.example/a/cover.jpeg2x", "img" },
        { "https://cdn.example/a/cover.", "img" },
        { "https://cdn.example/a/cover.jp-g", "img" },
        { "https://cdn.example/a/cover.tiff", "tiff" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        const juce::String address (c.url);
        EXPECT_EQ (ArtworkCache::extensionFor (address), juce::String (c.extension));

        const auto name = ArtworkCache::fileFor (address).getFileName();
        // The name is the first 32 hex digits of the SHA-256 of the address in UTF-8, half of the
        // full 64. A change to this rule would leave pictures already on disk under names that are
        // no longer looked up.
        const auto expectedHash = platform::sha256Hex (address.toRawUTF8(), address.getNumBytesAsUTF8()).substring (0, 32);
        EXPECT_EQ (name, expectedHash + "." + c.extension);
    }

    // The query is part of the hashed text: two sizes of one picture are two files.
    EXPECT_NE (ArtworkCache::fileFor ("https://cdn.example/c.jpg?w=800").getFileName(),
               ArtworkCache::fileFor ("https://cdn.example/c.jpg?w=400").getFileName());
}

TEST_F (ArtworkFixture, FailureTableWithCodesRetryTimesAndRecordsKeptAcrossCacheObjects)
{
    service.handle ("GET", "/p/404.jpg", [] (const auto&) { return Reply::text ("gone", 404); });
    service.handle ("GET", "/p/503.jpg", [] (const auto&) { return Reply::text ("busy", 503); });
    service.handle ("GET", "/p/page.jpg", [] (const auto&) { return Reply::text ("<html><body>sign in</body></html>", 200, "text/html"); });

    // `path` is what the service's request log is asked for, without the query. It stays empty for
    // the refused address, whose requests never reach this service.
    struct Case { juce::String address; juce::int32 code; juce::int64 delay; juce::String logTail; juce::String path; };
    const auto refused = refusedAddress() + "/p/none.jpg";
    // A 404 and a page that is no picture block for the long time, because asking again soon is
    // unlikely to help. A 503 and a refused connection block for the short time.
    const std::vector<Case> cases = {
        { url ("/p/404.jpg?sig=secret"), ArtworkCache::clientError, ArtworkCache::longRetryMs, "FAILED http=404", "/p/404.jpg" },
        { url ("/p/503.jpg"), ArtworkCache::serverError, ArtworkCache::shortRetryMs, "FAILED http=503", "/p/503.jpg" },
        { url ("/p/page.jpg"), ArtworkCache::notAPicture, ArtworkCache::longRetryMs, "FAILED http=200 (not a picture)", "/p/page.jpg" },
        { refused, ArtworkCache::otherFailure, ArtworkCache::shortRetryMs, "FAILED http=0", {} },
    };

    // The retry times below are compared exactly with this one reading, so the clock must stand
    // still during the four fetches.
    const auto start = clock.currentTimeMillis();

    {
        auto cache = makeCache();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.address);
            // Read before getImage, so a notification from this fetch cannot be missed and one
            // from an earlier case cannot be taken for it.
            const int before = changes;
            EXPECT_TRUE (cache->getImage (c.address).isNull());
            ASSERT_TRUE (pumpUntil ([&] { return changes > before; }));

            const auto& records = cache->failureRecords();
            ASSERT_EQ (records.count (c.address), 1u);
            EXPECT_EQ (records.at (c.address).failure, c.code);
            EXPECT_EQ (records.at (c.address).retryAtMs, start + c.delay);
            // The log must hold the address in its redacted form. The first case carries
            // `sig=secret` so that a leak would show.
            EXPECT_TRUE (log.contains ("[Artwork] " + redactQuery (c.address) + " -> " + c.logTail));

            // Blocked: asked again, nothing is sent.
            EXPECT_TRUE (cache->getImage (c.address).isNull());
        }

        // Gives late log lines and wrongly sent requests time to arrive before their absence is
        // checked.
        pumpBriefly();
        EXPECT_FALSE (log.anyContaining ("secret"));
    }

    for (const auto& c : cases)
    {
        if (c.path.isNotEmpty())
        {
            EXPECT_EQ (requestsTo (c.path), 1u) << c.path;
        }
    }

    const auto folder = ArtworkCache::imagesFolder();
    EXPECT_TRUE (folder.getChildFile ("failures.json").existsAsFile());
    // A leftover temporary would start with a dot and carry the final name, which is what this
    // pattern looks for.
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".failures.json*").isEmpty()) << "no temporary is left";
    EXPECT_GT (folder.getChildFile ("failures.json").loadFileAsString().indexOf ("\n"), 0) << "multi-line layout";

    // A new cache object reads the same records and still blocks.
    auto again = makeCache();
    // Nothing is in memory yet, so the records can only have come from failures.json. The clock
    // has not moved, so all four still block.
    ASSERT_EQ (again->failureRecords().size(), cases.size());

    for (const auto& c : cases)
    {
        EXPECT_EQ (again->failureRecords().at (c.address).failure, c.code);
        EXPECT_TRUE (again->getImage (c.address).isNull());
    }

    pumpBriefly();
    EXPECT_EQ (requestsTo ("/p/503.jpg"), 1u);

    // After 5 minutes the short blocks end and those addresses are asked again; the long ones wait.
    clock.advance ((juce::uint32) ArtworkCache::shortRetryMs + 1);
    const int before = changes;
    // Both calls return a null image, but for different reasons: the 503 address is being fetched
    // again, the 404 address is still blocked. The request counts below tell them apart.
    EXPECT_TRUE (again->getImage (url ("/p/503.jpg")).isNull());
    EXPECT_TRUE (again->getImage (url ("/p/404.jpg?sig=secret")).isNull());
    ASSERT_TRUE (pumpUntil ([&] { return changes > before; }));
    EXPECT_EQ (requestsTo ("/p/503.jpg"), 2u);
    EXPECT_EQ (requestsTo ("/p/404.jpg"), 1u);
}

TEST_F (ArtworkFixture, PictureIsFetchedOnceStoredOnDiskAndReadBackByANewCache)
{
    service.hostBytes ("/p/cover.png", pngBytes (320, 180));
    const auto address = url ("/p/cover.png");

    {
        auto cache = makeCache();
        EXPECT_TRUE (cache->getImage (address).isNull());
        // The first fetch is still under way, as the message loop has not run since.
        EXPECT_TRUE (cache->getImage (address).isNull()) << "a second paint starts no second fetch";
        ASSERT_TRUE (pumpUntil ([&] { return changes > 0; }));

        const auto image = cache->getImage (address);
        ASSERT_TRUE (image.isValid());
        // The width shows that the fetched picture was decoded, not replaced by a placeholder.
        EXPECT_EQ (image.getWidth(), 320);
        EXPECT_TRUE (cache->getBackdrop (address).isNull()) << "16:9 needs no backdrop";
        EXPECT_TRUE (ArtworkCache::fileFor (address).existsAsFile());
        const auto cached = ArtworkCache::fileFor (address);
        EXPECT_TRUE (cached.getParentDirectory().findChildFiles (juce::File::findFiles, false, "." + cached.getFileName() + "*").isEmpty())
            << "no temporary is left";
        EXPECT_EQ (log.countStartingWith ("[Artwork] " + address + " -> cached "), 1);
    }

    EXPECT_EQ (requestsTo ("/p/cover.png"), 1u);

    // This cache has an empty memory, so a picture on the very first call, with no pumping, must
    // come from the file.
    auto again = makeCache();
    EXPECT_TRUE (again->getImage (address).isValid()) << "read from disk at once";
    EXPECT_EQ (requestsTo ("/p/cover.png"), 1u);

    // A damaged file is deleted and fetched again.
    auto other = makeCache();
    ArtworkCache::fileFor (address).replaceWithText ("damaged");
    EXPECT_TRUE (other->getImage (address).isNull());
    // The request reaches the service before the result reaches the cache, so both conditions are
    // needed. `changes` stood at 1 after the first fetch, and the disk read by `again` added
    // nothing.
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/p/cover.png") == 2u && changes > 1; }));
    EXPECT_TRUE (other->getImage (address).isValid());
}

TEST_F (ArtworkFixture, RecordsOlderThanTwelveHoursAreDroppedOnLoad)
{
    const auto now = clock.currentTimeMillis();
    const auto hour = (juce::int64) 3600000;
    service.hostBytes ("/p/old.png", pngBytes (16, 9));
    service.hostBytes ("/p/recent.png", pngBytes (16, 9));
    service.hostBytes ("/p/later.png", pngBytes (16, 9));

    const auto old = url ("/p/old.png"), recent = url ("/p/recent.png"), later = url ("/p/later.png");
    auto* object = new juce::DynamicObject();
    // The layout that the cache reads from failures.json: one object per address, with the retry
    // time in milliseconds and the failure code.
    const auto record = [] (juce::int64 at, int code) { auto* o = new juce::DynamicObject(); o->setProperty ("retryAtMs", at); o->setProperty ("failure", code); return juce::var (o); };
    // The three times cover the three outcomes. 13 hours back is past the twelve-hour limit and is
    // dropped, 1 hour back is kept but no longer blocks, and 1 hour ahead is kept and still
    // blocks.
    object->setProperty (old, record (now - 13 * hour, 0));
    object->setProperty (recent, record (now - 1 * hour, 1));
    object->setProperty (later, record (now + 1 * hour, 3));
    ArtworkCache::imagesFolder().createDirectory();
    // Written before the cache is made, so that the cache starts from these records.
    ArtworkCache::imagesFolder().getChildFile ("failures.json").replaceWithText (juce::JSON::toString (juce::var (object)));

    auto cache = makeCache();
    const auto& records = cache->failureRecords();
    EXPECT_EQ (records.count (old), 0u);
    ASSERT_EQ (records.count (recent), 1u);
    EXPECT_EQ (records.at (recent).failure, 1);
    EXPECT_EQ (records.count (later), 1u);

    cache->getImage (recent);
    // Still blocked, so the change awaited next can only come from `recent`.
    cache->getImage (later);
    ASSERT_TRUE (pumpUntil ([&] { return changes > 0; }));
    EXPECT_TRUE (cache->getImage (recent).isValid()) << "a kept record whose time has passed no longer blocks";
    EXPECT_EQ (cache->failureRecords().count (recent), 0u) << "success removes the record";
    EXPECT_EQ (requestsTo ("/p/later.png"), 0u);

    // A damaged file gives no records.
    ArtworkCache::imagesFolder().getChildFile ("failures.json").replaceWithText ("{ not json");
    auto fresh = makeCache();
    EXPECT_TRUE (fresh->failureRecords().empty());
}

TEST_F (ArtworkFixture, FindFirstPrefersAnEarlierPictureOnceItArrivesAndStartsOneFetch)
{
    // `a` is known to the service but not on disk, while `b` is planted on disk and unknown to the
    // service. Any picture for `b` must therefore come from the file.
    service.handle ("GET", "/p/a.png", [] (const auto&) { auto r = Reply::text ("", 200, "image/png"); r.body = pngBytes (64, 36); return r; });
    service.hostBytes ("/p/c.png", pngBytes (64, 36));
    const auto a = url ("/p/a.png"), b = url ("/p/b.png"), c = url ("/p/c.png");
    writeDisk (b, pngBytes (32, 18));

    auto cache = makeCache();
    // `a` is missing, so its fetch starts, and `b` is returned meanwhile. State 1 means a picture
    // was found, 0 that one is pending and 2 that none can be expected.
    auto first = cache->findFirst ({ a, b });
    EXPECT_EQ (first.state, 1);
    EXPECT_EQ (first.url, b);
    EXPECT_EQ (first.image.getWidth(), 32);
    ASSERT_TRUE (pumpUntil ([&] { return changes > 0; }));
    EXPECT_EQ (requestsTo ("/p/a.png"), 1u);
    EXPECT_EQ (requestsTo ("/p/b.png"), 0u);

    // The same list now gives `a`, because order in the list decides and not which picture was
    // there first.
    const auto second = cache->findFirst ({ a, b });
    EXPECT_EQ (second.state, 1);
    EXPECT_EQ (second.url, a);

    // Nothing available: pending, and only the earliest address is fetched.
    auto fresh = makeCache();
    const auto unknownFirst = url ("/p/x.png");
    const auto pending = fresh->findFirst ({ unknownFirst, c });
    EXPECT_EQ (pending.state, 0);
    // Waits for the failure of `x`, which brings the count from 1 to 2. The fetch of `c` below
    // then brings it to 3.
    pumpUntil ([&] { return changes > 1; });
    EXPECT_EQ (requestsTo ("/p/c.png"), 0u);

    // x answered nothing usable and is blocked now: it is skipped and c is fetched.
    EXPECT_EQ (fresh->findFirst ({ unknownFirst, c }).state, 0);
    ASSERT_TRUE (pumpUntil ([&] { return changes > 2; }));
    EXPECT_EQ (fresh->findFirst ({ unknownFirst, c }).url, c);

    EXPECT_EQ (fresh->findFirst ({ unknownFirst }).state, 2) << "blocked";
    // With no address to try there is nothing to wait for, so the answer is 2 and not pending. The
    // same holds for an empty address and a file address.
    EXPECT_EQ (fresh->findFirst ({}).state, 2);
    EXPECT_EQ (fresh->findFirst ({ "", "file:///etc/passwd" }).state, 2);
}

TEST_F (ArtworkFixture, BackdropsForPicturesFarFromSixteenByNine)
{
    struct Case { int width, height; bool backdrop; };
    // The ratio decides. 1920 x 1080 and 1280 x 720 are both 1.78, while 1920 x 1150 is 1.67,
    // about 6 % off, and already gets a backdrop. 600 x 600 is 1.0 and 900 x 300 is 3.0.
    const Case cases[] = { { 600, 600, true }, { 1920, 1080, false }, { 1920, 1150, true }, { 1280, 720, false }, { 900, 300, true } };

    auto cache = makeCache();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        const auto address = url ("/shape/" + juce::String (c.width) + "x" + juce::String (c.height) + ".png");
        writeDisk (address, pngBytes (c.width, c.height));

        // The file is already on disk at this point, so a null result shows that getBackdrop uses
        // only what getImage has loaded.
        EXPECT_TRUE (cache->getBackdrop (address).isNull()) << "never loads";
        ASSERT_TRUE (cache->getImage (address).isValid());
        const auto backdrop = cache->getBackdrop (address);
        EXPECT_EQ (backdrop.isValid(), c.backdrop);

        if (c.backdrop)
        {
            EXPECT_EQ (backdrop.getWidth(), 64);
            EXPECT_EQ (backdrop.getHeight(), 36);
            // The orange picture under 40 % black.
            const auto pixel = backdrop.getPixelAt (32, 18);
            // Orange has red 255 and blue 0, so 40 % black leaves 153 and 0. The tolerance of 3
            // allows for rounding in scaling and blending.
            EXPECT_NEAR (pixel.getRed(), 0xff * 0.6, 3);
            EXPECT_NEAR (pixel.getBlue(), 0, 3);
        }
    }

    // A null image counts as near 16:9, so it asks for no backdrop.
    EXPECT_TRUE (isNearSixteenByNine ({}));
    EXPECT_EQ (requestsTo ("/shape/600x600.png"), 0u);
}

TEST_F (ArtworkFixture, ClearAllCountsFilesAndForgetsBlocks)
{
    for (int i = 0; i < 10; ++i)
        writeDisk (url ("/p/" + juce::String (i) + ".png"), pngBytes (8, 8));

    service.handle ("GET", "/p/missing.png", [] (const auto&) { return Reply::text ("no", 404); });
    auto cache = makeCache();
    cache->getImage (url ("/p/missing.png"));
    ASSERT_TRUE (pumpUntil ([&] { return changes > 0; }));
    // Ten planted pictures and the failures.json that the 404 has just caused.
    ASSERT_EQ (ArtworkCache::imagesFolder().getNumberOfChildFiles (juce::File::findFiles), 11);
    EXPECT_GT (ArtworkCache::diskUsage(), 0);

    EXPECT_EQ (cache->clearAll(), 11);
    EXPECT_TRUE (log.contains ("[Artwork] cache cleared - 11 file(s)"));
    EXPECT_EQ (ArtworkCache::diskUsage(), 0);

    // The clock has not moved since the 404, so a second request can only mean that the block
    // itself is gone.
    cache->getImage (url ("/p/missing.png"));
    ASSERT_TRUE (pumpUntil ([&] { return changes > 1; }));
    EXPECT_EQ (requestsTo ("/p/missing.png"), 2u) << "the block was forgotten";

    auto empty = makeCache();
    // The repeated 404 has written the file again.
    EXPECT_EQ (empty->clearAll(), 1) << "only failures.json is left";
}

TEST_F (ArtworkFixture, ClearAllWhileAFetchRunsStartsNoSecondFetchOfTheSameAddress)
{
    // The delay of 300 ms keeps the fetch running across the clearAll call below.
    auto slowReply = [] (const auto&) { auto r = Reply::text ("", 200, "image/png"); r.body = pngBytes (16, 9); r.delayMs = 300; return r; };
    service.handle ("GET", "/p/slow.png", slowReply);
    const auto address = url ("/p/slow.png");

    auto cache = makeCache();
    cache->getImage (address);
    // Clearing must leave the mark of a running fetch in place. Without it the next getImage would
    // take the address as new and send a second request.
    cache->clearAll();
    EXPECT_TRUE (cache->getImage (address).isNull());
    ASSERT_TRUE (pumpUntil ([&] { return changes > 0; }));
    EXPECT_TRUE (cache->getImage (address).isValid()) << "the running job's result is stored";
    EXPECT_EQ (requestsTo ("/p/slow.png"), 1u);
}

TEST_F (ArtworkFixture, BadPicturesNeverCrashOrStayFetching)
{
    // A PNG header that claims 100000 x 100000 pixels, followed by junk.
    auto huge = pngBytes (4, 4);
    const juce::uint8 side[] = { 0x00, 0x01, 0x86, 0xa0 };
    std::memcpy (huge.data() + 16, side, 4);
    std::memcpy (huge.data() + 20, side, 4);

    const auto picture = pngBytes (40, 30);

    struct Decode { const char* name; std::string bytes; };
    // decodePicture is called directly here, without a network or a file, and must return a null
    // image for each of these inputs.
    const Decode decodes[] = {
        { "empty", {} },
        { "text", "hello, not a picture" },
        { "header claiming a huge size", huge },
        { "PNG cut after its header", picture.substr (0, 40) },
        { "JPEG marker only", std::string ("\xff\xd8\xff", 3) },
    };

    for (const auto& d : decodes)
        EXPECT_TRUE (ArtworkCache::decodePicture (d.bytes.data(), d.bytes.size()).isNull()) << d.name;

    EXPECT_TRUE (ArtworkCache::decodePicture (picture.data(), picture.size()).isValid());

    service.hostBytes ("/bad/huge.png", huge);
    // 100000 bytes beyond the limit for a picture, and expected to be recorded as no picture.
    service.hostBytes ("/bad/big.png", std::string ((size_t) ArtworkCache::maxPictureBytes + 100000, 'x'));
    devservice::FileOptions shortBody;
    shortBody.fault = devservice::FileFault::shortBody;
    // The bytes are those of a good picture, but the transfer breaks off. That is recorded as a
    // failed transfer and not as a bad picture.
    service.hostBytes ("/bad/half.png", picture, shortBody);

    struct Fetch { const char* path; juce::int32 code; };
    const Fetch fetches[] = {
        { "/bad/huge.png", ArtworkCache::notAPicture },
        { "/bad/big.png", ArtworkCache::notAPicture },
        { "/bad/half.png", ArtworkCache::otherFailure },
    };

    auto cache = makeCache();

    for (const auto& f : fetches)
    {
        SCOPED_TRACE (f.path);
        const int before = changes;
        cache->getImage (url (f.path));
        ASSERT_TRUE (pumpUntil ([&] { return changes > before; }));
        EXPECT_EQ (cache->failureRecords().at (url (f.path)).failure, f.code);
        // A rejected answer must leave no file, or a later cache would find it on disk.
        EXPECT_FALSE (ArtworkCache::fileFor (url (f.path)).exists());
    }
}

TEST_F (ArtworkFixture, DestroyingTheCacheDuringAStalledFetchReturnsAndDropsTheResult)
{
    devservice::FileOptions silent;
    silent.fault = devservice::FileFault::slowBody;
    silent.bytesPerSecond = 0;
    service.hostBytes ("/p/stalled.png", pngBytes (16, 9), silent);

    auto cache = makeCache();
    cache->getImage (url ("/p/stalled.png"));
    // Waits until the service has the request, so the cache is destroyed in the middle of a
    // transfer and not before it begins.
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/p/stalled.png") == 1u; }));

    // Real time is measured here, because the manual clock would not show how long the destructor
    // blocks.
    const auto started = juce::Time::getMillisecondCounter();
    cache.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "the job is interrupted";

    // Runs the message loop so that a result posted during destruction would be delivered. The
    // fixture is still alive, so a wrong callback would show in `changes`.
    pumpBriefly (200);
    EXPECT_EQ (changes, 0) << "a result posted after the cache died is dropped";
}

} // namespace
} // namespace brisel::orvolite
