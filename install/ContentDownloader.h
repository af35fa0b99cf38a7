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
    };

    /** A copy of the progress state. */
    struct Snapshot
    {
        bool active = false;
        bool failed = false;
        juce::String errorText;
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
    std::function<void (const juce::String& errorText)> onFailed;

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
        juce::String errorText;
        bool said416 = false;
    };

    PassResult downloadJob (const Job& job);
    PassResult finishJob (const Job& job, juce::int64 received, const juce::String& digestOfPart);
    bool finishedFileIsComplete (const Job& job) const;
    void postItemReady (const juce::String& productId, const juce::String& itemId);
    void postAllDone();
    void postFailed (const juce::String& errorText);

    class PartWriter;

    juce::CriticalSection lock;
    std::vector<Job> jobs;
    Snapshot state;
    std::atomic<int> stallTimeoutMs { 30000 };
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentDownloader)
};

namespace face
{
    /** The short upper-case reason shown for a downloader error text; empty for no error or a stop. */
    juce::String downloadErrorReason (const juce::String& errorText);
}

} // namespace brisel::orvolite
