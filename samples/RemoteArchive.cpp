/*
 * Reads single files of a remote zip in small steps: the archive's tail gives the end record, that
 * locates the central directory, the directory entry locates the local header, and the header
 * gives the offset of the compressed bytes. readFile runs this chain, with readDirectory and
 * signedAddress answering from their caches where they can. Range reads go through
 * readAtSignedAddress, which swaps a refused address once. Both maps are touched only under the
 * lock, which is released before a request, so two threads that miss together may both fetch and
 * the later store wins.
 */
#include "samples/RemoteArchive.h"

#include "base/LogRedaction.h"
#include "install/DownloadAddress.h"
#include "platform/Clock.h"

namespace brisel::orvolite::samples
{

namespace
{
    juce::uint32 nowTick() { return juce::Time::getMillisecondCounter(); }
    // Unsigned subtraction stays right when the millisecond counter wraps: a start of 4294967290
    // and a tick of 10 give 16.
    int since (juce::uint32 start) { return (int) (nowTick() - start); }

    bool storageRefusedAddress (const RangeResult& r) { return r.status == 401 || r.status == 403; }

    juce::String archiveNameOf (const juce::String& address)
    {
        // The query goes first because it may hold a "/" itself: "a/pack.zip?s=x/y" must give
        // "pack.zip", not "y".
        return address.upToFirstOccurrenceOf ("?", false, false).fromLastOccurrenceOf ("/", false, false);
    }
} // namespace

juce::String RemoteArchive::addressKey (const juce::String& packId, int intent)
{
    // An intent other than intentPreview shares the download key, in step with the lifetime chosen
    // in signedAddress. "Pack7" with the preview intent gives "pack7|preview".
    return packId.toLowerCase() + "|" + (intent == intentPreview ? "preview" : "download");
}

bool RemoteArchive::signedAddress (const juce::String& packId, const Access& access, int intent,
                                   juce::String& address, juce::String& error)
{
    const auto key = addressKey (packId, intent);
    const auto lifetime = intent == intentPreview ? previewLifetimeMs : downloadLifetimeMs;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (auto found = addresses.find (key); found != addresses.end())
        {
            const auto age = platform::clock().currentTimeMillis() - found->second.receivedAtMs;

            // A negative age, when the clock now reads earlier than at the store, counts as stale.
            // A preview address is used at 224999 ms and asked for again at 225000.
            if (age >= 0 && age < lifetime)
            {
                address = found->second.address;
                return true;
            }
        }
    }

    // Tested after the cache, so a fresh stored address still serves a pack whose endpoint is
    // blank.
    if (access.downloadEndpoint.trim().isEmpty())
    {
        error = packId + " icin yetkili indirme adresi yayinlanmamis";
        return false;
    }

    juce::String fresh;
    const auto answer = requestDownloadAddress (access.downloadEndpoint, intent, access.token, fresh);

    // An ok answer without an address is a failure too and falls through to the switch on its
    // status.
    if (answer.ok && fresh.isNotEmpty())
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Replaces a stale entry under the same key; the lifetime counts from the arrival of the
        // answer, not from the request.
        addresses[key] = { fresh, platform::clock().currentTimeMillis() };
        address = fresh;
        return true;
    }

    switch (answer.status)
    {
        case 401: error = "Sign in again to download this sample."; break;
        case 403: error = "This pack is not on your account any more."; break;
        case 0:   error = "Check your connection."; break;
        default:
            error = "indirme adresi alinamadi (" + juce::String (answer.status)
                  + (answer.reason.isNotEmpty() ? " " + answer.reason : juce::String()) + ")";
            break;
    }

    return false;
}

void RemoteArchive::forgetAddress (const juce::String& packId, int intent, const juce::String& address)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Another thread may already have stored a newer one; only the refused address goes.
    if (auto found = addresses.find (addressKey (packId, intent)); found != addresses.end() && found->second.address == address)
        addresses.erase (found);
}

RangeResult RemoteArchive::readAtSignedAddress (const juce::String& packId, const Access& access, int intent,
                                                juce::String& address,
                                                const std::function<RangeResult (const juce::String&)>& read)
{
    // address is both input and output: after a replacement the caller holds the new one, so its
    // next range read starts there. A second refusal is returned as it came.
    auto result = read (address);

    if (! storageRefusedAddress (result))
        return result;

    // An address the storage no longer honours (expired early, revoked) is replaced once.
    forgetAddress (packId, intent, address);

    juce::String error;

    if (! signedAddress (packId, access, intent, address, error))
    {
        result.error = error;
        return result;
    }

    return read (address);
}

bool RemoteArchive::readDirectory (const juce::String& packId, const Access& access, std::vector<ZipEntry>& entries,
                                   juce::String& error, int intent)
{
    const auto packKey = packId.toLowerCase();

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (auto found = directories.find (packKey); found != directories.end())
        {
            // The caller gets a copy and works on it outside the lock. Only a parsed directory is
            // ever stored, so a failed read is tried afresh by the next call.
            entries = found->second;
            return true;
        }
    }

    juce::String address;

    if (! signedAddress (packId, access, intent, address, error))
        return false;

    const auto start = nowTick();
    const auto tail = readAtSignedAddress (packId, access, intent, address, [] (const juce::String& a)
    {
        // A suffix range asks for the last bytes without knowing the archive's size. The expected
        // length is 0 because an archive shorter than the tail answers with fewer bytes; the last
        // argument still caps what is kept.
        return rangeGet (a, "bytes=-" + juce::String (zip::tailLength), 0, {}, zip::tailLength);
    });

    if (! tail.ok)
    {
        error = tail.error;
        return false;
    }

    EndRecord record;

    if (! parseEndRecord (tail.data.getData(), tail.data.getSize(), record, error))
        return false;

    // The tail only tells where the zip64 record lies, so one more small read fills in the real
    // numbers before the directory is located.
    if (record.needsZip64)
    {
        const auto offset = record.zip64RecordOffset;
        const auto zip64 = readAtSignedAddress (packId, access, intent, address, [offset] (const juce::String& a)
        {
            return readRange (a, offset, zip::zip64EndRecordSize, {});
        });

        if (! zip64.ok)
        {
            error = zip64.error;
            return false;
        }

        if (! parseZip64EndRecord (zip64.data.getData(), zip64.data.getSize(), record, error))
            return false;
    }

    // Must precede the range test below, which subtracts this size and relies on it being
    // positive.
    if (record.directorySize <= 0)
    {
        error = "arsivin sonu bulunamadi: merkezi dizin bos";
        return false;
    }

    std::vector<ZipEntry> parsed;
    // The archive offset of the tail's first byte. With 1000 bytes in total and a tail of 300 it
    // is 700, so a directory of 200 bytes at 750 starts at byte 50 of the tail, while one at 650
    // needs its own request.
    const auto tailStart = tail.totalSize - (juce::int64) tail.data.getSize();
    const auto name = archiveNameOf (address);

    // The size is subtracted from the total rather than added to the offset, so a huge offset
    // cannot overflow. An unknown total (-1) takes the second request.
    if (tail.totalSize > 0 && record.directoryOffset >= tailStart
        && record.directoryOffset <= tail.totalSize - record.directorySize)
    {
        // A small archive's directory already came with the tail: no second request.
        const auto* bytes = static_cast<const char*> (tail.data.getData()) + (record.directoryOffset - tailStart);
        parsed = parseCentralDirectory (bytes, (size_t) record.directorySize, record.entries, name);
    }
    else
    {
        const auto offset = record.directoryOffset;
        const auto size = record.directorySize;
        const auto directory = readAtSignedAddress (packId, access, intent, address, [offset, size] (const juce::String& a)
        {
            return readRange (a, offset, size, {});
        });

        if (! directory.ok)
        {
            error = directory.error;
            return false;
        }

        parsed = parseCentralDirectory (directory.data.getData(), directory.data.getSize(), record.entries, name);
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        directories[packKey] = parsed;
    }

    logRedacted ("[RemoteArchive] " + packId + ": " + juce::String (tail.totalSize) + " baytlik arsivin dizini "
                 + juce::String (since (start)) + " ms'de okundu, " + juce::String ((int) parsed.size()) + " girdi");

    // Moved last, because the log line above still needs the count; the cache holds its own copy.
    entries = std::move (parsed);
    return true;
}

bool RemoteArchive::readFile (const juce::String& packId, const juce::String& path, const Access& access, int intent,
                              juce::MemoryBlock& out, juce::String& error, const ReadProgress& progress,
                              Timings* timings)
{
    if (timings != nullptr)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Must be asked before readDirectory, which fills the cache.
        timings->directoryFromCache = directories.count (packId.toLowerCase()) > 0;
    }

    auto start = nowTick();
    std::vector<ZipEntry> entries;

    if (! readDirectory (packId, access, entries, error, intent))
        return false;

    if (timings != nullptr)
        timings->directoryMs = since (start);

    // Points into the local vector, so entries must stay unchanged until the end of the method.
    // The match is exact, including case, and the first of two equal names wins.
    const ZipEntry* entry = nullptr;

    for (const auto& e : entries)
        if (e.name == path)
        {
            entry = &e;
            break;
        }

    if (entry == nullptr)
    {
        error = path + " pack arsivinde yok";
        return false;
    }

    // Checked before the header and data are requested, so a refused entry costs no transfer of
    // its contents.
    if (auto refused = zip::checkEntryLimits (*entry); refused.isNotEmpty())
    {
        error = refused;
        return false;
    }

    if (timings != nullptr)
    {
        const std::lock_guard<std::mutex> guard (lock);
        timings->signFromCache = addresses.count (addressKey (packId, intent)) > 0;
    }

    start = nowTick();
    juce::String address;

    // readDirectory keeps its address to itself, and on a cached directory it never asks for one;
    // usually this finds the one it stored.
    if (! signedAddress (packId, access, intent, address, error))
        return false;

    if (timings != nullptr)
        timings->signMs = since (start);

    start = nowTick();
    const auto headerOffset = entry->localHeaderOffset;
    // The data cannot be located from the directory alone: the name and extra field in the local
    // header have their own lengths, which may differ from the directory's.
    const auto header = readAtSignedAddress (packId, access, intent, address, [headerOffset] (const juce::String& a)
    {
        return readRange (a, headerOffset, zip::localHeaderSize, {});
    });

    if (! header.ok)
    {
        error = header.error;
        return false;
    }

    if (timings != nullptr)
        timings->headerMs = since (start);

    const auto dataOffset = zip::dataOffsetAfterLocalHeader (header.data.getData(), header.data.getSize(), headerOffset);

    if (dataOffset < 0)
    {
        error = "yerel baslik imzasi yok: " + entry->name;
        return false;
    }

    // The size comes from the directory, since a zip may leave it at 0 in the local header. An
    // empty entry sends no request, as readRange answers a length of 0 itself.
    const auto size = entry->compressedSize;
    // progress is captured by reference, which holds because read runs before readAtSignedAddress
    // returns.
    const auto data = readAtSignedAddress (packId, access, intent, address, [dataOffset, size, &progress] (const juce::String& a)
    {
        return readRange (a, dataOffset, size, progress);
    });

    if (! data.ok)
    {
        error = data.error;
        return false;
    }

    if (timings != nullptr)
    {
        // These three describe the data request alone; the header request has only its total in
        // headerMs.
        timings->handshakeMs = data.handshakeMs;
        timings->firstByteMs = data.firstByteMs;
        timings->lastByteMs = data.lastByteMs;
    }

    start = nowTick();
    const bool decoded = decodeEntryData (data.data.getData(), data.data.getSize(), *entry, out, error);

    if (timings != nullptr)
        timings->inflateMs = since (start);

    return decoded;
}

} // namespace brisel::orvolite::samples
