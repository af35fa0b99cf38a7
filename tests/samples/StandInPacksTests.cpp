/*
 * Starts a local service with demo packs and reads them through the client's own parsers, archive
 * reader and peaks job. The fixture points API_BASE_URL at the service, installs the demo API and
 * issues a token, which the tests pass along with a download endpoint. One test walks from the
 * pack directory to rows, then to remote bytes, and compares those with the archive on disk. The
 * other switches the answers and storage modes of one pack and checks the error text for each, so
 * its steps depend on their order.
 */
#include "devservice/DevService.h"
#include "devservice/api/DemoApi.h"
#include "platform/http/HttpClient.h"
#include "samples/LocalZip.h"
#include "samples/Pack.h"
#include "samples/PeaksJob.h"
#include "samples/RemoteArchive.h"
#include "samples/Row.h"
#include "tests/samples/SamplesTestSupport.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brisel::orvolite;
using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;
using devservice::DemoPacks;

namespace
{
    /** The stand-in with its demo accounts and packs, as the API base of the client. */
    struct DemoPackService : ::testing::Test
    {
        void SetUp() override
        {
            // The order matters: the base address is read from the running service, the demo API
            // is installed on it, and the packs are prepared before a test asks for their
            // archives. The ASSERT checks end the setup early, so later steps don't run on a
            // service that failed to start.
            ASSERT_TRUE (service.start());
            ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);
            // The packs are made in code; no catalogue is needed for them.
            api = devservice::installDemoApi (service, folders.root.getChildFile ("no-demo-data"));
            ASSERT_TRUE (api->packs().prepare().wasOk());
            // Milliseconds are divided down to seconds before 3600 is added, so the token expires
            // one hour after setup.
            token = api->issueToken ("demo@brisel.example", juce::Time::currentTimeMillis() / 1000 + 3600);
        }

        // The environment belongs to the whole process, so a value left behind would point later
        // tests at the address of a service that is gone.
        void TearDown() override { ::unsetenv ("API_BASE_URL"); }

        juce::var getJson (const juce::String& path)
        {
            return parseJsonAnswer (platform::http::send (platform::http::Request().withUrl (service.baseUrl() + path)).bodyText());
        }

        /** The pack directory and the first page of each pack's sounds, read by the client's own readers. */
        std::vector<Pack> directory()
        {
            std::vector<Pack> packs;

            const auto answer = getJson ("/api/packDirectory");
            EXPECT_TRUE (answer["data"]["packs"].isArray()) << juce::JSON::toString (answer);

            for (const auto& element : *answer["data"]["packs"].getArray())
            {
                Pack pack;
                EXPECT_TRUE (parsePack (element, pack));
                packs.push_back (pack);
            }

            return packs;
        }

        std::vector<Row> firstRows (const juce::String& packId)
        {
            std::vector<Row> rows;
            // Raised before each use, so the first row is parsed with position 1, and an element
            // that fails to parse still uses up its number.
            int position = 0;

            // Held here: a loop over a member of a temporary would outlive it.
            const auto answer = getJson ("/api/packSamples?product=" + packId);

            for (const auto& element : *answer["data"]["samples"].getArray())
            {
                Row row;
                EXPECT_TRUE (parseRow (element, packId, ++position, row));
                rows.push_back (row);
            }

            return rows;
        }

        // Counts over the whole request log of the service, so a caller interested in one step has
        // to take the difference between two calls.
        int addressRequests() const
        {
            int n = 0;

            for (const auto& r : service.requests())
                if (r.pathOnly().startsWith ("/api/downloadPack"))
                    ++n;

            return n;
        }

        TemporaryFolders folders;
        devservice::DevService service;
        std::shared_ptr<devservice::DemoApi> api;
        juce::String token;
    };
} // namespace

TEST_F (DemoPackService, TheClientReadsSoundsOutOfEveryPackItMayHave)
{
    const auto packs = directory();
    ASSERT_EQ (packs.size(), DemoPacks::definitions().size());

    for (const auto& pack : packs)
    {
        SCOPED_TRACE (pack.id.toRawUTF8());
        const auto rows = firstRows (pack.id);
        ASSERT_FALSE (rows.empty());

        // Starts at the first definition so that the pointer is never null; the loop then moves it
        // to the definition with the id of this pack.
        const auto* definition = &DemoPacks::definitions()[0];

        for (const auto& d : DemoPacks::definitions())
            if (d.id == pack.id)
                definition = &d;

        // The archive file is also read straight from disk, which gives reference bytes that
        // passed through no range request.
        std::vector<ZipEntry> entries;
        juce::String error;
        const auto archive = api->packs().archiveFile (pack.id);
        ASSERT_TRUE (readLocalZipDirectory (archive, entries, error)) << error;

        // The first and the last listed sound: a loop and a one-shot in nested folders.
        for (const auto* row : { &rows.front(), &rows.back() })
        {
            EXPECT_EQ (row->fileKind(), 0);
            EXPECT_NE (row->form, 2);

            juce::MemoryBlock remote;
            RemoteArchive reader;
            const bool mayHave = definition->free || pack.id == "pack-lofi-keys";   // the demo account owns the keys

            if (! mayHave)
            {
                // A pack that is neither free nor owned must fail with the account text. There are
                // no bytes to compare then, so the row ends here, before the peaks check too.
                EXPECT_FALSE (reader.readFile (pack.id, row->file, { pack.downloadEndpoint, token }, RemoteArchive::intentPreview, remote, error));
                EXPECT_EQ (error, "This pack is not on your account any more.");
                continue;
            }

            ASSERT_TRUE (reader.readFile (pack.id, row->file, { pack.downloadEndpoint, token }, RemoteArchive::intentPreview, remote, error))
                << row->file << ": " << error;
            EXPECT_EQ ((juce::int64) remote.getSize(), row->bytes);

            // Entries are matched by their full path in the archive. The remote bytes must equal
            // the ones decoded locally, which is a stronger check than the size comparison above.
            for (const auto& entry : entries)
                if (entry.name == row->file)
                {
                    juce::MemoryBlock local;
                    ASSERT_TRUE (readLocalZipEntry (archive, entry, local, error)) << error;
                    EXPECT_EQ (local, remote);
                }

            // The peaks of the row, through the client's own job.
            const auto outcome = PeaksJob::fetch (pack.id, row->file, row->peaksURL);
            EXPECT_EQ (outcome.status, 200);
            EXPECT_EQ ((int) outcome.peaks.size(), DemoPacks::peaksPerSound);
        }
    }
}

TEST_F (DemoPackService, RefusalsAndStorageFaultsReachTheClientAsTheirTexts)
{
    using Mode = DemoPacks::StorageMode;
    const RemoteArchive::Access keys { "/api/downloadPack?product=pack-lofi-keys", token };
    const juce::String sound ("Keys/One Shots/Rhodes C3.wav");
    juce::MemoryBlock out;
    juce::String error;

    // The empty token is refused with the sign-in text. This read and the next each use a
    // temporary reader, so neither can profit from a directory cached by an earlier one.
    EXPECT_FALSE (RemoteArchive().readFile ("pack-lofi-keys", sound, { keys.downloadEndpoint, "" }, 1, out, error));
    EXPECT_EQ (error, "Sign in again to download this sample.");

    api->packs().setAddressAnswer ("pack-lofi-keys", 429, "too_many_requests");
    EXPECT_FALSE (RemoteArchive().readFile ("pack-lofi-keys", sound, keys, 1, out, error));
    EXPECT_EQ (error, "indirme adresi alinamadi (429 too_many_requests)");
    // Zero takes the forced 429 away again; otherwise the successful read below could not get its
    // address.
    api->packs().setAddressAnswer ("pack-lofi-keys", 0);

    // One reader for the rest, so its directory is cached before the faults begin.
    RemoteArchive reader;
    ASSERT_TRUE (reader.readFile ("pack-lofi-keys", sound, keys, 1, out, error)) << error;

    api->packs().setStorageMode ("pack-lofi-keys", Mode::corrupt);
    EXPECT_FALSE (reader.readFile ("pack-lofi-keys", sound, keys, 1, out, error));
    // Just the start of the text is compared, because the two CRC values that follow depend on the
    // generated sound.
    EXPECT_TRUE (error.startsWith (sound + ": CRC uyusmadi (arsiv ")) << error;

    api->packs().setStorageMode ("pack-lofi-keys", Mode::lengthen);
    EXPECT_FALSE (reader.readFile ("pack-lofi-keys", sound, keys, 1, out, error));
    // A local file header has a fixed part of 30 bytes, which matches the size in this text. The
    // directory is already cached, so the fault shows up at the entry itself.
    EXPECT_TRUE (error.startsWith ("30 bayt istendi, ")) << error;

    api->packs().setStorageMode ("pack-lofi-keys", Mode::ignoreRange);
    EXPECT_FALSE (reader.readFile ("pack-lofi-keys", sound, keys, 1, out, error));
    // Storage answers 200 with the whole file instead of 206 with a part, and the reader must
    // refuse it rather than take the start of the file for the requested range.
    EXPECT_EQ (error, "sunucu menzil istegini karsilamadi (200)");

    // Refused addresses: the reader asks for one new address, which storage refuses too.
    api->packs().setStorageMode ("pack-lofi-keys", Mode::expired);
    // Earlier steps have already asked for addresses, so the count is taken here and subtracted
    // below. A difference of 1 shows one renewal and no endless retry.
    const auto before = addressRequests();
    EXPECT_FALSE (reader.readFile ("pack-lofi-keys", sound, keys, 1, out, error));
    EXPECT_EQ (error, "sunucu menzil istegini karsilamadi (403)");
    EXPECT_EQ (addressRequests() - before, 1);

    api->packs().setStorageMode ("pack-lofi-keys", Mode::normal);
    // The same reader is used again, so this also shows that the failures before it left nothing
    // behind that blocks a later read.
    EXPECT_TRUE (reader.readFile ("pack-lofi-keys", sound, keys, 1, out, error)) << error;
}
