/*
 * Runs the range reader and the preview fetcher against a local server that sends its headers and
 * then falls silent. Each test hosts its content first, shortens the default stall timeout for its
 * own scope, and only then starts the request. The first test reads the result directly. The
 * second waits for a callback, and checks that the fetcher moves on from the silent preview
 * address to the pack archive.
 */
#include "platform/http/HttpClient.h"
#include "samples/RangeGet.h"
#include "samples/SampleFetcher.h"
#include "tests/samples/FetchTestSupport.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;
using brisel::orvolite::testing::pumpUntil;
using devservice::FileFault;
using devservice::FileOptions;
using devservice::LoggedRequest;
using devservice::Reply;

namespace
{
    const std::string beat = "RIFF-beat-bytes-" + std::string (3000, 'b');

    FileOptions headersThenSilence()
    {
        // The slow body fault at a rate of zero lets the headers out and holds back the whole
        // body, so the client gets a status but no bytes.
        FileOptions options;
        options.fault = FileFault::slowBody;
        options.bytesPerSecond = 0;
        return options;
    }
} // namespace

TEST (StalledRangeRead, EndsWithTheShortBodyText)
{
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    service.hostBytes ("/storage/stalled.zip", std::string (5000, 'z'), headersThenSilence());

    platform::http::ScopedStallTimeoutDefault shorter (300);

    const auto result = readRange (service.baseUrl() + "/storage/stalled.zip", 1000, 200, {});
    // The stall comes after the headers, so the result keeps status 206 although the read failed,
    // and the error counts the bytes: 200 asked for, 0 received.
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (206, result.status);
    EXPECT_EQ (juce::String ("200 bayt istendi, 0 bayt geldi"), result.error);
    EXPECT_EQ (0u, result.data.getSize());

    // The next read of the same thread is not held up by the stalled one.
    service.hostBytes ("/storage/good.zip", std::string (5000, 'g'));
    const auto next = readRange (service.baseUrl() + "/storage/good.zip", 0, 10, {});
    EXPECT_TRUE (next.ok) << next.error;
}

TEST (StalledPreview, TheReadyMadePreviewGivesUpAndTheArchiveAnswers)
{
    TemporaryFolders folders;
    brisel::orvolite::testing::LogCapture log;
    PackStorage storage;
    ASSERT_TRUE (storage.started);
    const auto pack = uniquePackId ("Stall");
    storage.hostPack (pack, { { "Loops/Beat 01.wav", beat } });

    auto silent = Reply::text (std::string (2000, 'm'), 200, "audio/mpeg");
    silent.pace = devservice::BodyPace::silentAfterHeaders;
    storage.service.handle ("GET", "/render/stalled.mp3", [silent] (const LoggedRequest&) { return silent; });

    platform::http::ScopedStallTimeoutDefault shorter (300);
    SampleFetcher fetcher;
    fetcher.setArchiveAccess ([&] (const juce::String&) { return RemoteArchive::Access { storage.endpoints[pack], "token" }; });

    // The callback writes to these locals by reference, so they have to stay in scope until it has
    // run; the pump below waits for that.
    bool arrived = false;
    juce::File file;
    juce::String error;
    fetcher.requestPreview (rowOf (pack, "Loops/Beat 01.wav", storage.service.baseUrl() + "/render/stalled.mp3"),
                            [&] (const juce::File& f, const juce::String& e) { arrived = true; file = f; error = e; });

    ASSERT_TRUE (pumpUntil ([&] { return arrived; }));
    EXPECT_EQ (juce::String(), error);
    // The silent reply would have carried 'm' bytes, so a match with the hosted beat proves that
    // the file came out of the archive.
    EXPECT_EQ (beat, fileBytes (file));
    EXPECT_EQ (1, log.count ("[Listen] yayinlanan onizleme kullanilamadi (bilinmiyor), "));
    EXPECT_EQ (1, log.count (": door=archive-wire "));
    EXPECT_EQ (0, SampleFetcher::previewFolder().findChildFiles (juce::File::findFiles, false, ".*.part").size());
}
