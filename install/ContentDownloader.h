#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace brisel::orvolite
{

/** The background thread that fetches files one at a time: each is written as fileName + ".part"
    beside its final place, resumed with a range request, checked for size and SHA-256 and moved
    into place. Progress is read by copying a Snapshot; results arrive as posted callbacks. */
class ContentDownloader : public juce::Thread
{
public:
    /** One file to fetch. */
    struct Job
    {
        juce::String productId;
        juce::String itemId;              // used in log lines
        juce::String title;               // shown while the job runs
        juce::File folder;                // created with its parents when missing
        juce::String fileName;            // a plain name inside folder; the partial file adds ".part"
        juce::String url;
        juce::int64 expectedBytes = 0;    // exact size; 0 or less: not given
        juce::String sha256;              // hexadecimal, any case; empty: no digest check
        juce::String integrityFailureText; // empty: the default text
        juce::int64 minimumBytes = 0;     // smallest complete size when expectedBytes is not given
        juce::int64 nominalBytes = 0;     // total to show when expectedBytes is not given
        juce::int64 maxBytes = 0;         // most bytes taken when expectedBytes is not given; 0: defaultMaxBytes
    };

    /** The cap of a body whose size the job does not know, unless the job gives its own. */
    static constexpr juce::int64 defaultMaxBytes = (juce::int64) 16 << 30;

    /** Why a job failed. The downloader reports the kind; the words are chosen where it is shown. */
    enum class ErrorKind
    {
        none,
        cancelled,      // paused or cancelled by the owner
        unreachable,    // no answer from the server
        interrupted,    // the transfer broke, stalled, or brought nothing
        serverStatus,   // an answer that was not a usable 2xx (status holds it)
        tooLarge,       // the server sent or announced more than the job takes (status holds the answer's)
        incomplete,     // fewer bytes than expected
        cannotOpen,     // the ".part" could not be opened
        diskWrite,      // a write failed, or the file system has no room for the rest
        integrity,      // the digest did not match
        unsafeName,     // the job's file name could leave its folder
        finalise        // the finished ".part" could not be moved into place
    };

    /** A failed job: its kind and the facts its sentence needs. */
    struct Failure
    {
        ErrorKind kind = ErrorKind::none;
        juce::File file;                   // the job's final file
        int status = 0;                    // serverStatus, tooLarge
        juce::int64 bytesReceived = 0;     // incomplete
        juce::int64 bytesExpected = 0;     // incomplete
        bool againstAnnouncedSize = false; // incomplete: held against the answer's own length
        juce::String integrityText;        // integrity: the job's own sentence, when it gives one
    };

    /** A copy of the progress state. */
    struct Snapshot
    {
        bool active = false;
        bool failed = false;
        Failure failure;                  // kind none while nothing failed
        juce::String currentProductId;
        juce::String currentTitle;
        juce::int64 bytesDone = 0;
        juce::int64 bytesTotal = 0;
        int jobsDone = 0;
        int jobsTotal = 0;
        double bytesPerSecond = 0.0;
        int secondsLeft = -1;
    };

    ContentDownloader();

    /** Clears the liveness flag first (queued callbacks are then dropped), then stops the thread
        with a 10 s time-out. */
    ~ContentDownloader() override;

    /** Hands a list to the thread, smallest expectedBytes first. Dropped without a report while a
        list is active, or when the previous run does not end within 5 s. Message thread. */
    void startJobs (std::vector<Job> jobsToRun);

    /** The progress copy. Any thread. */
    Snapshot snapshot() const;

    /** Posted to the message thread; set before the first startJobs and not changed afterwards. */
    std::function<void (const juce::String& productId, const juce::String& itemId)> onItemReady;
    std::function<void()> onAllDone;
    std::function<void (const Failure& failure)> onFailed;

    /** Set by the owner before signalThreadShouldExit: true deletes the current ".part" (cancel),
        false keeps it for a resume (pause). Reset by startJobs. */
    std::atomic<bool> discardPartial { false };

    /** How long a transfer may go without a byte before it counts as interrupted (default 30 s). */
    void setStallTimeoutMs (int ms) { stallTimeoutMs = ms; }

    void run() override;

private:
    struct PassResult
    {
        bool ok = false;
        Failure failure;
        bool said416 = false;
    };

    PassResult downloadJob (const Job& job);
    PassResult finishJob (const Job& job, juce::int64 received, const juce::String& digestOfPart);
    bool finishedFileIsComplete (const Job& job) const;
    void postItemReady (const juce::String& productId, const juce::String& itemId);
    void postAllDone();
    void postFailed (const Failure& failure);

    class PartWriter;

    juce::CriticalSection lock;
    std::vector<Job> jobs;
    Snapshot state;
    std::atomic<int> stallTimeoutMs { 30000 };
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentDownloader)
};

/** The sentence shown for a failed download ("Download cancelled.", "Download failed (server said
    503).", ...); empty for no failure. */
juce::String downloadFailureText (const ContentDownloader::Failure& failure);

namespace face
{
    /** The short upper-case reason shown for a failed download; empty for no failure or a stop. */
    juce::String downloadErrorReason (const ContentDownloader::Failure& failure);
}

} // namespace brisel::orvolite
