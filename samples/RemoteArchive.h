#pragma once

#include "samples/RangeGet.h"
#include "samples/ZipRecords.h"

#include <map>
#include <mutex>

namespace brisel::orvolite::samples
{

/** Reads single files out of a pack's zip on the service's storage with range requests, against a
    short-lived signed address. Caches each pack's directory for the run and each pack's signed
    addresses for their lifetime. All calls block and may run on many threads at once; the one lock
    is never held during a request. */
class RemoteArchive
{
public:
    /** What the samples model knows of a pack: its address endpoint and the session token. */
    struct Access
    {
        juce::String downloadEndpoint;
        juce::String token;
    };

    /** Where the time of one file read went (for the fetcher's stage log). */
    struct Timings
    {
        int directoryMs = 0, signMs = 0, headerMs = 0, handshakeMs = 0, firstByteMs = 0, lastByteMs = 0, inflateMs = 0;
        bool directoryFromCache = false;
        bool signFromCache = false;
    };

    static constexpr int intentDownload = 0;
    static constexpr int intentPreview = 1;
    static constexpr juce::int64 previewLifetimeMs = 225000;     // 3 min 45 s
    static constexpr juce::int64 downloadLifetimeMs = 2700000;   // 45 min

    /** A reader with empty caches (tests make their own; the program uses getInstance). */
    RemoteArchive() = default;

    /** The archive of the registered SampleServices. */
    static RemoteArchive& getInstance();

    /** One file of the pack's archive, decoded and checked; on false the error says why. */
    bool readFile (const juce::String& packId, const juce::String& path, const Access& access, int intent,
                   juce::MemoryBlock& out, juce::String& error, const ReadProgress& progress = {},
                   Timings* timings = nullptr);

    /** The pack's usable entries, from the cache or from the archive. */
    bool readDirectory (const juce::String& packId, const Access& access, std::vector<ZipEntry>& entries,
                        juce::String& error, int intent);

    /** A download address for the pack and intent, from the cache while fresh or from the service. */
    bool signedAddress (const juce::String& packId, const Access& access, int intent, juce::String& address,
                        juce::String& error);

private:
    struct SignedAddress
    {
        juce::String address;
        juce::int64 receivedAtMs = 0;
    };

    static juce::String addressKey (const juce::String& packId, int intent);

    /** A range read at the pack's signed address; storage refusing the address (401/403) drops it
        and the read is tried once more with a new one. */
    RangeResult readAtSignedAddress (const juce::String& packId, const Access& access, int intent,
                                     juce::String& address, const std::function<RangeResult (const juce::String&)>& read);

    void forgetAddress (const juce::String& packId, int intent, const juce::String& address);

    std::mutex lock;
    std::map<juce::String, SignedAddress> addresses;
    std::map<juce::String, std::vector<ZipEntry>> directories;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteArchive)
};

} // namespace brisel::orvolite::samples
