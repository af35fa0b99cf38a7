/*
 * Runs the sample fetcher against a local storage service: downloads go to the pack folder,
 * previews to a cache folder, and peaks jobs to a cache in memory. A test usually passes a
 * callback bound to an Answer and pumps the message loop until it has arrived, then compares file
 * bytes, status, log lines and request counts. The two folders are linked: a preview read from the
 * archive leaves a copy that a later download can take without another read, provided it matches
 * the archive entry. Further tests cover cache names, the size cap of the preview folder and a
 * fetcher destroyed while its jobs run.
 */
#include "samples/PeaksCache.h"
#include "samples/SampleFetcher.h"
#include "tests/samples/FetchTestSupport.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;
using brisel::orvolite::testing::pumpBriefly;
using brisel::orvolite::testing::pumpUntil;
using devservice::LoggedRequest;
using devservice::Reply;

namespace
{
    // The two sounds differ in content and in length, 3016 and 516 bytes, so a byte comparison
    // shows at once when the wrong entry was delivered.
    const std::string beat = "RIFF-beat-bytes-" + std::string (3000, 'b');
    const std::string kick = "RIFF-kick-bytes-" + std::string (500, 'k');

    // The arrived flag is kept apart from the other two, because a default Answer and a callback
    // that has not run yet would otherwise look the same.
    struct Answer
    {
        bool arrived = false;
        juce::File file;
        juce::String error;
    };

    // The callback holds a reference, so the Answer has to outlive the request. Each call
    // overwrites the whole Answer; a test that has to count calls needs a callback of its own.
    SampleFetcher::Callback into (Answer& answer)
    {
        return [&answer] (const juce::File& f, const juce::String& e) { answer = { true, f, e }; };
    }

    struct FetcherFixture : ::testing::Test
    {
        void SetUp() override
        {
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
            // service that did not start.
            ASSERT_TRUE (storage.started);
            pack = uniquePackId ("Pack");
            storage.hostPack (pack, { { "Loops/Beat 01.wav", beat }, { "Kicks/Kick.wav", kick }, { "../evil.wav", kick },
                                      { "a/../../evil2.wav", kick },
                                      { "./Kicks/Kick.wav", kick }, { "~/Kick.wav", kick }, { "Kicks\\Kick.wav", kick } });
            // The id is compared without regard to case, so a lower-cased pack id still finds its
            // endpoint. An id that was not hosted gets an empty Access, which is how the
            // "Stranger" pack below comes to fail.
            fetcher.setArchiveAccess ([this] (const juce::String& id)
            {
                for (const auto& [name, endpoint] : storage.endpoints)
                    if (name.equalsIgnoreCase (id))
                        return RemoteArchive::Access { endpoint, "token" };

                return RemoteArchive::Access {};
            });
        }

        /** Every file under the temporary root whose name is the given one. */
        int filesNamed (const juce::String& name) const
        {
            // Searches the whole temporary tree and not just the pack folder, so a file that
            // landed beside or above its pack is found as well.
            return folders.root.findChildFiles (juce::File::findFiles, true, name).size();
        }

        // The order of these members matters. They are destroyed in reverse, so the fetcher goes
        // first, while the service, the log and the folders that its jobs use still exist.
        TemporaryFolders folders;
        LogCapture log;
        PackStorage storage;
        juce::String pack;
        SampleFetcher fetcher;
    };
} // namespace

TEST_F (FetcherFixture, DownloadLandsInThePackFolderThenAnswersFromIt)
{
    const auto row = rowOf (pack, "Loops/Beat 01.wav");
    Answer answer;
    fetcher.requestDownload (row, into (answer));

    // The fetching mark is set inside requestDownload itself, so it can be read before the message
    // loop has run.
    EXPECT_TRUE (fetcher.isFetching (pack, row.file));
    ASSERT_TRUE (pumpUntil ([&] { return answer.arrived; }));
    EXPECT_EQ (answer.file, libraryFile (pack, row.file));
    EXPECT_EQ (answer.error, "");
    EXPECT_EQ (fileBytes (answer.file), beat);
    EXPECT_EQ (fetcher.fetchStatus (pack, row.file).state, 0);
    EXPECT_EQ (log.count ("[Get] " + pack.toLowerCase() + "/Loops/Beat 01.wav: satir IN LIBRARY (DRAG), tikdan sonra "), 1);
    EXPECT_EQ (log.count (", door=archive-wire"), 1);
    EXPECT_EQ (log.count ("[Get] " + pack.toLowerCase() + " / Beat 01.wav: door=archive-wire, tikdan sonra "), 1);
    EXPECT_EQ (log.count (" bayt telden "), 1);
    // Checks for names that begin with a dot: no temporary file may stay beside the finished one.
    EXPECT_EQ (answer.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);

    // Already there: answered at once, no job, no request.
    const auto reads = storage.storageReads (pack);
    Answer again;
    fetcher.requestDownload (row, into (again));
    EXPECT_TRUE (again.arrived);
    EXPECT_EQ (again.file, answer.file);
    EXPECT_FALSE (fetcher.isFetching (pack, row.file));
    EXPECT_EQ (log.count ("[Get] " + pack.toLowerCase() + " / Beat 01.wav: door=library 0 ms (zaten kutuphanede)"), 1);
    // Gives a job that was started by mistake the time to reach the service; without this pause
    // the unchanged read count would prove little.
    pumpBriefly();
    EXPECT_EQ (storage.storageReads (pack), reads);
}

TEST_F (FetcherFixture, TwoRequestsForOneSoundShareOneJobAndAnswerInOrder)
{
    const auto row = rowOf (pack, "Kicks/Kick.wav");
    std::vector<int> order;
    // Each callback records its number only when its file exists. A failed answer therefore leaves
    // the list short and the wait below fails, instead of passing on the order alone.
    fetcher.requestDownload (row, [&] (const juce::File& f, const juce::String&) { if (f.existsAsFile()) order.push_back (1); });
    fetcher.requestDownload (row, [&] (const juce::File& f, const juce::String&) { if (f.existsAsFile()) order.push_back (2); });

    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 2; }));
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (log.count ("satir IN LIBRARY (DRAG)"), 1);
    // A single request for the archive address shows that the second call joined the running job.
    EXPECT_EQ (storage.service.requestsTo ("/api/downloadPack").size(), 1u);
}

TEST_F (FetcherFixture, FailuresLeaveTheirTextUntilCleared)
{
    // A row without a file is no file of the pack: no status at all.
    Answer storeOnly;
    fetcher.requestDownload (rowOf (pack, {}, "http://127.0.0.1:1/x.mp3"), into (storeOnly));
    EXPECT_TRUE (storeOnly.arrived);
    EXPECT_EQ (storeOnly.error, "This row is a store preview, not a file in the pack.");
    EXPECT_EQ (fetcher.fetchStatus (pack, {}).state, 0);

    // A pack without an address endpoint fails with the remote reader's text.
    const auto stranger = uniquePackId ("Stranger");
    const auto row = rowOf (stranger, "Loops/Beat 01.wav");
    Answer answer;
    // The stranger is not among the storage endpoints, so the access callback hands out an empty
    // endpoint and the job fails.
    fetcher.requestDownload (row, into (answer));
    ASSERT_TRUE (pumpUntil ([&] { return answer.arrived; }));
    EXPECT_EQ (answer.file, juce::File());
    EXPECT_TRUE (answer.error.isNotEmpty());

    // The failure outlives its job: state 2 keeps the text that the callback received until
    // clearFailure sets the state back to 0. Clearing once more, with nothing left to clear,
    // changes nothing.
    const auto status = fetcher.fetchStatus (stranger, row.file);
    EXPECT_EQ (status.state, 2);
    EXPECT_EQ (status.error, answer.error);
    EXPECT_EQ (log.count ("[SampleFetch] " + stranger.toLowerCase() + "/Loops/Beat 01.wav: alinamadi: " + answer.error), 1);

    fetcher.clearFailure (stranger, row.file);
    EXPECT_EQ (fetcher.fetchStatus (stranger, row.file).state, 0);
    fetcher.clearFailure (stranger, row.file);
    EXPECT_EQ (fetcher.fetchStatus (stranger, row.file).state, 0);
}

TEST_F (FetcherFixture, UnsafePathsAreNeverWritten)
{
    // The archive really holds these names, so only the confinement stops them.
    for (auto* path : { "../evil.wav", "a/../../evil2.wav", "./Kicks/Kick.wav", "~/Kick.wav", "Kicks\\Kick.wav" })
    {
        Answer answer;
        fetcher.requestDownload (rowOf (pack, path), into (answer));
        ASSERT_TRUE (pumpUntil ([&] { return answer.arrived; })) << path;
        EXPECT_EQ (answer.file, juce::File()) << path;
        EXPECT_EQ (fetcher.fetchStatus (pack, path).error, "This sample could not be downloaded.") << path;
    }

    // The counts cover the whole temporary root: the first looks for the two climbing names, the
    // second for a Kick.wav written under a cleaned-up path, and the third for partial files left
    // by a refused job.
    EXPECT_EQ (filesNamed ("evil*.wav"), 0);
    EXPECT_EQ (filesNamed ("Kick.wav"), 0);
    EXPECT_EQ (filesNamed (".*.part"), 0);
}

TEST_F (FetcherFixture, ReadyMadePreviewIsFetchedOnceAndLeavesNoHeardCopy)
{
    // The kick bytes are served for a row whose archive entry is the beat. The contents alone then
    // tell which source answered: the preview has to hold the kick and the later download the
    // beat.
    storage.service.hostBytes ("/render/beat-01.mp3", kick);
    const auto row = rowOf (pack, "Loops/Beat 01.wav", storage.service.baseUrl() + "/render/beat-01.mp3?sig=1");

    Answer first;
    fetcher.requestPreview (row, into (first));
    // With an empty cache the sound has to come over the wire, so it cannot have arrived yet; the
    // second request below is answered inside the call.
    EXPECT_FALSE (first.arrived);
    ASSERT_TRUE (pumpUntil ([&] { return first.arrived; }));
    EXPECT_EQ (first.error, "");
    // The cache name is made from the pack and the full preview address, query included, and not
    // from the row's file path.
    EXPECT_EQ (first.file, SampleFetcher::previewFolder().getChildFile (renderCacheName (pack, row.previewURL)));
    EXPECT_EQ (fileBytes (first.file), kick);
    EXPECT_EQ (log.count (": door=render-wire "), 1);

    Answer second;
    fetcher.requestPreview (row, into (second));
    EXPECT_TRUE (second.arrived);     // from the cache, at once
    EXPECT_EQ (second.file, first.file);
    EXPECT_EQ (log.count (" / Beat 01.wav: door=render-cache "), 1);
    EXPECT_EQ (storage.service.requestsTo ("/render/beat-01.mp3").size(), 1u);
    EXPECT_EQ (storage.storageReads (pack), 0);
    EXPECT_FALSE (fetcher.isFetching (pack, row.file));   // previews never touch the download statuses

    // The download has no heard copy to take and goes to the archive.
    Answer download;
    fetcher.requestDownload (row, into (download));
    ASSERT_TRUE (pumpUntil ([&] { return download.arrived; }));
    EXPECT_EQ (fileBytes (download.file), beat);
    EXPECT_EQ (log.count ("dinlenen kopyadan alindi"), 0);
    EXPECT_GT (storage.storageReads (pack), 0);
}

TEST_F (FetcherFixture, FailedReadyMadePreviewFallsBackToTheArchiveWhoseCopyServesTheDownload)
{
    storage.service.handle ("GET", "/render/missing.mp3", [] (const LoggedRequest&) { return Reply::text ("no", 404); });
    const auto row = rowOf (pack, "Loops/Beat 01.wav", storage.service.baseUrl() + "/render/missing.mp3");

    Answer preview;
    fetcher.requestPreview (row, into (preview));
    ASSERT_TRUE (pumpUntil ([&] { return preview.arrived; }));
    EXPECT_EQ (preview.error, "");
    // The fallback copy is named by pack and archive path, unlike a ready-made preview, which is
    // named by its address. This is the name under which the download below finds it.
    EXPECT_EQ (preview.file.getFileName(), SampleFetcher::previewCacheName (pack, row.file));
    EXPECT_EQ (fileBytes (preview.file), beat);
    EXPECT_EQ (log.count ("[Listen] yayinlanan onizleme kullanilamadi (onizleme alinamadi (404)), "), 1);
    EXPECT_EQ (log.count (": door=archive-wire "), 1);
    EXPECT_FALSE (libraryFile (pack, row.file).exists());   // a preview is not a download

    // The preview has already read the archive, so the count is taken now. An equal count after
    // the download shows that it came from the heard copy without touching the storage.
    const auto reads = storage.storageReads (pack);
    Answer download;
    fetcher.requestDownload (row, into (download));
    ASSERT_TRUE (pumpUntil ([&] { return download.arrived; }));
    EXPECT_EQ (fileBytes (download.file), beat);
    EXPECT_EQ (log.count ("[SampleFetch] " + pack.toLowerCase() + " / Beat 01.wav: dinlenen kopyadan alindi, tel yok"), 1);
    EXPECT_EQ (log.count (", door=heard-cache"), 1);
    EXPECT_EQ (storage.storageReads (pack), reads);
}

TEST_F (FetcherFixture, PreviewFailureTexts)
{
    storage.service.handle ("GET", "/render/busy.mp3", [] (const LoggedRequest&) { return Reply::text ("busy", 503); });

    // The rows have no file, so there is no archive entry to fall back to and the preview's own
    // failure reaches the callback. A refused connection gives the general text, while an HTTP
    // error names its status.
    struct Case { juce::String address; const char* text; };
    const Case cases[] = {
        { brisel::orvolite::testing::refusedAddress() + "/x.mp3", "This sample could not be played. Check your connection." },
        { storage.service.baseUrl() + "/render/busy.mp3", "onizleme alinamadi (503)" },
    };

    for (const auto& c : cases)
    {
        Answer answer;
        fetcher.requestPreview (rowOf (pack, {}, c.address), into (answer));
        ASSERT_TRUE (pumpUntil ([&] { return answer.arrived; })) << c.address;
        EXPECT_EQ (answer.file, juce::File());
        EXPECT_EQ (answer.error, c.text);
    }

    // The pattern matches every name, so a failed preview may leave neither a sound nor a partial
    // file.
    EXPECT_EQ (SampleFetcher::previewFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 0);
}

TEST (PreviewCacheName, HashAndExtension)
{
    // The name field is only the expected beginning. For the last two cases that is just the pack
    // part, and the checks after the loop show that no extension was added.
    struct Case { const char* pack; const char* path; const char* name; };
    const Case cases[] = {
        { "P", "a", "p-af63dc4c8601ec8c" },                     // the published FNV-1a test vector of "a"
        { "x", "", "x-cbf29ce484222325" },                      // the offset basis
        { "x", "Loops/Beat", "x-" },
        { "x", "dir.v/file", "x-" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (SampleFetcher::previewCacheName (c.pack, c.path).startsWith (c.name)) << c.path;

    // Neither path has an extension: the dot in "dir.v" belongs to a folder and must not be taken
    // for one.
    EXPECT_FALSE (SampleFetcher::previewCacheName ("x", "Loops/Beat").containsChar ('.'));
    EXPECT_FALSE (SampleFetcher::previewCacheName ("x", "dir.v/file").containsChar ('.'));

    const auto name = SampleFetcher::previewCacheName ("Pack7", "Loops/Beat 01.WAV");
    EXPECT_TRUE (name.startsWith ("pack7-"));
    EXPECT_TRUE (name.endsWith (".wav"));
    // Six characters for "pack7-", sixteen hex digits for a 64-bit hash and four for ".wav". The
    // hash therefore fills positions 6 to 21, which is what substring (6, 22) cuts out.
    EXPECT_EQ (name.length(), 6 + 16 + 4);
    EXPECT_TRUE (name.substring (6, 22).containsOnly ("0123456789abcdef"));
    EXPECT_NE (name, SampleFetcher::previewCacheName ("Pack7", "Loops/Beat 02.WAV"));

    // Every UTF-8 byte counts, not the low byte of each character: U+0131 and "1" end in 0x31.
    EXPECT_NE (SampleFetcher::previewCacheName ("p", juce::String::fromUTF8 ("Vokal \xc4\xb1.wav")),
               SampleFetcher::previewCacheName ("p", "Vokal 1.wav"));
    EXPECT_EQ (SampleFetcher::previewCacheName ("p", juce::String::fromUTF8 ("\xc3\xa9")), "p-" + nameHash (juce::String::fromUTF8 ("\xc3\xa9")));
}

TEST_F (FetcherFixture, TwoPacksWithTheSameReadyMadeFileNameKeepTheirOwnSounds)
{
    // Both addresses end in the same file name but serve different bytes, so a cache keyed by that
    // name alone would mix them up.
    storage.service.hostBytes ("/a/render/loop.mp3", beat);
    storage.service.hostBytes ("/b/render/loop.mp3", kick);
    const auto rowA = rowOf ("packa", {}, storage.service.baseUrl() + "/a/render/loop.mp3");
    const auto rowB = rowOf ("packb", {}, storage.service.baseUrl() + "/b/render/loop.mp3");

    Answer a, b;
    fetcher.requestPreview (rowA, into (a));
    // The first preview has to be finished before the second is asked for, so that pack A's file
    // is already in the cache when pack B looks for its own.
    ASSERT_TRUE (pumpUntil ([&] { return a.arrived; }));
    fetcher.requestPreview (rowB, into (b));
    ASSERT_TRUE (pumpUntil ([&] { return b.arrived; }));
    EXPECT_EQ (fileBytes (a.file), beat);
    EXPECT_EQ (fileBytes (b.file), kick);   // not pack A's sound from a shared cache file
}

TEST_F (FetcherFixture, AHeardCopyThatIsNotTheArchiveEntryIsNotTakenIntoThePackFolder)
{
    // The two copies fail in different ways: the first has the right length and can be told only
    // by its contents, the second already differs in size.
    struct Case { const char* label; std::string copy; };
    const Case cases[] = {
        { "other bytes, same size", std::string (beat.size(), 'z') },
        { "other size", beat + "tail" },
    };

    for (const auto& c : cases)
    {
        const auto row = rowOf (pack, "Loops/Beat 01.wav");
        // The previous case left the finished sound in the library. If it stayed, the next request
        // would be answered from there and the planted copy would not be looked at.
        libraryFile (pack, row.file).deleteFile();
        // The copy is planted under the very name that a preview from the archive would have used,
        // so the download takes it for a heard copy.
        const auto heard = SampleFetcher::previewFolder().getChildFile (SampleFetcher::previewCacheName (pack, row.file));
        ASSERT_TRUE (heard.getParentDirectory().createDirectory());
        ASSERT_TRUE (heard.replaceWithData (c.copy.data(), c.copy.size()));

        Answer download;
        fetcher.requestDownload (row, into (download));
        ASSERT_TRUE (pumpUntil ([&] { return download.arrived; })) << c.label;
        EXPECT_EQ (download.error, "") << c.label;
        EXPECT_EQ (fileBytes (download.file), beat) << c.label;   // the archive's bytes, not the copy's
    }

    EXPECT_EQ (log.count ("dinlenen kopya arsivle uyusmadi"), 2);
    EXPECT_EQ (log.count ("dinlenen kopyadan alindi"), 0);
}

TEST (PreviewCap, EvictsLeastRecentlyUsedButNeverThePlayingOrTemporaryFiles)
{
    TemporaryFolders folders;
    LogCapture log;
    const auto folder = SampleFetcher::previewFolder();
    ASSERT_TRUE (folder.createDirectory());

    // Sparse files: their sizes count without the disk space.
    static constexpr juce::int64 mb = 1048576;
    // Age is set through the modification time, which is what the eviction order goes by. It is
    // set last, because truncate changes it as well.
    const auto make = [&] (const juce::String& name, juce::int64 size, int ageSeconds)
    {
        const auto file = folder.getChildFile (name);
        file.create();
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (ageSeconds));
        return file;
    };

    const auto oldest = make ("oldest.wav", 200 * mb, 400);
    const auto playing = make ("playing.wav", 200 * mb, 300);
    // This is the oldest file and larger than any of the others, yet it does not count: 200 + 200
    // + 100 MiB is exactly the cap, and with it the sum would be 900.
    make (".temp.part", 400 * mb, 500);
    const auto newer = make ("newer.wav", 100 * mb, 200);

    EXPECT_EQ (SampleFetcher::enforcePreviewCap (folder, playing), 0);   // exactly 500 MiB is within the cap
    EXPECT_EQ (log.count ("[Previews]"), 0);

    // One byte more puts the folder over the cap. Removing oldest.wav brings it down to 300 MiB
    // and one byte, so a single deletion is enough and the call returns 1.
    const auto newest = make ("newest.wav", 1, 0);
    EXPECT_EQ (SampleFetcher::enforcePreviewCap (folder, playing), 1);
    EXPECT_FALSE (oldest.exists());
    EXPECT_TRUE (playing.exists());
    EXPECT_TRUE (newer.exists());
    EXPECT_TRUE (newest.exists());
    EXPECT_TRUE (folder.getChildFile (".temp.part").exists());
    EXPECT_EQ (log.count ("[Previews] tavan asildi: 1 dosya silindi, 200 MB"), 1);
}

TEST_F (FetcherFixture, PeaksJobsAreQueuedOnceAndWithdrawnOnlyBeforeTheyStart)
{
    // Atomic because the handler counts on a service thread while the test reads it. It is raised
    // before the delayed reply is built, so a count of 3 means that three jobs are under way and
    // still unanswered.
    std::atomic<int> slowAnswers { 0 };
    storage.service.handle ("GET", "/peaks/slow", [&] (const LoggedRequest&)
    {
        ++slowAnswers;
        auto reply = Reply::json (juce::JSON::parse ("{\"peaks\": [0.5, 1]}"));
        reply.delayMs = 800;
        return reply;
    });

    // Without a peaks address there is nothing to fetch, so no job may be queued.
    Row noAddress = rowOf (pack, "Kicks/Kick.wav");
    fetcher.requestPeaks (noAddress, {});
    EXPECT_EQ (fetcher.queuedPeaksJobs(), 0);

    // Three fill the peaks threads; the fourth waits and can be withdrawn.
    std::vector<Row> rows;

    for (int i = 0; i < 4; ++i)
    {
        // Each row needs a file of its own, because the pending mark belongs to a pack and file;
        // equal files would be merged into one job.
        auto row = rowOf (pack, "Peaks/" + juce::String (i) + ".wav");
        row.peaksURL = storage.service.baseUrl() + "/peaks/slow?n=" + juce::String (i);
        rows.push_back (row);
    }

    int completions = 0;

    for (int i = 0; i < 3; ++i)
        fetcher.requestPeaks (rows[(size_t) i], [&] { ++completions; });

    // Cancelling before all three have reached the service would be a race, since a job that has
    // not started could be withdrawn too.
    ASSERT_TRUE (pumpUntil ([&] { return slowAnswers.load() == 3; }));
    fetcher.requestPeaks (rows[3], [&] { ++completions; });
    fetcher.requestPeaks (rows[3], [&] { ++completions; });   // still pending: not queued twice
    EXPECT_EQ (fetcher.queuedPeaksJobs(), 4);

    // An empty list keeps nothing that is still waiting. The count drops from 4 to 3, as the
    // running jobs are left to finish.
    fetcher.cancelPeaksExcept ({});
    EXPECT_EQ (fetcher.queuedPeaksJobs(), 3);
    EXPECT_TRUE (fetcher.peaksCache().shouldRequest (pack, rows[3].file));   // its pending mark was dropped

    ASSERT_TRUE (pumpUntil ([&] { return completions == 3 && fetcher.queuedPeaksJobs() == 0; }));
    ASSERT_NE (fetcher.peaksCache().find (pack, rows[0].file), nullptr);
    EXPECT_EQ (*fetcher.peaksCache().find (pack, rows[0].file), (std::vector<float> { 0.5f, 1.0f }));
    // Still 3, so the withdrawn fourth job did not reach the service, and neither of its two
    // callbacks was counted.
    EXPECT_EQ (slowAnswers.load(), 3);
}

TEST (SampleFetcherLifetime, LateResultsAfterTheDestructorBeganChangeNothing)
{
    TemporaryFolders folders;
    PackStorage storage;
    ASSERT_TRUE (storage.started);
    const auto pack = uniquePackId ("Late");
    storage.hostPack (pack, { { "Loops/Beat 01.wav", beat } });

    std::atomic<bool> addressAsked { false };
    // Replaces the address handler with a slow one. The flag is raised before the 200 ms delay, so
    // the fetcher's scope can end while an address request is still open.
    storage.service.handle ("GET", "/api/downloadPack", [&] (const LoggedRequest& r)
    {
        addressAsked = true;
        auto reply = Reply::redirect (storage.service.baseUrl() + "/storage/" + r.query ("product") + ".zip?sig=s");
        reply.delayMs = 200;
        return reply;
    });

    int callbacks = 0;
    {
        // The inner block fixes the moment of destruction. What the callbacks refer to is declared
        // outside it and stays valid while the destructor waits.
        SampleFetcher fetcher;
        fetcher.setArchiveAccess ([&] (const juce::String&) { return RemoteArchive::Access { storage.endpoints[pack], "t" }; });
        fetcher.requestDownload (rowOf (pack, "Loops/Beat 01.wav"), [&] (const juce::File&, const juce::String&) { ++callbacks; });
        fetcher.requestPreview (rowOf (pack, "Loops/Beat 01.wav"), [&] (const juce::File&, const juce::String&) { ++callbacks; });
        ASSERT_TRUE (pumpUntil ([&] { return addressAsked.load(); }));
    }   // waits for the running jobs, whose results are then posted to a dead fetcher

    // Results that were posted late get their turn on the message loop here; a callback that still
    // ran would raise the count above 0.
    pumpBriefly (200);
    EXPECT_EQ (callbacks, 0);
}
