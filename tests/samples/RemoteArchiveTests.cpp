/*
 * Exercises RemoteArchive, which reads single files out of a ZIP held on a remote server. A read
 * first asks the API for a storage address, which comes back as a redirect, then fetches ranges
 * from storage: the archive's tail, its directory, and the entry itself. StorageFixture plays both
 * servers in one DevService and names it as the API base through an environment variable. A manual
 * clock ages the cached addresses, and request counts show what came from a cache. The tests also
 * cover damaged archives, misbehaving servers, parallel reads and where the bearer token may be
 * sent.
 */
#include "devservice/DevService.h"
#include "install/DownloadAddress.h"
#include "samples/LocalZip.h"
#include "samples/RemoteArchive.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace brisel::orvolite;
using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;
using devservice::DevService;
using devservice::LoggedRequest;
using devservice::Reply;

namespace
{
    // Tests pick these by index, and the index matters: encrypted.zip lacks the first as a
    // readable entry but has the second, and huge_size.zip declares its oversized entry under the
    // second. The same strings serve as paths below the "src" folder.
    const char* const soundPaths[] = { "Kicks/Kick 01.wav", "Loops/120/Pad Loop (120).wav", "Presets/Lead.SerumPreset" };

    /** The stand-in with every fixture archive under "/storage/<name>" and an address endpoint
        "/api/downloadPack?product=<name>" answering 302 to it; the service is the API base. */
    struct StorageFixture : ::testing::Test
    {
        void SetUp() override
        {
            // The service must be running first, because its base address is what goes into
            // API_BASE_URL.
            ASSERT_TRUE (service.start());
            ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);

            for (const auto& file : zipFixtures().findChildFiles (juce::File::findFiles, false, "*.zip"))
                service.hostBytes ("/storage/" + file.getFileName(), fileBytes (file));

            service.handle ("GET", "/api/downloadPack", [this] (const LoggedRequest& r)
            {
                // Numbering the addresses makes each one different, so a test can tell a fresh
                // address from an earlier one.
                const auto n = ++addressesGiven;
                return Reply::redirect (service.baseUrl() + "/storage/" + r.query ("product") + "?sig=" + juce::String (n));
            });
        }

        void TearDown() override { ::unsetenv ("API_BASE_URL"); }

        static RemoteArchive::Access accessFor (const juce::String& archive)
        {
            // The address is relative, so it is resolved against API_BASE_URL, here the fixture's
            // own service.
            return { "/api/downloadPack?product=" + archive, "secret-token" };
        }

        int rangeRequests (const juce::String& archive) const
        {
            int n = 0;

            // Counting just the requests with a Range header leaves out plain downloads of the
            // same archive.
            for (const auto& r : service.requestsTo ("/storage/" + archive))
                if (r.header ("Range").isNotEmpty())
                    ++n;

            return n;
        }

        int addressRequests() const { return (int) service.requestsTo ("/api/downloadPack").size(); }

        bool read (const juce::String& archive, const juce::String& path, int intent, juce::MemoryBlock& out, juce::String& error)
        {
            // The archive name doubles as the pack name, under which its directory and addresses
            // are cached. Reads within one test share archiveReader and therefore its caches; a
            // new test starts with empty ones.
            return archiveReader.readFile (archive, path, accessFor (archive), intent, out, error);
        }

        TemporaryFolders folders;
        InstalledManualClock time;
        DevService service;
        RemoteArchive archiveReader;
        std::atomic<int> addressesGiven { 0 };
    };

    // Takes the length from the block, so zero bytes inside a sound do not cut the string short.
    std::string bytesOf (const juce::MemoryBlock& b) { return std::string ((const char*) b.getData(), b.getSize()); }
} // namespace

TEST_F (StorageFixture, EveryFixtureArchiveGivesTheSourceBytesLikeTheLocalReader)
{
    for (auto* archive : { "info_zip.zip", "info_zip64.zip", "py_stored.zip", "py_deflated_comment.zip" })
    {
        std::vector<ZipEntry> localEntries;
        juce::String error;
        ASSERT_TRUE (readLocalZipDirectory (zipFixtures().getChildFile (archive), localEntries, error)) << error;

        for (auto* path : soundPaths)
        {
            juce::MemoryBlock remote;
            ASSERT_TRUE (read (archive, path, RemoteArchive::intentPreview, remote, error)) << archive << ": " << error;
            // Compares with the original file first. The loop below then checks that the local ZIP
            // reader yields the same bytes for the same entry.
            EXPECT_EQ (bytesOf (remote), fileBytes (zipFixtures().getChildFile ("src").getChildFile (path))) << archive << path;

            for (const auto& e : localEntries)
                if (e.name == path)
                {
                    juce::MemoryBlock local;
                    ASSERT_TRUE (readLocalZipEntry (zipFixtures().getChildFile (archive), e, local, error));
                    EXPECT_EQ (local, remote);
                }
        }
    }
}

TEST_F (StorageFixture, CachesDirectoryAndAddressesByLifetime)
{
    LogCapture log;
    juce::MemoryBlock out;
    juce::String error;
    const juce::String pack = "py_deflated_comment.zip";

    RemoteArchive::Timings timings;
    ASSERT_TRUE (archiveReader.readFile (pack, soundPaths[0], accessFor (pack), RemoteArchive::intentPreview, out, error, {}, &timings)) << error;
    EXPECT_FALSE (timings.directoryFromCache);
    EXPECT_EQ (addressRequests(), 1);
    EXPECT_EQ (log.count ("[RemoteArchive] " + pack + ": "), 1);
    EXPECT_EQ (log.count (" baytlik arsivin dizini "), 1);

    const auto first = rangeRequests (pack);
    // A cold read needs at most four ranges: tail, directory, local header and data. Later reads
    // of the same pack skip the first two.
    EXPECT_LE (first, 4);

    // The clock moves only by these calls, so the address is exactly 224 s old at the next read
    // and still valid. The further 1001 ms bring it to 225.001 s, just past its lifetime.
    time.clock.advance (224000);
    ASSERT_TRUE (archiveReader.readFile (pack, soundPaths[1], accessFor (pack), RemoteArchive::intentPreview, out, error, {}, &timings)) << error;
    EXPECT_TRUE (timings.directoryFromCache);
    EXPECT_TRUE (timings.signFromCache);
    EXPECT_EQ (rangeRequests (pack) - first, 2);     // local header and data only
    EXPECT_EQ (addressRequests(), 1);

    time.clock.advance (1001);                          // past 225 s: a new preview address
    ASSERT_TRUE (read (pack, soundPaths[2], RemoteArchive::intentPreview, out, error)) << error;
    EXPECT_EQ (addressRequests(), 2);

    // Download addresses are cached apart from preview ones, for 45 minutes.
    ASSERT_TRUE (read (pack, soundPaths[0], RemoteArchive::intentDownload, out, error)) << error;
    EXPECT_EQ (addressRequests(), 3);
    // The intent travels to the API as part of the query, which is how the server can tell the two
    // kinds of address apart.
    EXPECT_EQ (service.requestsTo ("/api/downloadPack").back().query ("intent"), "download");
    time.clock.advance (44 * 60 * 1000);
    ASSERT_TRUE (read (pack, soundPaths[1], RemoteArchive::intentDownload, out, error)) << error;
    // At 44 minutes the download address is still reused, although a preview address would have
    // expired long before.
    EXPECT_EQ (addressRequests(), 3);
    time.clock.advance (2 * 60 * 1000);                 // 46 minutes
    ASSERT_TRUE (read (pack, soundPaths[2], RemoteArchive::intentDownload, out, error)) << error;
    EXPECT_EQ (addressRequests(), 4);
}

TEST_F (StorageFixture, ArchiveFaultsGiveTheirTexts)
{
    LogCapture log;
    juce::MemoryBlock out;
    juce::String error;

    EXPECT_FALSE (read ("zip64_no_locator.zip", soundPaths[0], 1, out, error));
    EXPECT_EQ (error, "zip64 gerekiyor ama yer belirleyici yok");

    // Entry names are matched with their exact case, and the error repeats the path as it was
    // asked for.
    EXPECT_FALSE (read ("py_stored.zip", "kicks/kick 01.wav", 1, out, error));
    EXPECT_EQ (error, "kicks/kick 01.wav pack arsivinde yok");

    // Encrypted entries: left out, logged once for the one directory read.
    EXPECT_FALSE (read ("encrypted.zip", soundPaths[0], 1, out, error));
    EXPECT_EQ (error, juce::String (soundPaths[0]) + " pack arsivinde yok");
    // An encrypted entry does not spoil the archive: the others stay readable. This second read
    // takes the directory from the cache, so the skip is still logged once.
    EXPECT_TRUE (read ("encrypted.zip", soundPaths[1], 1, out, error)) << error;
    EXPECT_EQ (log.count ("[PackArchive] 2 sifreli girdi atlandi: encrypted.zip"), 1);

    EXPECT_FALSE (read ("bad_crc.zip", soundPaths[0], 1, out, error));
    // Only the start is compared, because the checksums follow in the text.
    EXPECT_TRUE (error.startsWith (juce::String (soundPaths[0]) + ": CRC uyusmadi (arsiv ")) << error;

    // A size past the cap is refused before its bytes are asked for.
    const auto before = rangeRequests ("huge_size.zip");
    // Empties what the earlier reads left behind, so a size of 0 below shows that this read wrote
    // nothing.
    out.reset();
    EXPECT_FALSE (read ("huge_size.zip", soundPaths[1], 1, out, error));
    // 4294967294 is 0xfffffffe, one below the value that ZIP reserves for "see the zip64 field",
    // so it is taken as a real size and meets the limit.
    EXPECT_EQ (error, juce::String (soundPaths[1]) + ": girdi boyutu siniri asiyor (4294967294 bayt)");
    EXPECT_EQ (rangeRequests ("huge_size.zip") - before, 2);   // the tail and the directory, no entry bytes
    EXPECT_EQ (out.getSize(), 0u);
}

TEST_F (StorageFixture, LyingServersGiveTheirTexts)
{
    juce::MemoryBlock out;
    juce::String error;

    service.setFileFault ("/storage/py_stored.zip", devservice::FileFault::ignoreRange);
    EXPECT_FALSE (read ("py_stored.zip", soundPaths[0], 1, out, error));
    // The server sent the whole file with status 200. Since the offsets would then be wrong,
    // anything but a partial answer is refused.
    EXPECT_EQ (error, "sunucu menzil istegini karsilamadi (200)");

    // A body longer than asked for is never kept past the asked length.
    service.handle ("GET", "/storage/long.zip", [] (const LoggedRequest&)
    {
        Reply r;
        // The status and the range header look like a proper partial answer. What gives the reply
        // away is its length, 300000 bytes.
        r.status = 206;
        r.body = std::string (300000, 'x');
        r.contentType = "application/zip";
        r.headers.emplace_back ("Content-Range", "bytes 0-299999/300000");
        return r;
    });
    EXPECT_FALSE (read ("long.zip", soundPaths[0], 1, out, error));
    // 65557 is the longest tail in which a ZIP end record can start: 22 bytes for the record plus
    // a comment of up to 65535.
    EXPECT_TRUE (error.startsWith ("65557 bayt istendi, ")) << error;

    service.setFileFault ("/storage/info_zip.zip", devservice::FileFault::shortBody);
    EXPECT_FALSE (read ("info_zip.zip", soundPaths[0], 1, out, error));
    EXPECT_TRUE (error.contains (" bayt istendi, ")) << error;

    // Storage that does not answer at all.
    service.handle ("GET", "/api/downloadPack", [] (const LoggedRequest&) { return Reply::redirect ("http://127.0.0.1:1/x.zip"); });
    // This pack name has not been read before, so no cached address can bypass the handler just
    // installed.
    EXPECT_FALSE (read ("gone.zip", soundPaths[0], 1, out, error));
    EXPECT_EQ (error, "menzil istegine gecerli bir cevap gelmedi");
}

TEST_F (StorageFixture, AddressRefusalsGiveTheirTexts)
{
    juce::MemoryBlock out;
    juce::String error;

    EXPECT_FALSE (archiveReader.readFile ("NoEndpoint", soundPaths[0], { "", "t" }, 1, out, error));
    EXPECT_EQ (error, "NoEndpoint icin yetkili indirme adresi yayinlanmamis");
    // An empty address is rejected before anything is sent.
    EXPECT_EQ (service.requests().size(), 0u);

    struct Case { int status; const char* reason; const char* error; };
    // A 401 and a 403 for a pack that is not owned get a text meant for the user. Other refusals
    // report the status, followed by the reason when the body holds one, as in "(429 slow_down)".
    const Case cases[] = {
        { 401, "", "Sign in again to download this sample." },
        { 403, "not_owned", "This pack is not on your account any more." },
        { 500, "", "indirme adresi alinamadi (500)" },
        { 429, "slow_down", "indirme adresi alinamadi (429 slow_down)" },
        { 200, "", "indirme adresi alinamadi (200)" },    // a 200 carries no address
    };

    for (const auto& c : cases)
    {
        service.handle ("GET", "/api/downloadPack", [c] (const LoggedRequest&)
        {
            // The juce::var built below takes a counted reference and frees the object with it.
            auto* o = new juce::DynamicObject();
            if (juce::String (c.reason).isNotEmpty())
                o->setProperty ("reason", c.reason);
            auto reply = Reply::json (juce::var (o), c.status);
            // Every refusal carries an address too, so a reader that looked at the header without
            // checking the status would fail with a different text.
            reply.headers.emplace_back ("Location", "http://127.0.0.1:1/never-used.zip");
            return reply;
        });
        // Each pass expects its own text, which works because a refusal leaves nothing in the
        // address cache and the next read asks again.
        EXPECT_FALSE (read ("py_stored.zip", soundPaths[0], 1, out, error));
        EXPECT_EQ (error, juce::String (c.error));
    }

    ::setenv ("API_BASE_URL", "http://127.0.0.1:1", 1);
    // The variable is read again for each request, so the change takes effect on a reader that has
    // already been used.
    EXPECT_FALSE (read ("py_stored.zip", soundPaths[0], 1, out, error));
    EXPECT_EQ (error, "Check your connection.");
}

TEST_F (StorageFixture, AnAddressRefusedByStorageIsReplacedOnce)
{
    std::atomic<int> given { 0 };
    service.handle ("GET", "/expired/py_stored.zip", [] (const LoggedRequest&) { return Reply::text ("expired", 403); });
    // Replaces the fixture's handler for this path. The first address leads to the 403 above and
    // later ones to the real archive. given is captured by reference, so every request has to end
    // before the test returns.
    service.handle ("GET", "/api/downloadPack", [this, &given] (const LoggedRequest&)
    {
        return Reply::redirect (service.baseUrl() + (++given == 1 ? "/expired/" : "/storage/") + "py_stored.zip?sig=1");
    });

    juce::MemoryBlock out;
    juce::String error;
    ASSERT_TRUE (read ("py_stored.zip", soundPaths[0], 1, out, error)) << error;
    // Two addresses in all: the refused one and its replacement.
    EXPECT_EQ (given.load(), 2);

    // Storage that refuses every address: one replacement, then the failure.
    service.handle ("GET", "/api/downloadPack", [this, &given] (const LoggedRequest&)
    {
        ++given;
        return Reply::redirect (service.baseUrl() + "/expired/py_stored.zip");
    });
    // A new reader is needed because archiveReader now holds an address that works and would not
    // ask for another.
    RemoteArchive fresh;
    given = 0;
    EXPECT_FALSE (fresh.readFile ("py_stored.zip", soundPaths[0], accessFor ("py_stored.zip"), 1, out, error));
    EXPECT_EQ (error, "sunucu menzil istegini karsilamadi (403)");
    // Still two, so a second refusal ends the read instead of asking for addresses without end.
    EXPECT_EQ (given.load(), 2);
}

TEST_F (StorageFixture, ConcurrentReadsOfOnePack)
{
    std::atomic<int> good { 0 };
    std::vector<std::thread> threads;

    // With t % 3 each path is read by two of the six threads, for example the first path by
    // threads 0 and 3. They share one archiveReader with cold caches, while the output and error
    // text belong to each thread.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([this, t, &good]
        {
            juce::MemoryBlock out;
            juce::String error;
            const auto* path = soundPaths[t % 3];

            if (read ("info_zip.zip", path, 1, out, error)
                && bytesOf (out) == fileBytes (zipFixtures().getChildFile ("src").getChildFile (path)))
                ++good;
        });

    // All threads must be joined before good is read, and before the locals they refer to go out
    // of scope.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (good.load(), 6);
}

TEST_F (StorageFixture, DownloadAddressRequest)
{
    LogCapture log;
    juce::String address;

    // Blanks around the address are trimmed. An intent of 1 is sent as intent=preview, and 0
    // further down as intent=download.
    auto result = requestDownloadAddress ("  /api/downloadPack?product=x  ", 1, "secret-token", address);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.status, 302);
    EXPECT_EQ (address, service.baseUrl() + "/storage/x?sig=1");
    const auto asked = service.requestsTo ("/api/downloadPack").back();
    // The address already has a query, so the intent is joined with "&". The one without a query
    // below gets "?" instead.
    EXPECT_EQ (asked.path, "/api/downloadPack?product=x&intent=preview");
    EXPECT_EQ (asked.header ("Authorization"), "Bearer secret-token");
    EXPECT_EQ (asked.header ("Accept"), "application/json");
    EXPECT_TRUE (service.requestsTo ("/storage/x").empty());     // the redirect is not followed
    EXPECT_EQ (log.count ("[API] GET " + service.baseUrl() + "/api/downloadPack?<redacted>"), 1);
    EXPECT_EQ (log.count ("[API] downloadPack intent=preview -> 302"), 1);
    EXPECT_EQ (log.count ("secret-token"), 0);

    service.handle ("GET", "/api/plain", [] (const LoggedRequest&)
    {
        Reply r = Reply::json (juce::JSON::parse (R"({"reason":"gone"})"), 301);
        // The header name is in lower case here and the status is 301, and the address must be
        // found all the same.
        r.headers.emplace_back ("location", "https://cdn.example/a.zip");
        return r;
    });
    result = requestDownloadAddress ("/api/plain", 0, "", address);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (address, "https://cdn.example/a.zip");
    // The reason is read from the body even when the request succeeds.
    EXPECT_EQ (result.reason, "gone");
    EXPECT_EQ (service.requestsTo ("/api/plain").back().path, "/api/plain?intent=download");
    // An empty token sends no Authorization header at all, not a bare "Bearer".
    EXPECT_EQ (service.requestsTo ("/api/plain").back().header ("Authorization"), "");
    EXPECT_EQ (log.count ("[API] downloadPack intent=download -> 301 reason=gone"), 1);

    service.handle ("GET", "/api/ok", [] (const LoggedRequest&)
    {
        Reply r = Reply::json (juce::var(), 200);
        r.headers.emplace_back ("Location", "https://cdn.example/a.zip");
        return r;
    });
    // address still holds the result of the previous request. Clearing it shows that a 200 with a
    // Location header writes nothing into it.
    address.clear();
    EXPECT_FALSE (requestDownloadAddress ("/api/ok", 0, "t", address).ok);
    EXPECT_TRUE (address.isEmpty());

    result = requestDownloadAddress ("   ", 0, "t", address);
    EXPECT_FALSE (result.ok);
    // Status 0 means that no HTTP answer was received. A blank address and a failed connection
    // both end this way.
    EXPECT_EQ (result.status, 0);

    ::setenv ("API_BASE_URL", "http://127.0.0.1:1", 1);
    result = requestDownloadAddress ("/api/downloadPack", 0, "t", address);
    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (log.count ("[API] downloadPack -> transport failure (no stream)"), 1);
}

TEST_F (StorageFixture, TheTokenNeverGoesToAForeignHost)
{
    DevService foreign;
    ASSERT_TRUE (foreign.start());
    foreign.handle ("GET", "/api/downloadPack", [this] (const LoggedRequest&)
    {
        return Reply::redirect (service.baseUrl() + "/storage/py_stored.zip");
    });

    juce::MemoryBlock out;
    juce::String error;
    // An absolute address is used as it stands, so this request goes to the foreign server even
    // though API_BASE_URL names the other one. The read still succeeds; it just arrives there
    // without the token.
    const RemoteArchive::Access access { foreign.baseUrl() + "/api/downloadPack?product=py_stored.zip", "secret-token" };
    ASSERT_TRUE (archiveReader.readFile ("py_stored.zip", soundPaths[0], access, 1, out, error)) << error;

    // Guards the index below, since an empty list would make it invalid.
    ASSERT_EQ (foreign.requests().size(), 1u);
    EXPECT_EQ (foreign.requests()[0].header ("Authorization"), "");

    // Storage never sees it either.
    for (const auto& r : service.requests())
        EXPECT_EQ (r.header ("Authorization"), "") << r.path;

    // A look-alike address that only names the service in its user part is foreign too.
    juce::String address;
    requestDownloadAddress (foreign.baseUrl().replace ("http://", "http://" + service.baseUrl().fromFirstOccurrenceOf ("//", false, false) + "@")
                            + "/api/downloadPack", 0, "secret-token", address);
    ASSERT_EQ (foreign.requests().size(), 2u);
    // Looks for the token itself and not for an empty header, because an HTTP client may turn the
    // user part of an address into an Authorization header of its own.
    EXPECT_FALSE (foreign.requests()[1].header ("Authorization").contains ("secret-token"));
}
