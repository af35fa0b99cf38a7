#pragma once

#include "platform/WorkerPool.h"
#include "samples/RemoteArchive.h"
#include "samples/Row.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace brisel::orvolite::samples
{

class PeaksCache;

/** The status of one download. A key without an entry reads as a default value. */
struct FetchStatus
{
    int state = 0;                  // 0 none, 1 fetching, 2 failed
    juce::int64 bytesDone = 0;
    juce::int64 bytesTotal = 0;
    juce::String error;             // when state is 2
};

/** Turns a sample row into a file on disk: a download into its pack folder, a playable preview in
    the size-capped preview cache, or a peaks fetch. Every public call is made on the message thread;
    the slow work runs on two pools of three threads, and results come back as posted messages that
    are dropped once the fetcher is being destroyed. */
class SampleFetcher
{
public:
    /** Receives the file (empty on failure) and the failure text (empty on success). */
    using Callback = std::function<void (const juce::File& file, const juce::String& error)>;
    using ArchiveAccess = std::function<RemoteArchive::Access (const juce::String& packId)>;

    static constexpr juce::int64 previewCapBytes = 524288000;  // 500 MiB

    /** A fetcher with an archive reader and peaks cache of its own (tests). */
    SampleFetcher();

    /** A fetcher on the given reader and cache, which must outlive it (SampleServices). */
    SampleFetcher (RemoteArchive& archiveToUse, PeaksCache& peaksToUse);

    /** Drops every late result, then stops the pools (4000 ms and 2000 ms at most). */
    ~SampleFetcher();

    /** The fetcher of the registered SampleServices. */
    static SampleFetcher& getInstance();

    /** How to reach a pack's remote archive; may be empty. Any thread. */
    void setArchiveAccess (ArchiveAccess access);

    FetchStatus fetchStatus (const juce::String& packId, const juce::String& path) const;
    bool isFetching (const juce::String& packId, const juce::String& path) const;

    /** Forgets a failed download so it can be asked for again; nothing for other states. */
    void clearFailure (const juce::String& packId, const juce::String& path);

    /** Puts the sound into its pack folder. The callback is called at once when the file is there
        already (or the row has no file), else on a later message; requests for one sound share a job. */
    void requestDownload (const Row& row, Callback callback);

    /** A playable file for the row: at once from disk when it can be, else from a pool job. */
    void requestPreview (const Row& row, Callback callback);

    /** The preview the player uses now; cap enforcement never deletes it. */
    void setPlayingFile (const juce::File& file);

    /** Queues a peaks fetch for the row when it has a peaks address and PeaksCache lets it through;
        completion runs on the message thread after peaks were stored. */
    void requestPeaks (const Row& row, std::function<void()> completion);

    /** Withdraws the queued peaks jobs whose keys are not in the set; running jobs stay. */
    void cancelPeaksExcept (const std::set<juce::String>& keysToKeep);

    /** The lower-cased pack id, "/" and the path. */
    static juce::String sampleKey (const juce::String& packId, const juce::String& path);
    /** "play|" + lower-cased pack id + "/" + the row's file, or its id when it has none. */
    static juce::String previewKey (const Row& row);
    /** The lower-cased pack id, "/" and the row's file, or its id when it has none. */
    static juce::String peaksKey (const Row& row);

    /** Lower-cased pack id, "-", 16 hex digits of the path's 64-bit FNV-1a, "." + lower-cased extension. */
    static juce::String previewCacheName (const juce::String& packId, const juce::String& path);

    /** Data folder / "OrvoCache" / "previews". Not created here. */
    static juce::File previewFolder();

    /** Deletes the least recently used preview files until the folder is within the cap, never the
        kept file nor hidden temporary files. Returns the number deleted. Any thread. */
    static int enforcePreviewCap (const juce::File& folder, const juce::File& keep, juce::int64 cap = previewCapBytes);

    PeaksCache& peaksCache() { return peaks; }

    /** Number of queued or running peaks jobs. Message thread. */
    int queuedPeaksJobs() const { return (int) peaksJobs.size(); }

private:
    friend class DownloadJob;
    friend class PreviewJob;

    struct DownloadResult
    {
        juce::String key;
        juce::File file;
        juce::String error;
        juce::uint32 requestTick = 0;
        juce::String door;
    };

    RemoteArchive::Access accessFor (const juce::String& packId);
    void downloadProgress (const juce::String& key, juce::int64 done, juce::int64 total);
    void downloadFinished (const DownloadResult& result);
    void previewFinished (const juce::String& key, const juce::File& file, const juce::String& error);

    std::unique_ptr<RemoteArchive> ownArchive;
    std::unique_ptr<PeaksCache> ownPeaks;
    RemoteArchive& archive;
    PeaksCache& peaks;

    platform::WorkerPool samplesPool;
    platform::WorkerPool peaksPool;
    std::map<juce::String, juce::ThreadPoolJob*> peaksJobs;
    ArchiveAccess archiveAccess;
    juce::CriticalSection lock;
    std::map<juce::String, FetchStatus> statusByKey;
    std::map<juce::String, std::vector<Callback>> downloadWaiters;
    std::map<juce::String, std::vector<Callback>> previewWaiters;
    juce::File playingFile;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleFetcher)
};

} // namespace brisel::orvolite::samples
