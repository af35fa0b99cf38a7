#pragma once

#include "platform/WorkerPool.h"

#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace brisel::orvolite
{

/** The cover pictures named by address: in memory for the run and on disk in
    <data folder>/OrvoCache/images, fetched on a pool of two threads. Addresses that failed are not
    asked again before their retry time, which "failures.json" keeps across runs.
    Every member function runs on the message thread unless it is static. */
class ArtworkCache
{
public:
    struct Entry
    {
        juce::Image image;
        juce::Image backdrop;
        bool fetching = false;
        bool blocked = false;
    };

    struct Failure
    {
        juce::int64 retryAtMs = 0;
        juce::int32 failure = 2;
    };

    /** The answer of findFirst: state 0 pending, 1 found, 2 none. */
    struct Lookup
    {
        juce::int32 state = 2;
        juce::Image image;
        juce::String url;
    };

    // Failure codes.
    static constexpr juce::int32 clientError = 0;   // 400-499
    static constexpr juce::int32 serverError = 1;   // 500 and above
    static constexpr juce::int32 otherFailure = 2;  // no answer, any other status
    static constexpr juce::int32 notAPicture = 3;   // 2xx but empty or not decodable

    static constexpr juce::int64 longRetryMs = 43200000;  // 12 hours
    static constexpr juce::int64 shortRetryMs = 300000;   // 5 minutes

    /** The most bytes read of one answer; the rest is cut off. */
    static constexpr int maxPictureBytes = 8388608;
    /** Pictures larger than this are refused before they are decoded (ARGB needs 4 bytes a pixel). */
    static constexpr int maxPictureSide = 12000;
    static constexpr juce::int64 maxPicturePixels = 40000000;

    ArtworkCache();

    /** Clears the liveness flag, then stops the pool (running fetches are interrupted, at most 2 s). */
    ~ArtworkCache();

    /** Called on the message thread after every fetch has ended, success or failure. */
    std::function<void()> onChange;

    /** The picture of an address, or a null image while it is fetched, while it is blocked, or
        when the address is not a web address. Reads at most one disk file; never waits for the network. */
    juce::Image getImage (const juce::String& url);

    /** The blurred backdrop of a picture already in memory that is not near 16:9; else null.
        Starts nothing. */
    juce::Image getBackdrop (const juce::String& url);

    /** The best available picture among alternatives in preference order; starts at most one fetch. */
    Lookup findFirst (const juce::StringArray& urls);

    /** Empties memory and the images folder; returns the number of files deleted. */
    int clearAll();

    /** Total size of the files directly in the images folder. Any thread. */
    static juce::int64 diskUsage();

    /** The images folder. */
    static juce::File imagesFolder();

    /** The file an address is cached in: 32 hex digits of its SHA-256 and its extension. */
    static juce::File fileFor (const juce::String& url);

    /** The extension used for an address's file ("img" unless the path ends in a short plain one). */
    static juce::String extensionFor (const juce::String& url);

    /** Decodes picture bytes, refusing sizes above the limits before any pixel is allocated.
        Null when the bytes are not a picture. Any thread. */
    static juce::Image decodePicture (const void* data, size_t numBytes);

    /** The failure records (loaded on first use). For tests and the settings page. */
    const std::map<juce::String, Failure>& failureRecords();

private:
    struct FetchJob;

    bool isBlocked (const juce::String& url);
    void loadFailures();
    void saveFailures();
    void store (const juce::String& url, const juce::Image& image);
    void startFetch (const juce::String& url, Entry& entry);
    juce::Image loadFromDisk (const juce::String& url);
    void fetchEnded (const juce::String& url, const juce::Image& image, juce::int32 code);

    std::map<juce::String, Failure> failures;
    bool failuresLoaded = false;
    std::map<juce::String, Entry> entries;
    std::set<juce::String> running;   // addresses whose job has not reported yet; kept through clearAll
    platform::WorkerPool pool { 2, "Orvo artwork" };
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtworkCache)
};

/** True for a null image, one less than 1 pixel high, or one within 6% of the 16:9 shape. */
bool isNearSixteenByNine (const juce::Image& image);

} // namespace brisel::orvolite
