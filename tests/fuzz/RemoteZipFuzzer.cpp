// Any bytes as a pack's archive on the storage, read the way the program reads it: the tail by a
// suffix range, the end records and the central directory at the offsets they give, then each
// file by its own ranges. Served by the stand-in service, so the real range requests are made.
#include "tests/fuzz/FuzzSupport.h"

#include "samples/RemoteArchive.h"

using namespace brisel::orvolite;
using samples::RemoteArchive;

namespace
{
    constexpr size_t mostFilesRead = 8;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const bool first = fuzz::harnessSlot() == nullptr;
    auto& h = fuzz::harness (true);

    if (first)
    {
        const auto storage = h.service->baseUrl() + "/storage/fuzz.zip?sig=1";
        h.service->handle ("GET", "/api/downloadPack", [storage] (const devservice::LoggedRequest&)
        {
            return devservice::Reply::redirect (storage);
        });
    }

    h.setBody ({});
    h.service->hostBytes ("/storage/fuzz.zip", fuzz::bytesOf (data, size));

    // A reader of its own per input: its directory and address caches start empty.
    RemoteArchive archive;
    const RemoteArchive::Access access { "/api/downloadPack?product=fuzz", "fuzz-token" };
    std::vector<samples::ZipEntry> entries;
    juce::String error;

    if (! archive.readDirectory ("fuzz", access, entries, error, RemoteArchive::intentPreview))
    {
        fuzz::note ("no directory: " + error);
        return 0;
    }

    int filesRead = 0;

    for (size_t i = 0; i < entries.size() && i < mostFilesRead; ++i)
    {
        const auto& entry = entries[i];
        ORVO_FUZZ_CHECK (entry.uncompressedSize >= 0 && entry.compressedSize >= 0 && entry.localHeaderOffset >= 0);

        juce::MemoryBlock out;

        if (archive.readFile ("fuzz", entry.name, access, RemoteArchive::intentPreview, out, error))
        {
            ORVO_FUZZ_CHECK ((juce::int64) out.getSize() == entry.uncompressedSize);
            ++filesRead;
        }
    }

    fuzz::note (juce::String ((int) entries.size()) + " entries, " + juce::String (filesRead) + " read");

    return 0;
}
