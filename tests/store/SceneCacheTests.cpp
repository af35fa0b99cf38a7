/*
 * Tests a scene cache against a test HTTP service, from the request through the files on disk to
 * the picture shown. The cache gets product ids with addresses through setSources, which works in
 * the background until pendingJobs is zero, or through refreshScene, which does its work before it
 * returns. A good download ends as scene_<id>.jpg with a JSON sidecar beside it, and the tests
 * compare both files, the "[Scene]" log lines and the requests the service recorded. Replacing the
 * cache object stands for a new program start, since the data folder outlives it.
 */
#include "base/FileDigest.h"
#include "model/SceneCache.h"
#include "platform/Files.h"
#include "platform/image/PictureDecoding.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;
using face::SceneCache;

namespace
{

// JPEG is lossy, so tests compare sizes or the encoded bytes, and colour results only with a
// tolerance. The length is passed to the string explicitly because the encoded data can contain
// zero bytes.
std::string jpegOf (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics (image).fillAll (colour);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

juce::Array<CatalogProduct> productsWith (std::initializer_list<std::pair<const char*, juce::String>> scenes)
{
    juce::Array<CatalogProduct> products;

    for (const auto& [id, address] : scenes)
    {
        CatalogProduct product;
        product.id = id;
        product.sceneURL = address;
        products.add (product);
    }

    return products;
}

juce::String fileText (const juce::File& file) { return file.loadFileAsString(); }

// Members are destroyed in reverse order, so the folders, declared first, outlast the service, the
// log and the cache.
struct SceneCacheTest : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // service that did not start.
        ASSERT_TRUE (service.start());
        cache = std::make_unique<SceneCache>();
    }

    void TearDown() override
    {
        cache.reset();
        // The fault is set through a free function and not held by the fixture, so it is taken out
        // here; otherwise the renames of a later test could still fail.
        platform::setRenameFaultForTesting ({});
    }

    /** Serves the reply at the path and records the conditional headers of every request. */
    void serve (const juce::String& path, devservice::Reply reply)
    {
        // The reply is captured by copy, so the caller's object may go away. Tests call this again
        // for the same path to change the answer between two refreshes.
        service.handle ("GET", path, [reply] (const devservice::LoggedRequest&) { return reply; });
    }

    static devservice::Reply picture (const std::string& bytes, const juce::String& etag = {}, const juce::String& modified = {})
    {
        devservice::Reply reply;
        reply.body = bytes;
        reply.contentType = "image/jpeg";
        // Without these arguments the reply carries neither header, which gives a test a picture
        // that has nothing to build a conditional request from.
        if (etag.isNotEmpty())
            reply.headers.emplace_back ("ETag", etag);
        if (modified.isNotEmpty())
            reply.headers.emplace_back ("Last-Modified", modified);
        return reply;
    }

    void refreshAndWait (SceneCache& target, const juce::Array<CatalogProduct>& products)
    {
        target.setSources (products);
        // A failed ASSERT returns from this helper only, so the calling test carries on with its
        // own checks.
        ASSERT_TRUE (support::pumpUntil ([&] { return target.pendingJobs() == 0; }));
    }

    juce::String url (const juce::String& path) const { return service.baseUrl() + path; }

    // Asks the current cache for its folder, so it needs a live cache object.
    juce::File sceneFile (const juce::String& name) const { return cache->folder().getChildFile (name); }

    support::ScopedDataFolders folders;
    devservice::DevService service;
    support::LogCapture log;
    std::unique_ptr<SceneCache> cache;
};

TEST_F (SceneCacheTest, BuiltInPicturesAnswerInAnyCase)
{
    const auto braxo = cache->picture ("BRAXO");
    ASSERT_TRUE (braxo.isValid());
    // Compares bounds, not pixels: this tells a picture of the built-in size from a downloaded
    // one, which the tests give other dimensions.
    EXPECT_EQ (braxo.getBounds(), SceneCache::builtInPicture ("braxo").getBounds());

    for (const char* id : { "glima", "toven", "skarde", "ostrel" })
        EXPECT_TRUE (cache->picture (id).isValid()) << id;

    // An id without any picture yields an invalid image and a shade of 0 rather than an error.
    EXPECT_FALSE (cache->picture ("vellum").isValid());
    EXPECT_FLOAT_EQ (cache->shadeFor ("vellum"), 0.0f);

    const auto plan = cache->picture ("PLAN:ALL-ACCESS");
    ASSERT_TRUE (plan.isValid());
    EXPECT_EQ (plan.getPixelAt (0, 0).getAlpha(), 255);   // an opaque ground under the glows
    // The multiplication has to come first: 560 / 1440 alone is 0 in integers, while a width of
    // 720 gives 720 * 560 / 1440 = 280.
    EXPECT_GT (plan.getPixelAt (plan.getWidth() * 560 / 1440, plan.getHeight() * 420 / 1000).getBrightness(), 0.8f);
}

TEST_F (SceneCacheTest, AGoodPictureIsWrittenWithItsSidecarAndAnnounced)
{
    const auto bytes = jpegOf (64, 32, juce::Colours::orange);
    serve ("/scenes/braxo-v2.jpg", picture (bytes, "\"v2\"", "Wed, 01 Jan 2025 10:00:00 GMT"));

    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } listener;
    // Registered before the refresh starts, so the announcement cannot come before there is anyone
    // to hear it.
    cache->changes.addChangeListener (&listener);

    // The id is given as "Braxo", yet the files and the log line below use "braxo": ids are
    // lower-cased before they become names.
    refreshAndWait (*cache, productsWith ({ { "Braxo", url ("/scenes/braxo-v2.jpg") } }));
    // A ChangeBroadcaster normally delivers its message later on the message thread and may merge
    // several into one, so the test waits again after the jobs are done and asks for more than
    // zero calls, not an exact count.
    ASSERT_TRUE (support::pumpUntil ([&] { return listener.count > 0; }));
    cache->changes.removeChangeListener (&listener);

    const auto stored = sceneFile ("scene_braxo.jpg");
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (stored.loadFileAsData (onDisk));
    EXPECT_EQ (std::string (static_cast<const char*> (onDisk.getData()), onDisk.getSize()), bytes);
    // The download goes to a .part file first and is renamed when complete, so none may remain
    // after a success.
    EXPECT_FALSE (sceneFile ("scene_braxo.jpg.part").exists());

    const auto digest = sha256OfFile (stored);
    // The sidecar is compared as exact text: one line of JSON, the quotes of the ETag escaped, and
    // a CRLF at the end. Changing spacing or field order breaks this check.
    EXPECT_EQ (fileText (sceneFile ("scene_braxo.json")),
               "{\"url\": \"" + url ("/scenes/braxo-v2.jpg") + "\", \"etag\": \"\\\"v2\\\"\", "
               "\"lastModified\": \"Wed, 01 Jan 2025 10:00:00 GMT\", \"sha256\": \"" + digest + "\", "
               "\"bytes\": " + juce::String ((int) bytes.size()) + "}\r\n");

    // The log shows the first 16 digits of the digest, the sidecar all of them.
    EXPECT_TRUE (log.contains ("[Scene] braxo braxo-v2.jpg HTTP 200 " + juce::String ((int) bytes.size())
                               + " bytes, sha256 " + digest.substring (0, 16) + " - written"));

    const auto shown = cache->picture ("braxo");
    EXPECT_EQ (shown.getWidth(), 64);
    EXPECT_EQ (shown.getHeight(), 32);

    // The same addresses again in this run: the valid file is not asked for twice.
    refreshAndWait (*cache, productsWith ({ { "braxo", url ("/scenes/braxo-v2.jpg") } }));
    // Still a single request, although the id came as "Braxo" the first time and "braxo" the
    // second.
    EXPECT_EQ (service.requestsTo ("/scenes/braxo-v2.jpg").size(), 1u);
}

TEST_F (SceneCacheTest, TheSidecarCarriesOverToTheNextRunAsConditionalHeaders)
{
    const auto bytes = jpegOf (48, 48, juce::Colours::teal);
    serve ("/s/glima.jpg", picture (bytes, "\"g1\"", "Thu, 02 Jan 2025 08:00:00 GMT"));
    refreshAndWait (*cache, productsWith ({ { "glima", url ("/s/glima.jpg") } }));

    // The new cache is built before the old one is destroyed, so both exist for a moment on the
    // same folder. What the new one knows about the picture has to come from disk.
    cache = std::make_unique<SceneCache>();   // the next start
    devservice::Reply notModified;
    notModified.status = 304;
    // A 304 has no body, so it gets no content type either.
    notModified.contentType = {};
    serve ("/s/glima.jpg", notModified);
    log.clear();

    refreshAndWait (*cache, productsWith ({ { "glima", url ("/s/glima.jpg") } }));
    const auto requests = service.requestsTo ("/s/glima.jpg");
    // Both runs are in the list, so index 1 is the request of the second run. The ASSERT guards
    // that index.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].header ("If-None-Match"), "\"g1\"");
    EXPECT_EQ (requests[1].header ("If-Modified-Since"), "Thu, 02 Jan 2025 08:00:00 GMT");
    EXPECT_EQ (support::asVector (log.linesStartingWith ("[Scene]")),
               std::vector<juce::String> { "[Scene] glima glima.jpg HTTP 304 not modified" });
    // The 304 brought no bytes, so a width of 48 shows that the stored file is used.
    EXPECT_EQ (cache->picture ("glima").getWidth(), 48);

    // A server that ignores the conditions and sends the same bytes: nothing is rewritten.
    cache = std::make_unique<SceneCache>();
    serve ("/s/glima.jpg", picture (bytes, "\"other\""));
    const auto sidecarBefore = fileText (sceneFile ("scene_glima.json"));
    log.clear();

    refreshAndWait (*cache, productsWith ({ { "glima", url ("/s/glima.jpg") } }));
    EXPECT_EQ (support::asVector (log.linesStartingWith ("[Scene]")),
               std::vector<juce::String> { "[Scene] glima glima.jpg HTTP 200 " + juce::String ((int) bytes.size())
                                           + " bytes, sha256 " + sha256OfFile (sceneFile ("scene_glima.jpg")).substring (0, 16)
                                           + " - unchanged" });
    // The reply offered the ETag "other", but the sidecar keeps "g1": with an unchanged body
    // neither the picture nor its record is written again.
    EXPECT_EQ (fileText (sceneFile ("scene_glima.json")), sidecarBefore);
    EXPECT_FALSE (sceneFile ("scene_glima.jpg.part").exists());
}

TEST_F (SceneCacheTest, AnswersThatAreNotPicturesKeepWhatWasThere)
{
    const auto bytes = jpegOf (40, 20, juce::Colours::red);
    serve ("/a/toven.jpg", picture (bytes));
    refreshAndWait (*cache, productsWith ({ { "toven", url ("/a/toven.jpg") } }));
    const auto sidecar = fileText (sceneFile ("scene_toven.json"));

    const std::string page = "<!doctype html><html><body>Sign in</body></html>";
    // 13 * 1024 * 1024 is 13631488 bytes, while the log line below expects 12582912, which is 12 *
    // 1024 * 1024. Reading stops at that limit, and the truncated body is then refused as a
    // picture.
    const std::string huge (13 * 1024 * 1024, 'x');
    const juce::String refused = support::refusedAddress();

    // The ending is the part of the log line after the file name. In the last case the reply is
    // left empty because the refused address never reaches the service; the failed connection is
    // logged as status 0.
    struct Case { devservice::Reply reply; juce::String address; juce::String ending; };
    const Case cases[] = {
        { devservice::Reply::text (page, 200, "text/html"), url ("/a/toven.jpg"),
          " HTTP 200 " + juce::String ((int) page.size()) + " bytes - not a picture this platform can decode, kept what was here" },
        { devservice::Reply::text (juce::String (huge), 200, "image/jpeg"), url ("/a/toven.jpg"),
          " HTTP 200 12582912 bytes - not a picture this platform can decode, kept what was here" },
        { devservice::Reply::text ("gone", 404), url ("/a/toven.jpg"), " HTTP 404 - not fetched" },
        { {}, refused + "/a/toven.jpg", " HTTP 0 - not fetched" },
    };

    for (const auto& c : cases)
    {
        cache = std::make_unique<SceneCache>();   // a fresh run, so the valid file is asked for again
        serve ("/a/toven.jpg", c.reply);
        log.clear();

        // The unreachable case uses another address: its sidecar no longer matches, so ask plainly.
        cache->refreshScene ("toven", c.address);
        // No waiting is needed, because refreshScene has logged its result by the time it returns.
        // Comparing the whole list also proves that there is exactly one line.
        EXPECT_EQ (support::asVector (log.linesStartingWith ("[Scene]")),
                   std::vector<juce::String> { "[Scene] toven toven.jpg" + c.ending });
        EXPECT_EQ (fileText (sceneFile ("scene_toven.json")), sidecar) << c.ending;
        EXPECT_EQ (sceneFile ("scene_toven.jpg").getSize(), (juce::int64) bytes.size()) << c.ending;
    }
}

TEST_F (SceneCacheTest, LogLinesDoNotCarryTheAddressQuery)
{
    serve ("/q/skarde.jpg", devservice::Reply::text ("no", 403));
    // The handler is registered under the bare path, and the 403 in the log shows that the request
    // with a query still reached it. In the log the query is replaced as a whole, its parameter
    // names included.
    cache->refreshScene ("skarde", url ("/q/skarde.jpg?sig=secret123"));
    EXPECT_EQ (support::asVector (log.linesStartingWith ("[Scene]")),
               std::vector<juce::String> { "[Scene] skarde skarde.jpg?<redacted> HTTP 403 - not fetched" });
}

TEST_F (SceneCacheTest, ANewAddressDropsTheCachedPictureAtOnce)
{
    serve ("/v1/ostrel.jpg", picture (jpegOf (30, 30, juce::Colours::green)));
    refreshAndWait (*cache, productsWith ({ { "ostrel", url ("/v1/ostrel.jpg") } }));
    ASSERT_EQ (cache->picture ("ostrel").getWidth(), 30);

    auto slow = picture (jpegOf (50, 50, juce::Colours::blue));
    // The delay keeps the job running while the two checks after setSources are made; with an
    // instant answer they could see the new picture already.
    slow.delayMs = 400;
    serve ("/v2/ostrel.jpg", slow);
    cache->setSources (productsWith ({ { "ostrel", url ("/v2/ostrel.jpg") } }));

    // Until the new file is written the built-in picture shows; the message thread never waits.
    EXPECT_EQ (cache->picture ("ostrel").getBounds(), SceneCache::builtInPicture ("ostrel").getBounds());
    EXPECT_GT (cache->pendingJobs(), 0);

    ASSERT_TRUE (support::pumpUntil ([&] { return cache->pendingJobs() == 0; }));
    EXPECT_EQ (cache->picture ("ostrel").getWidth(), 50);
    EXPECT_TRUE (service.requestsTo ("/v2/ostrel.jpg")[0].header ("If-None-Match").isEmpty());
}

TEST_F (SceneCacheTest, ACachedFileThatNoLongerMatchesItsSidecarIsNotUsed)
{
    serve ("/t/braxo.jpg", picture (jpegOf (24, 24, juce::Colours::white), "\"t1\""));
    refreshAndWait (*cache, productsWith ({ { "braxo", url ("/t/braxo.jpg") } }));

    // Each entry breaks one thing: the first changes the length, the second changes content but
    // keeps the length, the third leaves the picture intact and makes its record unreadable. One
    // check on the file could not catch all three.
    const std::pair<const char*, std::function<void (const juce::File&)>> damages[] = {
        { "size", [] (const juce::File& f) { f.appendText ("x"); } },
        { "digest", [] (const juce::File& f) {
              juce::MemoryBlock block;
              f.loadFileAsData (block);
              // XOR with a non-zero value is certain to change the byte, whatever it was.
              static_cast<char*> (block.getData())[block.getSize() / 2] ^= 0x55;
              f.replaceWithData (block.getData(), block.getSize()); } },
        { "sidecar", [this] (const juce::File&) { sceneFile ("scene_braxo.json").replaceWithText ("{ broken"); } },
    };

    auto slow = picture (jpegOf (24, 24, juce::Colours::white), "\"t1\"");
    slow.delayMs = 300;   // the picture is asked for while the new download runs

    for (const auto& [what, damage] : damages)
    {
        serve ("/t/braxo.jpg", picture (jpegOf (24, 24, juce::Colours::white), "\"t1\""));
        refreshAndWait (*cache, productsWith ({ { "braxo", url ("/t/braxo.jpg") } }));   // restores a good file
        serve ("/t/braxo.jpg", slow);
        // A new cache is needed in each pass, since within one run a file already found valid is
        // not asked for again.
        cache = std::make_unique<SceneCache>();
        damage (sceneFile ("scene_braxo.jpg"));

        cache->setSources (productsWith ({ { "braxo", url ("/t/braxo.jpg") } }));
        EXPECT_EQ (cache->picture ("braxo").getBounds(), SceneCache::builtInPicture ("braxo").getBounds()) << what;
        ASSERT_TRUE (support::pumpUntil ([&] { return cache->pendingJobs() == 0; }));

        const auto requests = service.requestsTo ("/t/braxo.jpg");
        // Sending the old ETag here could bring a 304, which would leave the damaged file without
        // a replacement. The request therefore has to be unconditional.
        EXPECT_TRUE (requests.back().header ("If-None-Match").isEmpty()) << what;
        EXPECT_TRUE (log.anyContaining ("- written")) << what;
        EXPECT_EQ (cache->picture ("braxo").getWidth(), 24) << what;
        log.clear();
    }
}

TEST_F (SceneCacheTest, ASecondRefreshOfTheSameProductReturnsAtOnce)
{
    auto slow = picture (jpegOf (20, 20, juce::Colours::grey));
    slow.delayMs = 500;
    serve ("/slow/glima.jpg", slow);

    // refreshScene blocks until the answer is in, so the first call needs a thread of its own.
    std::thread first ([this] { cache->refreshScene ("glima", url ("/slow/glima.jpg")); });
    // Once the service has recorded the request, the first refresh is certainly under way, and the
    // 500 ms delay leaves time for the second call to meet it.
    ASSERT_TRUE (support::pumpUntil ([&] { return ! service.requestsTo ("/slow/glima.jpg").empty(); }));

    cache->refreshScene ("glima", url ("/slow/glima.jpg"));
    EXPECT_EQ (log.countStartingWith ("[Scene]"), 0);   // the second one asked nothing and logged nothing
    first.join();

    EXPECT_EQ (service.requestsTo ("/slow/glima.jpg").size(), 1u);
    EXPECT_EQ (log.countStartingWith ("[Scene]"), 1);
}

TEST_F (SceneCacheTest, DiskFailuresLeaveTheOldFile)
{
    const auto first = jpegOf (16, 16, juce::Colours::yellow);
    serve ("/d/toven.jpg", picture (first));
    refreshAndWait (*cache, productsWith ({ { "toven", url ("/d/toven.jpg") } }));

    serve ("/d/toven.jpg", picture (jpegOf (32, 32, juce::Colours::purple)));
    // The fault hits only renames whose source ends in .part, which is the step that moves a
    // finished download over the old picture. Other renames go through.
    platform::setRenameFaultForTesting ([] (const juce::File& from, const juce::File&) { return from.getFileName().endsWith (".part"); });
    cache = std::make_unique<SceneCache>();
    log.clear();

    refreshAndWait (*cache, productsWith ({ { "toven", url ("/d/toven.jpg") } }));
    EXPECT_TRUE (log.contains ("[Scene] toven toven.jpg could not be moved into place"));
    EXPECT_EQ (sceneFile ("scene_toven.jpg").getSize(), (juce::int64) first.size());
    // The failed move also has to clean up after itself: the .part file is removed and the old
    // picture stays.
    EXPECT_FALSE (sceneFile ("scene_toven.jpg.part").exists());

    // An id that would reach outside the folder gets no file at all.
    cache->refreshScene ("../escape", url ("/d/toven.jpg"));
    EXPECT_FALSE (cache->folder().getSiblingFile ("scene_.jpg").exists());
    // The search does not descend into subfolders, so it counts just the files lying beside the
    // scene folder, where "../" would have led.
    EXPECT_EQ (cache->folder().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 0);
}

TEST_F (SceneCacheTest, ShadeFollowsTheBrightnessOfTheTopLeft)
{
    // The expected shade is 1 - 60 / brightness, not below 0. Brightness 0x20 is 32 and gives 1 -
    // 1.875 = -0.875, so 0; white gives about 0.765; 0x80 is 128 and gives about 0.531.
    const std::tuple<const char*, juce::Colour, float> cases[] = {
        { "dark", juce::Colour (0xff202020), 0.0f },
        { "white", juce::Colours::white, 1.0f - 60.0f / 255.0f },
        { "grey", juce::Colour (0xff808080), 1.0f - 60.0f / 128.0f },
    };

    for (const auto& [id, colour, expected] : cases)
    {
        const juce::String path = "/shade/" + juce::String (id) + ".jpg";
        // With one colour throughout, the result does not depend on the exact area sampled. The
        // tolerance of 0.02 absorbs JPEG rounding.
        serve (path, picture (jpegOf (265, 88, colour)));
        refreshAndWait (*cache, productsWith ({ { id, url (path) } }));
        EXPECT_NEAR (cache->shadeFor (id), expected, 0.02f) << id;
    }
}

TEST_F (SceneCacheTest, BlurredPictureIsDrawnOnlyIntoTheArea)
{
    juce::Image target (juce::Image::ARGB, 200, 100, true);
    {
        // The inner block ends the Graphics object before the pixels are read, so all drawing has
        // reached the image.
        juce::Graphics g (target);
        // "vellum" has no picture, so this call must paint nothing although its area is the whole
        // target. The last call has an area of zero width and must paint nothing either.
        cache->drawBlurred (g, "vellum", { 0, 0, 200, 100 }, { 0, 0, 200, 100 }, { 0, 0, 200, 100 });
        cache->drawBlurred (g, "braxo", { 20, 10, 50, 80 }, { 20, 10, 50, 80 }, { 0, 0, 200, 100 });
        cache->drawBlurred (g, "braxo", { 0, 0, 0, 10 }, { 0, 0, 10, 10 }, { 0, 0, 200, 100 });
    }

    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // The ranges are half-open: 70 - 20 = 50 columns and 90 - 10 = 80 rows, hence the 4000
            // pixels expected inside.
            const bool in = x >= 20 && x < 70 && y >= 10 && y < 90;
            (in ? inside : outside) += target.getPixelAt (x, y).getAlpha() > 0;
        }

    EXPECT_EQ (inside, 50 * 80);
    EXPECT_EQ (outside, 0);
}

} // namespace
