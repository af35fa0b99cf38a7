/*
 * Downloads a queue of files one after another on a background thread, each into a ".part" that
 * takes its final name only after its size and digest have been checked. run() takes the front
 * job, skips it when the finished file is already good, and otherwise goes through downloadJob,
 * which streams the answer into a PartWriter, and finishJob, which checks and renames. A
 * BackgroundDigest hashes the ".part" while it grows. The queue and the published state are shared
 * with callers under one lock, and callbacks are posted to the message thread behind an alive
 * flag. The first failure ends the run, and in most cases the ".part" stays so that a later run
 * can resume it.
 */
#include "install/ContentDownloader.h"

#include "base/FileDigest.h"
#include "base/LogRedaction.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/http/HttpClient.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace brisel::orvolite
{

namespace
{
    namespace http = platform::http;

    static constexpr int connectTimeoutMs = 15000;
    static constexpr int maxRedirects = 5;
    // Also the distance by which the digest trails the writer: up to this many accepted bytes may
    // still sit in the stream and not in the file.
    static constexpr size_t writeBufferBytes = 16384;
    static constexpr double rateSampleMs = 500.0;
    static constexpr double rateSmoothing = 0.25;   // weight of the newest sample
    static constexpr int threadStopTimeoutMs = 10000;
    static constexpr int previousRunTimeoutMs = 5000;
    static constexpr size_t digestBlockBytes = 1 << 20;  // read back and hashed at a time
    static constexpr size_t digestWakeBytes = 1 << 20;   // the hashing thread wakes for this much
    static constexpr juce::int64 spaceCheckBytes = 4 << 20;   // free space is asked again after this much
    static constexpr juce::int64 spaceReserveBytes = 1 << 20; // a body of unknown size leaves this much free

    using ErrorKind = ContentDownloader::ErrorKind;
    using Failure = ContentDownloader::Failure;

    juce::String sizeDescription (juce::int64 bytes)
    {
        return juce::File::descriptionOfSizeInBytes (bytes);
    }

    void logLine (const juce::String& line)
    {
        logRedacted (line);
    }

    // A file name from job data must stay inside the job's folder.
    using platform::isPlainFileName;

    juce::File partFileOf (const ContentDownloader::Job& job)
    {
        return job.folder.getChildFile (job.fileName + ".part");
    }

    juce::File finalFileOf (const ContentDownloader::Job& job)
    {
        return job.folder.getChildFile (job.fileName);
    }

    // The file is left empty for an unsafe name, so no path is ever built from such a name for a
    // message.
    Failure failureOf (const ContentDownloader::Job& job, ErrorKind kind, int status = 0)
    {
        Failure failure;
        failure.kind = kind;
        failure.file = isPlainFileName (job.fileName) ? finalFileOf (job) : juce::File();
        failure.status = status;
        failure.integrityText = job.integrityFailureText;
        return failure;
    }

    /** The most bytes the job's file may hold. */
    juce::int64 byteLimitOf (const ContentDownloader::Job& job)
    {
        // A known exact size wins over maxBytes, and the default applies only when the job gives
        // neither.
        if (job.expectedBytes >= 1)
            return job.expectedBytes;

        return job.maxBytes >= 1 ? job.maxBytes : ContentDownloader::defaultMaxBytes;
    }

    /** False when the file system of the folder is known to lack room for this many more bytes. */
    bool roomFor (const juce::File& folder, juce::int64 bytes)
    {
        // A negative answer means the free space is unknown, and that counts as room: the download
        // is tried rather than refused on a guess.
        const auto free = platform::freeBytesOn (folder);
        return free < 0 || free >= bytes;
    }

    /** The first byte offset of a "bytes a-b/n" Content-Range, or -1 when it does not read. */
    juce::int64 contentRangeStart (const juce::String& value)
    {
        auto text = value.trim();

        if (! text.startsWithIgnoreCase ("bytes "))
            return -1;

        auto first = text.substring (6).trimStart().upToFirstOccurrenceOf ("-", false, false).trim();

        if (first.isEmpty() || ! first.containsOnly ("0123456789"))
            return -1;

        return first.getLargeIntValue();
    }

    /** SHA-256 of a ".part" while it is being written, computed on a thread of its own so that
        hashing runs beside the transfer instead of after it. The hashing thread reads the bytes
        back from the file (from the page cache, as they were just written) up to the point the
        writer says is on disk: the writer never copies a byte for it and never waits for it, and
        a resumed ".part" is hashed from its start like the rest. */
    class BackgroundDigest
    {
    public:
        /** The file must exist and hold onDisk bytes already. */
        BackgroundDigest (const juce::File& partFile, juce::int64 onDisk)
            : available (onDisk)
        {
            // A descriptor of its own, read with pread, which carries its offset in the call, so
            // the reads never disturb the position of the writer's stream.
            fd = ::open (partFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

            // Without a descriptor no worker starts and finish() returns an empty string, which
            // makes finishJob hash the file itself.
            if (fd < 0)
                failed = true;
            else
                worker = std::thread ([this] { hashAll(); });
        }

        ~BackgroundDigest()
        {
            {
                // The flag is set under the mutex so the worker cannot check its wait condition,
                // miss the change and then go to sleep for good.
                const std::lock_guard<std::mutex> sl (mutex);
                abandoned = true;
            }

            changed.notify_all();

            // The worker uses the descriptor and the members, so it has to be gone before the
            // descriptor is closed. It looks at abandoned after each block, so the wait here is
            // about one block's work.
            if (worker.joinable())
                worker.join();

            if (fd >= 0)
                ::close (fd);
        }

        /** The writer's word that the file now holds at least this many bytes. Cheap: it only
            wakes the hashing thread once a block is waiting. */
        void advance (juce::int64 onDisk)
        {
            bool wake = false;

            {
                const std::lock_guard<std::mutex> sl (mutex);

                // Calls that bring nothing new end here, as do the negative values of a transfer's
                // start: 1000 bytes received less the 16384 of the write buffer gives -15384.
                if (onDisk <= available)
                    return;

                available = onDisk;
                // A worker that is busy hashing needs no wake, as it looks at available again
                // before it sleeps. With 3 MiB on disk and 2 MiB hashed a waiting worker is woken;
                // with 2.5 MiB on disk it sleeps on.
                wake = hasherWaiting && available - hashed >= (juce::int64) digestWakeBytes;
            }

            if (wake)
                changed.notify_all();
        }

        /** Once the file is closed at finalBytes: waits for those bytes to be hashed; empty when
            hashing failed or the file held fewer. Call once. */
        juce::String finish (juce::int64 finalBytes)
        {
            {
                // Setting finished lifts the one-block threshold, so the worker also takes a tail
                // shorter than digestWakeBytes.
                const std::lock_guard<std::mutex> sl (mutex);
                available = finalBytes;
                finished = true;
            }

            changed.notify_all();

            if (worker.joinable())
                worker.join();

            // After the join no other thread touches these members, so they are read without the
            // mutex. finishHex closes the hash, which is why this may run only once.
            return failed || hashed != finalBytes ? juce::String() : hasher.finishHex();
        }

    private:
        void hashAll()
        {
            juce::HeapBlock<char> block (digestBlockBytes);

            for (;;)
            {
                juce::int64 end = 0;

                {
                    std::unique_lock<std::mutex> sl (mutex);
                    hasherWaiting = true;
                    // The condition is tested before sleeping, so bytes that were on disk from the
                    // start, as in a resumed ".part", are hashed at once if they fill a block.
                    changed.wait (sl, [this] { return abandoned || finished || available - hashed >= (juce::int64) digestWakeBytes; });
                    hasherWaiting = false;

                    // finished alone does not end the loop: with 2.5 MiB in the file and 2 MiB
                    // hashed, the last half MiB is still read, and the next round leaves here.
                    if (abandoned || (finished && hashed >= available))
                        return;

                    // A copy of the mark, so the reads and the hashing below run without the mutex
                    // and advance() is not held up by them.
                    end = available;
                }

                // Only this thread moves `hashed`, so it reads it without the lock.
                while (hashed < end)
                {
                    const auto wanted = (size_t) juce::jmin ((juce::int64) digestBlockBytes, end - hashed);
                    const auto got = ::pread (fd, block.get(), wanted, (off_t) hashed);

                    // A signal cut the read short before it brought anything; the same range is
                    // simply read again.
                    if (got < 0 && errno == EINTR)
                        continue;

                    // Zero bytes means the file is shorter than the writer said. It counts as a
                    // failure, since a digest of fewer bytes must not pass for one of the whole
                    // file.
                    if (got <= 0 || ! hasher.update (block.get(), (size_t) got))
                    {
                        const std::lock_guard<std::mutex> sl (mutex);
                        failed = true;
                        return;
                    }

                    // Written under the mutex because advance() reads hashed from the writer's
                    // thread.
                    const std::lock_guard<std::mutex> sl (mutex);
                    hashed += got;

                    if (abandoned)
                        return;
                }
            }
        }

        int fd = -1;
        // Both count bytes from the start of the file. The mutex guards them and the flags below
        // while the worker runs; available is moved by the writer and hashed by the worker.
        juce::int64 available = 0, hashed = 0;
        bool finished = false, abandoned = false, failed = false, hasherWaiting = false;
        std::mutex mutex;
        std::condition_variable changed;
        platform::Sha256 hasher;
        std::thread worker;
    };
}

//==============================================================================
/** Streams the body of one pass into the ".part", hashing what it writes and sampling the rate. */
class ContentDownloader::PartWriter final : public http::BodySink
{
public:
    // Why begin() or write() returned false. The HTTP client only learns that the sink gave up, so
    // downloadJob reads this afterwards to choose the failure.
    enum class Refusal { none, stopped, status, openFailed, writeFailed, badRange, tooLarge, noSpace };

    // Keeps references to the downloader and the job, so both must outlive the writer; downloadJob
    // holds it on its stack for a single request.
    PartWriter (ContentDownloader& ownerIn, const Job& jobIn, juce::int64 offsetIn)
        : owner (ownerIn), job (jobIn), part (partFileOf (jobIn)), offset (offsetIn)
    {
    }

    // Judges the answer before anything is stored: first the status, then the announced size
    // against the limit, then the disk space. The stream is opened only when all three pass, and
    // started stays false otherwise.
    bool begin (const http::Response& head) override
    {
        status = head.status;

        if (owner.threadShouldExit())
            return refuse (Refusal::stopped);

        // Only a 2xx body is ever written, and a 206 only when a range was asked for and it
        // starts where our ".part" ends.
        if (status == 206)
        {
            // A 206 without a Range request would be a piece of the file with nothing before it.
            if (offset <= 0)
                return refuse (Refusal::status);

            auto rangeHeader = head.headers.get ("Content-Range");

            if (rangeHeader.isNotEmpty() && contentRangeStart (rangeHeader) != offset)
                return refuse (Refusal::badRange);
        }
        else if (status == 200)
        {
            // The server ignored the Range header and sends the whole file, so the old bytes go;
            // writing on at the old offset would put the file's start behind them.
            if (offset > 0)
            {
                part.deleteFile();
                offset = 0;
            }
        }
        else
        {
            return refuse (Refusal::status);
        }

        auto lengthText = head.headers.get ("Content-Length").trim();
        auto length = lengthText.containsOnly ("0123456789") && lengthText.isNotEmpty() ? lengthText.getLargeIntValue() : (juce::int64) 0;
        // Content-Length covers only what this answer brings. Resuming at 4000 with a length of
        // 6000 gives a total of 10000. A missing or unreadable length gives 0, which stands for
        // unknown.
        announcedTotal = length >= 1 ? offset + length : 0;
        limit = byteLimitOf (job);

        // More than the job takes is refused before a byte is written, and so is a body the disk
        // cannot hold.
        if (announcedTotal > limit)
            return refuse (Refusal::tooLarge);

        // Only the bytes still missing need room, as the resumed ones are on the disk already. Of
        // 10000 expected with 4000 present, 6000 are asked for.
        const auto toCome = announcedTotal >= 1 ? announcedTotal - offset
                          : job.expectedBytes >= 1 ? job.expectedBytes - offset
                                                   : spaceReserveBytes;

        if (! roomFor (part.getParentDirectory(), toCome))
            return refuse (Refusal::noSpace);

        // The size set by run() was nominal or a minimum, so the server's figure replaces it; an
        // exact expectedBytes is never overridden.
        if (job.expectedBytes < 1 && announcedTotal >= 1)
        {
            const juce::ScopedLock sl (owner.lock);
            owner.state.bytesTotal = announcedTotal;
        }

        stream = std::make_unique<juce::FileOutputStream> (part, writeBufferBytes);

        if (! stream->openedOk())
        {
            stream.reset();
            return refuse (Refusal::openFailed);
        }

        // FileOutputStream opens an existing file without emptying it, so a fresh start has to
        // truncate, or the tail of a longer old file would remain.
        if (offset > 0)
        {
            stream->setPosition (offset);
        }
        else
        {
            stream->setPosition (0);
            stream->truncate();
        }

        // The digest covers the whole file, a resumed ".part"'s existing bytes too.
        if (job.sha256.isNotEmpty())
            digest = std::make_unique<BackgroundDigest> (part, offset);

        logLine ("[Content] " + job.itemId + " "
                 + (offset > 0 ? "resuming at " + sizeDescription (offset) : juce::String ("starting"))
                 + " (http " + juce::String (status) + ")");

        received = offset;
        lastSpaceCheck = received;
        // The rate counts from the resume point. Starting from 0 would credit the bytes of an
        // earlier run to the first sample.
        sampleBytes = received;
        sampleMs = juce::Time::getMillisecondCounterHiRes();
        started = true;
        return true;
    }

    // Stores one chunk, then publishes progress and decides whether the transfer goes on. Runs on
    // the downloader's thread, between begin() and close().
    bool write (const void* data, size_t numBytes) override
    {
        // Never past the limit: what fits is kept, the rest ends the transfer.
        const auto room = limit - received;
        // With a limit of 100 and 90 received, a chunk of 16 is cut to 10; those are written and
        // counted, and the transfer then ends as tooLarge.
        const bool overLimit = (juce::int64) numBytes > room;

        if (overLimit)
            numBytes = (size_t) juce::jmax ((juce::int64) 0, room);

        if (numBytes > 0 && ! stream->write (data, numBytes))
            return refuse (Refusal::writeFailed);

        received += (juce::int64) numBytes;

        // The stream holds less than its buffer; everything before that is in the file.
        if (digest != nullptr)
            digest->advance (received - (juce::int64) writeBufferBytes);

        publishProgress();

        if (overLimit)
            return refuse (Refusal::tooLarge);

        // Other programs use the disk too, so the check made in begin() can go stale. Asking once
        // per 4 MiB keeps the file system query out of the path of each chunk.
        if (received - lastSpaceCheck >= spaceCheckBytes)
        {
            lastSpaceCheck = received;
            const auto total = job.expectedBytes >= 1 ? job.expectedBytes : announcedTotal;

            if (! roomFor (part.getParentDirectory(), total >= 1 ? total - received : spaceReserveBytes))
                return refuse (Refusal::noSpace);
        }

        if (owner.threadShouldExit())
            return refuse (Refusal::stopped);

        return true;
    }

    /** Flushes and closes the ".part"; false when the file stream reports an error. */
    bool close()
    {
        // Nothing was opened when begin() refused or was not reached, and that is no disk error.
        if (stream == nullptr)
            return true;

        // The last bytes may still be in the buffer, so a full disk can show up only now; the
        // status is read before the stream is dropped.
        stream->flush();
        auto ok = stream->getStatus().wasOk();
        stream.reset();
        return ok;
    }

    /** The digest of the bytes now in the ".part", or empty when it was not kept whole. Call
        after close. */
    juce::String digestOfPart()
    {
        // Waits for the hashing thread to reach received, which needs the bytes flushed by
        // close().
        return digest != nullptr ? digest->finish (received) : juce::String();
    }

    Refusal refusal = Refusal::none;
    int status = 0;
    bool started = false;
    juce::int64 announcedTotal = 0;
    juce::int64 received = 0;
    juce::int64 limit = 0;

private:
    bool refuse (Refusal why)
    {
        refusal = why;
        return false;
    }

    // Updates the byte count on each chunk but the rate and the time left only once per sample of
    // at least rateSampleMs, so the shown speed does not jump with chunk sizes.
    void publishProgress()
    {
        auto now = juce::Time::getMillisecondCounterHiRes();
        auto elapsed = now - sampleMs;

        if (elapsed < rateSampleMs)
        {
            const juce::ScopedLock sl (owner.lock);
            owner.state.bytesDone = received;
            return;
        }

        auto sampled = (double) (received - sampleBytes) / (elapsed / 1000.0);
        // The first sample is taken whole. After that, a rate of 1000 and a new sample of 2000
        // give 0.25 * 2000 + 0.75 * 1000 = 1250.
        rate = rate > 0.0 ? rateSmoothing * sampled + (1.0 - rateSmoothing) * rate : sampled;
        sampleBytes = received;
        sampleMs = now;

        auto total = job.expectedBytes >= 1 ? job.expectedBytes : announcedTotal;
        // 6,000,000 bytes left at 2,000,000 per second gives 3. An unknown total is 0, so received
        // < total fails and -1 says that there is no estimate; a rate of 1 or less does the same
        // and keeps the division in range.
        auto left = (rate > 1.0 && received < total) ? (int) ((double) (total - received) / rate) : -1;

        const juce::ScopedLock sl (owner.lock);
        owner.state.bytesDone = received;
        owner.state.bytesPerSecond = rate;
        owner.state.secondsLeft = left;
    }

    ContentDownloader& owner;
    const Job& job;
    juce::File part;
    juce::int64 offset;
    std::unique_ptr<juce::FileOutputStream> stream;
    std::unique_ptr<BackgroundDigest> digest;
    juce::int64 sampleBytes = 0;
    juce::int64 lastSpaceCheck = 0;
    double sampleMs = 0.0;
    double rate = 0.0;
};

//==============================================================================
ContentDownloader::ContentDownloader()
    : juce::Thread ("brisel orvo content downloader"),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

ContentDownloader::~ContentDownloader()
{
    // Cleared first, so callbacks already queued on the message thread find the flag false and
    // leave the members alone.
    alive->store (false);
    stopThread (threadStopTimeoutMs);
}

// Starts a run with these jobs. The call does nothing while a run is active or when the thread of
// the last one does not end in time.
void ContentDownloader::startJobs (std::vector<Job> jobsToRun)
{
    {
        const juce::ScopedLock sl (lock);

        if (state.active)
            return;
    }

    // run() clears state.active shortly before its thread ends, so a caller reacting to a callback
    // can arrive while that thread is still on its way out.
    if (isThreadRunning() && ! waitForThreadToExit (previousRunTimeoutMs))
        return;

    // A true left from an earlier cancel would make a plain stop of this run delete its ".part".
    discardPartial = false;

    // Smallest first, with unknown sizes counted as 0 and so ahead of the rest: 500, unknown, 200
    // becomes unknown, 200, 500. Equal sizes keep the caller's order.
    std::stable_sort (jobsToRun.begin(), jobsToRun.end(), [] (const Job& a, const Job& b)
    {
        return juce::jmax ((juce::int64) 0, a.expectedBytes) < juce::jmax ((juce::int64) 0, b.expectedBytes);
    });

    {
        // Queue and state change together, so a snapshot never pairs the new jobs with the old
        // run's counts.
        const juce::ScopedLock sl (lock);
        jobs = std::move (jobsToRun);
        state = Snapshot();
        state.active = true;
        state.jobsTotal = (int) jobs.size();
    }

    startThread();
}

ContentDownloader::Snapshot ContentDownloader::snapshot() const
{
    // Returns a copy taken under the lock, so the caller sees values that belong together and can
    // read them at leisure.
    const juce::ScopedLock sl (lock);
    return state;
}

//==============================================================================
bool ContentDownloader::finishedFileIsComplete (const Job& job) const
{
    // Decides whether run() can skip the download. Without a digest the size alone decides, and
    // with no exact size either, at least one byte is required, so an empty file does not count.
    auto file = finalFileOf (job);

    if (! file.existsAsFile())
        return false;

    auto size = file.getSize();
    auto sizeOk = job.expectedBytes >= 1 ? size == job.expectedBytes
                                         : size >= juce::jmax ((juce::int64) 1, job.minimumBytes);

    if (! sizeOk)
        return false;

    // A file that carries a digest counts only once it has been hashed.
    if (job.sha256.isNotEmpty())
        return sha256OfFile (file).equalsIgnoreCase (job.sha256.trim());

    return true;
}

// The thread's loop. A job stays at the front of the queue while it is worked on and is removed
// only on success; the first failure or stop leaves it there and ends the run.
void ContentDownloader::run()
{
    bool stoppedOnError = false;

    while (! threadShouldExit())
    {
        Job job;

        {
            const juce::ScopedLock sl (lock);

            if (jobs.empty())
                break;

            // A copy, so the long work below runs without the lock.
            job = jobs.front();
            state.currentProductId = job.productId;
            state.currentTitle = job.title;
            state.bytesDone = 0;
            // The best size known before the server answers: exact, then nominal, then the
            // minimum. PartWriter::begin puts the announced size here when there is no exact one.
            state.bytesTotal = job.expectedBytes >= 1 ? job.expectedBytes
                             : job.nominalBytes >= 1 ? job.nominalBytes
                                                     : job.minimumBytes;
            state.bytesPerSecond = 0.0;
            state.secondsLeft = -1;
        }

        PassResult result;

        // Checked before any path is used, so an unsafe name leads to no folder, no request and no
        // deletion.
        if (! isPlainFileName (job.fileName))
        {
            result.failure = failureOf (job, ErrorKind::unsafeName);
        }
        else
        {
            if (! job.folder.isDirectory())
                job.folder.createDirectory();

            if (finishedFileIsComplete (job))
            {
                result.ok = true;
            }
            else
            {
                result = downloadJob (job);

                // 416 means the server has nothing from our offset on. Either the ".part" is
                // already whole or it does not fit the server's file, and only a digest can tell
                // the two apart.
                if (! result.ok && result.said416 && ! threadShouldExit())
                {
                    auto part = partFileOf (job);
                    bool passedGate = false;

                    if (job.sha256.isNotEmpty() && part.existsAsFile())
                    {
                        // The empty digest makes finishJob hash the ".part" from the disk, as no
                        // transfer has run beside it.
                        auto finished = finishJob (job, part.getSize(), {});

                        if (finished.ok)
                        {
                            logLine ("[Content] " + job.itemId + ": server said 416 but the local .part passed its integrity gate - installed without re-downloading");
                            result = finished;
                            passedGate = true;
                        }
                    }

                    if (! passedGate)
                    {
                        logLine ("[Content] " + job.itemId + ": server said 416 for our resume offset - wiping the stale .part and restarting once from zero");
                        part.deleteFile();
                        // Tried once more only: with the ".part" gone no Range is sent, and a
                        // further failure of whatever kind ends the run.
                        result = downloadJob (job);
                    }
                }
            }
        }

        if (! result.ok)
        {
            auto stopRequested = threadShouldExit();

            // Only a stop with discardPartial set removes the ".part"; a plain stop keeps it for
            // the next run to resume.
            if (stopRequested && discardPartial.load())
            {
                auto part = partFileOf (job);
                juce::String outcome ("was not there");

                if (isPlainFileName (job.fileName) && part.exists())
                    outcome = part.deleteFile() ? "deleted" : "could NOT be deleted";

                logLine ("[Content] " + job.itemId + ": cancelled - partial file " + outcome);
            }

            const juce::ScopedLock sl (lock);
            state.active = false;
            // A stop asked for by the caller is not a failure, so onFailed is not posted for it,
            // though the snapshot still carries the failure record.
            state.failed = ! stopRequested;
            state.failure = result.failure;

            if (state.failed)
                postFailed (result.failure);

            stoppedOnError = true;
            break;
        }

        {
            const juce::ScopedLock sl (lock);

            if (! jobs.empty())
                jobs.erase (jobs.begin());

            ++state.jobsDone;
            state.currentTitle = {};
        }

        postItemReady (job.productId, job.itemId);
    }

    // The failing branch has already published the final state.
    if (stoppedOnError)
        return;

    const juce::ScopedLock sl (lock);
    state.active = false;

    // A stop that arrives between two jobs also ends the loop with jobs left over; the run is then
    // inactive, neither failed nor done.
    if (jobs.empty() && ! state.failed)
        postAllDone();
}

// One request for one job: resumes from the ".part" if there is one, then sorts the outcome into a
// failure kind. The order of the checks matters, since a stop also shows up as a failed transfer
// and must be recognised first.
ContentDownloader::PassResult ContentDownloader::downloadJob (const Job& job)
{
    PassResult result;
    auto part = partFileOf (job);
    juce::int64 offset = part.existsAsFile() ? part.getSize() : 0;

    // More bytes than the file may have cannot be its beginning, so there is nothing to resume.
    if (job.expectedBytes >= 1 && offset > job.expectedBytes)
    {
        part.deleteFile();
        offset = 0;
    }

    {
        const juce::ScopedLock sl (lock);
        state.bytesDone = offset;
    }

    // All bytes arrived in an earlier run that ended before the rename. No request is needed, only
    // the checks.
    if (job.expectedBytes >= 1 && offset == job.expectedBytes)
        return finishJob (job, offset, {});

    auto request = http::Request().withUrl (job.url)
                                  .withConnectTimeoutMs (connectTimeoutMs)
                                  .withStallTimeoutMs (stallTimeoutMs.load())
                                  .withMaxRedirects (maxRedirects);

    // Open-ended: with 4000 bytes present "bytes=4000-" asks for everything from the 4001st byte
    // on.
    if (offset >= 1)
        request = request.withHeader ("Range", "bytes=" + juce::String (offset) + "-");

    PartWriter writer (*this, job, offset);
    // The progress callback returns false once a stop is asked for, so a stop does not depend on
    // the next chunk reaching write().
    auto response = http::send (request, &writer, [this] (juce::int64, juce::int64) { return ! threadShouldExit(); });
    // Closed before any outcome is looked at, as the branches below may delete the ".part", hash
    // it or rename it.
    auto closedOk = writer.close();

    using Refusal = PartWriter::Refusal;

    if (writer.refusal == Refusal::stopped || response.error == http::ErrorKind::cancelled || threadShouldExit())
    {
        result.failure = failureOf (job, ErrorKind::cancelled);
        return result;
    }

    if (! response.answered())
    {
        result.failure = failureOf (job, ErrorKind::unreachable);
        return result;
    }

    // Kept apart from other statuses through said416, because run() can recover from this one.
    if (response.status == 416)
    {
        result.failure = failureOf (job, ErrorKind::serverStatus, 416);
        result.said416 = true;
        return result;
    }

    switch (writer.refusal)
    {
        case Refusal::badRange:
            // The answer does not continue our ".part": the next pass starts from zero.
            part.deleteFile();
            result.failure = failureOf (job, ErrorKind::serverStatus, response.status);
            return result;

        case Refusal::openFailed:
            result.failure = failureOf (job, ErrorKind::cannotOpen);
            return result;

        case Refusal::writeFailed:
        case Refusal::noSpace:
            result.failure = failureOf (job, ErrorKind::diskWrite);
            return result;

        case Refusal::tooLarge:
            logLine ("[Content] " + job.itemId + ": the server sent more than the "
                     + sizeDescription (writer.limit) + " this file may hold - stopped");
            result.failure = failureOf (job, ErrorKind::tooLarge, response.status);
            return result;

        case Refusal::status:
        case Refusal::stopped:
        case Refusal::none:
            break;
    }

    // Anything but a usable 2xx (also a redirect past the limit) fails without writing.
    if (! writer.started)
    {
        // A 2xx status with no refusal means the body never got to begin(), so the connection is
        // to blame and not the server's answer.
        if (writer.refusal == Refusal::none && response.status >= 200 && response.status < 300)
            result.failure = failureOf (job, ErrorKind::interrupted);
        else
            result.failure = failureOf (job, ErrorKind::serverStatus, response.status);

        return result;
    }

    // A failed flush leaves fewer bytes in the file than received says, so the size comparison
    // below could not be relied on.
    if (! closedOk || response.error == http::ErrorKind::sinkFailed)
    {
        result.failure = failureOf (job, ErrorKind::diskWrite);
        return result;
    }

    auto received = writer.received;
    auto announced = writer.announcedTotal;

    if (response.error != http::ErrorKind::none)
    {
        // A broken body with no size to hold it against cannot be told from a whole one.
        if (response.error != http::ErrorKind::transfer || (announced < 1 && job.expectedBytes < 1))
        {
            result.failure = failureOf (job, ErrorKind::interrupted);
            return result;
        }
    }

    // A transfer error with a known size comes this far too, and the count decides. With 5000
    // announced, 5000 received goes on to finishJob and 3000 is incomplete. An exact expectedBytes
    // is compared in finishJob instead.
    if (job.expectedBytes >= 1 || announced < 1 || received == announced)
        return finishJob (job, received, writer.digestOfPart());

    // The ".part" is kept, so the next run asks only for the rest.
    result.failure = failureOf (job, ErrorKind::incomplete);
    result.failure.bytesReceived = received;
    result.failure.bytesExpected = announced;
    result.failure.againstAnnouncedSize = true;
    return result;
}

// The gate between ".part" and final name: size first, then digest, then the rename. An empty
// digestOfPart means that none was computed during the transfer.
ContentDownloader::PassResult ContentDownloader::finishJob (const Job& job, juce::int64 received,
                                                            const juce::String& digestOfPart)
{
    PassResult result;
    auto part = partFileOf (job);

    // Both the count and the size on disk must match. The ".part" is not deleted here, as a short
    // one can be resumed.
    if (job.expectedBytes >= 1 && (received != job.expectedBytes || part.getSize() != job.expectedBytes))
    {
        result.failure = failureOf (job, ErrorKind::incomplete);
        result.failure.bytesReceived = received;
        result.failure.bytesExpected = job.expectedBytes;
        return result;
    }

    // An answer that brought nothing, with no size to say that nothing is right, is no file.
    if (job.expectedBytes < 1 && (received < 1 || part.getSize() < 1))
    {
        part.deleteFile();
        logLine ("[Content] " + job.itemId + ": the answer brought no bytes - not counted as a file");
        result.failure = failureOf (job, ErrorKind::interrupted);
        return result;
    }

    if (job.sha256.isNotEmpty())
    {
        // Reading the whole file again is the fallback for when the background digest failed or
        // never ran.
        auto digest = digestOfPart.isNotEmpty() ? digestOfPart : sha256OfFile (part);

        // A digest that cannot be computed counts as a mismatch. The ".part" goes in both cases,
        // since resuming would only add to bytes that did not pass.
        if (digest.isEmpty() || ! digest.equalsIgnoreCase (job.sha256.trim()))
        {
            part.deleteFile();
            logLine ("[Content] " + job.itemId + " sha256 mismatch: got "
                     + (digest.isEmpty() ? juce::String ("<could not compute>") : digest)
                     + " want " + job.sha256);
            result.failure = failureOf (job, ErrorKind::integrity);
            return result;
        }
    }

    // The last step, so a file under its final name has passed the checks above.
    if (! platform::replaceFile (part, finalFileOf (job)))
    {
        result.failure = failureOf (job, ErrorKind::finalise);
        return result;
    }

    logLine ("[Content] " + job.itemId + " ready (" + sizeDescription (received) + ")");
    result.ok = true;
    return result;
}

//==============================================================================
void ContentDownloader::postItemReady (const juce::String& productId, const juce::String& itemId)
{
    // The lambda holds its own share of the flag, which therefore outlives the downloader. It must
    // be tested before onItemReady, because the members are gone once it reads false.
    juce::MessageManager::callAsync ([this, flag = alive, productId, itemId]
    {
        if (flag->load() && onItemReady)
            onItemReady (productId, itemId);
    });
}

void ContentDownloader::postAllDone()
{
    juce::MessageManager::callAsync ([this, flag = alive]
    {
        if (flag->load() && onAllDone)
            onAllDone();
    });
}

void ContentDownloader::postFailed (const Failure& failure)
{
    juce::MessageManager::callAsync ([this, flag = alive, failure]
    {
        if (flag->load() && onFailed)
            onFailed (failure);
    });
}

//==============================================================================
juce::String downloadFailureText (const ContentDownloader::Failure& failure)
{
    // No default label, so the compiler can warn when a new kind has no text here.
    switch (failure.kind)
    {
        case ErrorKind::none:         return {};
        case ErrorKind::cancelled:    return "Download cancelled.";
        case ErrorKind::unreachable:  return "Couldn't reach the download server. Check your connection.";
        case ErrorKind::interrupted:  return "Download interrupted. Check your connection.";
        case ErrorKind::diskWrite:    return "Disk write failed (out of space?).";
        case ErrorKind::unsafeName:   return "Download refused (unsafe file name).";

        case ErrorKind::serverStatus:
        case ErrorKind::tooLarge:
            return "Download failed (server said " + juce::String (failure.status) + ").";

        case ErrorKind::cannotOpen:
            return "Couldn't write to " + failure.file.getFullPathName() + ".part";

        case ErrorKind::integrity:
            return failure.integrityText.isNotEmpty() ? failure.integrityText
                                                      : juce::String ("Downloaded file failed its integrity check. Retry to download again.");

        case ErrorKind::finalise:
            return "Couldn't finalise " + failure.file.getFileName() + ". Close the plugin (or your DAW) and retry.";

        case ErrorKind::incomplete:
        {
            const auto got = sizeDescription (failure.bytesReceived);
            const auto want = sizeDescription (failure.bytesExpected);

            // Rounded sizes can hide the gap: 5,000,000 of 5,000,100 bytes would read "4.8 MB of
            // 4.8 MB". Exact byte counts are shown then, and also when the server's own figure was
            // missed.
            if (failure.againstAnnouncedSize || got == want)
                return "Download incomplete (" + juce::String (failure.bytesReceived) + " of "
                     + juce::String (failure.bytesExpected) + " bytes). Retry to resume.";

            return "Download incomplete (" + got + " of " + want + "). Retry to resume.";
        }
    }

    return {};
}

// Folds the failure kinds into a few short reasons. An empty string means there is nothing to
// show, as after a cancel.
juce::String face::downloadErrorReason (const ContentDownloader::Failure& failure)
{
    switch (failure.kind)
    {
        case ErrorKind::none:
        case ErrorKind::cancelled:
            return {};

        case ErrorKind::unreachable:
        case ErrorKind::interrupted:
            return "BRISEL SERVICES COULD NOT BE REACHED";

        case ErrorKind::diskWrite:
        case ErrorKind::cannotOpen:
            return "COULD NOT WRITE TO YOUR DOWNLOADS FOLDER";

        case ErrorKind::incomplete:
            return "THE DOWNLOAD DID NOT FINISH";

        // These have no reason of their own and share the generic line below; the log keeps the
        // detailed text.
        case ErrorKind::serverStatus:
        case ErrorKind::tooLarge:
        case ErrorKind::integrity:
        case ErrorKind::unsafeName:
        case ErrorKind::finalise:
            break;
    }

    logRedacted ("[Update] unrecognised download error '" + downloadFailureText (failure) + "' -> generic reason shown");
    return "TRY AGAIN IN A MOMENT";
}

} // namespace brisel::orvolite
