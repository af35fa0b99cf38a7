/*
 * Checks that a download which stalls or ends early leaves the cached scene picture as it was. One
 * good refresh first fills the folder; then each case changes how the service answers the same
 * address, and a new cache asks again. The files found after the first refresh are the reference
 * for the later comparisons, so that refresh has to succeed before the cases mean anything.
 */
#include "model/SceneCache.h"
#include "platform/http/HttpClient.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;
using face::SceneCache;

namespace
{

// The result is the same on each call, and it has to be longer than the 1000 bytes that the second
// case cuts from it.
std::string bigJpeg()
{
    juce::Image image (juce::Image::RGB, 640, 480, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, 640, 480, false));
    g.fillAll();
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

juce::Array<CatalogProduct> braxoAt (const juce::String& address)
{
    CatalogProduct product;
    product.id = "braxo";
    product.sceneURL = address;
    return { product };
}

void refreshAndWait (SceneCache& cache, const juce::String& address)
{
    cache.setSources (braxoAt (address));
    ASSERT_TRUE (support::pumpUntil ([&] { return cache.pendingJobs() == 0; }));
}

} // namespace

// A refresh whose server stalls or breaks off keeps the cached picture and sidecar, and a cut
// picture is never decoded into their place.
TEST (SceneCacheStall, AnAnswerThatStopsHalfWayIsNotFetched)
{
    support::ScopedDataFolders folders;
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    support::LogCapture log;
    // Shortens the default stall timeout for this test, so the silent answer is given up soon. It
    // has to be in place before the requests are made.
    platform::http::ScopedStallTimeoutDefault shorter (300);

    const auto first = bigJpeg();
    service.hostBytes ("/scenes/braxo.jpg", first);

    {
        SceneCache cache;
        refreshAndWait (cache, service.baseUrl() + "/scenes/braxo.jpg");
    }

    // The first cache is already gone and cannot name its folder, so the file is searched for
    // below the data root.
    const auto stored = folders.root.findChildFiles (juce::File::findFiles, true, "scene_braxo.jpg");
    ASSERT_EQ (1, stored.size());
    const auto sidecar = stored[0].getSiblingFile ("scene_braxo.json").loadFileAsString();
    ASSERT_TRUE (sidecar.isNotEmpty());

    auto silent = devservice::Reply::text (std::string (4000, 'x'), 200, "image/jpeg");
    silent.pace = devservice::BodyPace::silentAfterHeaders;

    devservice::FileOptions cut;
    cut.fault = devservice::FileFault::shortBody;
    cut.contentType = "image/jpeg";

    struct Case { const char* what; std::function<void()> arrange; };
    const Case cases[] {
        { "headers, then silence", [&] { service.handle ("GET", "/scenes/braxo.jpg", [silent] (const devservice::LoggedRequest&) { return silent; }); } },
        { "half of a new picture, then the connection closes", [&]
          {
              // The handler set by the first case is removed so that the hosted bytes answer this
              // path again; the order of the cases matters.
              service.removeHandler ("GET", "/scenes/braxo.jpg");
              // The body starts like a real JPEG and has an image type, so neither gives the
              // broken transfer away.
              service.hostBytes ("/scenes/braxo.jpg", bigJpeg().substr (0, 1000) + first, cut);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        log.clear();

        SceneCache cache;   // a new run asks again
        refreshAndWait (cache, service.baseUrl() + "/scenes/braxo.jpg");

        // Status 200 had arrived before the body failed, so the log shows it together with "not
        // fetched": the status alone does not make a download good.
        EXPECT_EQ (1, log.count ("[Scene] braxo braxo.jpg HTTP 200 - not fetched")) << log.lines().joinIntoString ("\n");
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (stored[0].loadFileAsData (onDisk));
        EXPECT_EQ (first, std::string (static_cast<const char*> (onDisk.getData()), onDisk.getSize()));
        EXPECT_EQ (sidecar, stored[0].getSiblingFile ("scene_braxo.json").loadFileAsString());
        EXPECT_FALSE (stored[0].getSiblingFile ("scene_braxo.jpg.part").exists());
    }
}
