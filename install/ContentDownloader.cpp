#include "install/ContentDownloader.h"

#include "base/FileDigest.h"
#include "base/LogRedaction.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/http/HttpClient.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace brisel::orvolite
{

namespace
{
    namespace http = platform::http;

    static constexpr int connectTimeoutMs = 15000;
    static constexpr int maxRedirects = 5;
    static constexpr size_t writeBufferBytes = 16384;
    static constexpr double rateSampleMs = 500.0;
    static constexpr double rateSmoothing = 0.25;   // weight of the newest sample
    static constexpr int threadStopTimeoutMs = 10000;
    static constexpr int previousRunTimeoutMs = 5000;
    static constexpr size_t prehashBlockBytes = 1 << 20;
    static constexpr size_t digestRingBytes = 2 << 20;  // bytes written but not yet hashed, at most
    static constexpr size_t digestWakeBytes = 256 << 10; // the hashing thread wakes for this much

    const juce::String cancelledText ("Download cancelled.");
    const juce::String unreachableText ("Couldn't reach the download server. Check your connection.");
    const juce::String interruptedText ("Download interrupted. Check your connection.");
    const juce::String diskWriteText ("Disk write failed (out of space?).");
    const juce::String defaultIntegrityText ("Downloaded file failed its integrity check. Retry to download again.");
    const juce::String unsafeNameText ("Download refused (unsafe file name).");

    juce::String sizeDescription (juce::int64 bytes)
    {
        return juce::File::descriptionOfSizeInBytes (bytes);
    }

    void logLine (const juce::String& line)
    {
        logRedacted (line);
    }

    /** A file name from job data must stay inside the job's folder. */
    bool isPlainFileName (const juce::String& name)
    {
        return name.isNotEmpty()
            && name != "." && name != ".."
            && ! name.startsWithChar ('~')
            && ! name.containsAnyOf ("/\\")
            && name.trim() == name;
    }

    juce::File partFileOf (const ContentDownloader::Job& job)
    {
        return job.folder.getChildFile (job.fileName + ".part");
    }

    juce::File finalFileOf (const ContentDownloader::Job& job)
    {
        return job.folder.getChildFile (job.fileName);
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

    /** Hashes the first numBytes of a file; false when it cannot be read whole. */
    bool hashPrefix (const juce::File& file, juce::int64 numBytes, platform::Sha256& hasher)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        juce::HeapBlock<char> block (prehashBlockBytes);
        auto left = numBytes;

        while (left > 0)
        {
            auto wanted = (int) juce::jmin ((juce::int64) prehashBlockBytes, left);
            auto got = in.read (block.get(), wanted);

            if (got != wanted || ! hasher.update (block.get(), (size_t) got))
                return false;

            left -= got;
        }

        return true;
    }

    /** SHA-256 of what is written to a ".part", computed on its own thread so that hashing runs
        beside the transfer instead of after it. The bytes already in a resumed ".part" are read
        from the file first. Written bytes are copied into a bounded ring; a full ring makes the
        writer wait, so memory stays flat. */
    class BackgroundDigest
    {
    public:
        BackgroundDigest (juce::File partFile, juce::int64 prefixBytes)
            : ring (digestRingBytes)
        {
            worker = std::thread ([this, partFile, prefixBytes] { hashAll (partFile, prefixBytes); });
        }

        ~BackgroundDigest()
        {
            {
                const std::lock_guard<std::mutex> sl (mutex);
                abandoned = true;
            }

            changed.notify_all();

            if (worker.joinable())
                worker.join();
        }

        void push (const void* data, size_t numBytes)
        {
            auto* source = static_cast<const char*> (data);

            while (numBytes > 0)
            {
                std::unique_lock<std::mutex> sl (mutex);

                if (used == ring.size())
                {
                    producerWaiting = true;
                    changed.wait (sl, [this] { return used < ring.size() || failed || abandoned; });
                    producerWaiting = false;
                }

                if (failed || abandoned)
                    return;

                auto writePos = (start + used) % ring.size();
                auto chunk = juce::jmin (numBytes, ring.size() - used, ring.size() - writePos);
                sl.unlock();

                // Only this thread writes the free part of the ring, so the copy needs no lock.
                std::memcpy (ring.data() + writePos, source, chunk);

                sl.lock();
                used += chunk;
                auto wake = consumerWaiting && used >= digestWakeBytes;
                sl.unlock();

                if (wake)
                    changed.notify_all();

                source += chunk;
                numBytes -= chunk;
            }
        }

        /** Waits for every pushed byte to be hashed; empty when hashing failed. Call once. */
        juce::String finish()
        {
            {
                const std::lock_guard<std::mutex> sl (mutex);
                finished = true;
            }

            changed.notify_all();
            worker.join();
            return failed ? juce::String() : hasher.finishHex();
        }

    private:
        void hashAll (const juce::File& partFile, juce::int64 prefixBytes)
        {
            if (prefixBytes > 0 && ! hashPrefix (partFile, prefixBytes, hasher))
                fail();

            for (;;)
            {
                std::unique_lock<std::mutex> sl (mutex);
                consumerWaiting = true;
                changed.wait (sl, [this] { return used >= digestWakeBytes || finished || abandoned || failed; });
                consumerWaiting = false;

                if (abandoned || failed || (used == 0 && finished))
                    return;

                auto chunk = juce::jmin (used, ring.size() - start, digestWakeBytes); // small pieces free ring space sooner
                auto* data = ring.data() + start;
                sl.unlock();

                if (! hasher.update (data, chunk))
                {
                    fail();
                    return;
                }

                sl.lock();
                start = (start + chunk) % ring.size();
                used -= chunk;
                auto wake = producerWaiting;
                sl.unlock();

                if (wake)
                    changed.notify_all();
            }
        }

        void fail()
        {
            {
                const std::lock_guard<std::mutex> sl (mutex);
                failed = true;
            }

            changed.notify_all();
        }

        std::vector<char> ring;
        size_t start = 0, used = 0;
        bool finished = false, abandoned = false, failed = false;
        bool producerWaiting = false, consumerWaiting = false;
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
    enum class Refusal { none, stopped, status, openFailed, writeFailed, badRange };

    PartWriter (ContentDownloader& ownerIn, const Job& jobIn, juce::int64 offsetIn)
        : owner (ownerIn), job (jobIn), part (partFileOf (jobIn)), offset (offsetIn)
    {
    }

    bool begin (const http::Response& head) override
    {
        status = head.status;

        if (owner.threadShouldExit())
            return refuse (Refusal::stopped);

        // Only a 2xx body is ever written, and a 206 only when a range was asked for and it
        // starts where our ".part" ends.
        if (status == 206)
        {
            if (offset <= 0)
                return refuse (Refusal::status);

            auto rangeHeader = head.headers.get ("Content-Range");

            if (rangeHeader.isNotEmpty() && contentRangeStart (rangeHeader) != offset)
                return refuse (Refusal::badRange);
        }
        else if (status == 200)
        {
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
        announcedTotal = length >= 1 ? offset + length : 0;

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

        if (offset > 0)
        {
            stream->setPosition (offset);
        }
        else
        {
            stream->setPosition (0);
            stream->truncate();
        }

        // A resumed ".part" has its existing bytes hashed first, so the digest covers the file.
        if (job.sha256.isNotEmpty())
            digest = std::make_unique<BackgroundDigest> (part, offset);

        logLine ("[Content] " + job.itemId + " "
                 + (offset > 0 ? "resuming at " + sizeDescription (offset) : juce::String ("starting"))
                 + " (http " + juce::String (status) + ")");

        received = offset;
        sampleBytes = received;
        sampleMs = juce::Time::getMillisecondCounterHiRes();
        started = true;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (! stream->write (data, numBytes))
            return refuse (Refusal::writeFailed);

        if (digest != nullptr)
            digest->push (data, numBytes);

        received += (juce::int64) numBytes;
        publishProgress();

        if (owner.threadShouldExit())
            return refuse (Refusal::stopped);

        return true;
    }

    /** Flushes and closes the ".part"; false when the file stream reports an error. */
    bool close()
    {
        if (stream == nullptr)
            return true;

        stream->flush();
        auto ok = stream->getStatus().wasOk();
        stream.reset();
        return ok;
    }

    /** The digest of the bytes now in the ".part", or empty when it was not kept whole. */
    juce::String digestOfPart()
    {
        return digest != nullptr ? digest->finish() : juce::String();
    }

    Refusal refusal = Refusal::none;
    int status = 0;
    bool started = false;
    juce::int64 announcedTotal = 0;
    juce::int64 received = 0;

private:
    bool refuse (Refusal why)
    {
        refusal = why;
        return false;
    }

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
        rate = rate > 0.0 ? rateSmoothing * sampled + (1.0 - rateSmoothing) * rate : sampled;
        sampleBytes = received;
        sampleMs = now;

        auto total = job.expectedBytes >= 1 ? job.expectedBytes : announcedTotal;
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
    alive->store (false);
    stopThread (threadStopTimeoutMs);
}

void ContentDownloader::startJobs (std::vector<Job> jobsToRun)
{
    {
        const juce::ScopedLock sl (lock);

        if (state.active)
            return;
    }

    if (isThreadRunning() && ! waitForThreadToExit (previousRunTimeoutMs))
        return;

    discardPartial = false;

    std::stable_sort (jobsToRun.begin(), jobsToRun.end(), [] (const Job& a, const Job& b)
    {
        return juce::jmax ((juce::int64) 0, a.expectedBytes) < juce::jmax ((juce::int64) 0, b.expectedBytes);
    });

    {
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
    const juce::ScopedLock sl (lock);
    return state;
}

//==============================================================================
bool ContentDownloader::finishedFileIsComplete (const Job& job) const
{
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

            job = jobs.front();
            state.currentProductId = job.productId;
            state.currentTitle = job.title;
            state.bytesDone = 0;
            state.bytesTotal = job.expectedBytes >= 1 ? job.expectedBytes
                             : job.nominalBytes >= 1 ? job.nominalBytes
                                                     : job.minimumBytes;
            state.bytesPerSecond = 0.0;
            state.secondsLeft = -1;
        }

        PassResult result;

        if (! isPlainFileName (job.fileName))
        {
            result.errorText = unsafeNameText;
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

                if (! result.ok && result.said416 && ! threadShouldExit())
                {
                    auto part = partFileOf (job);
                    bool passedGate = false;

                    if (job.sha256.isNotEmpty() && part.existsAsFile())
                    {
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
                        result = downloadJob (job);
                    }
                }
            }
        }

        if (! result.ok)
        {
            auto stopRequested = threadShouldExit();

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
            state.failed = ! stopRequested;
            state.errorText = result.errorText;

            if (state.failed)
                postFailed (result.errorText);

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

    if (stoppedOnError)
        return;

    const juce::ScopedLock sl (lock);
    state.active = false;

    if (jobs.empty() && ! state.failed)
        postAllDone();
}

ContentDownloader::PassResult ContentDownloader::downloadJob (const Job& job)
{
    PassResult result;
    auto part = partFileOf (job);
    juce::int64 offset = part.existsAsFile() ? part.getSize() : 0;

    if (job.expectedBytes >= 1 && offset > job.expectedBytes)
    {
        part.deleteFile();
        offset = 0;
    }

    {
        const juce::ScopedLock sl (lock);
        state.bytesDone = offset;
    }

    if (job.expectedBytes >= 1 && offset == job.expectedBytes)
        return finishJob (job, offset, {});

    auto request = http::Request().withUrl (job.url)
                                  .withConnectTimeoutMs (connectTimeoutMs)
                                  .withStallTimeoutMs (stallTimeoutMs.load())
                                  .withMaxRedirects (maxRedirects);

    if (offset >= 1)
        request = request.withHeader ("Range", "bytes=" + juce::String (offset) + "-");

    PartWriter writer (*this, job, offset);
    auto response = http::send (request, &writer, [this] (juce::int64, juce::int64) { return ! threadShouldExit(); });
    auto closedOk = writer.close();

    using Refusal = PartWriter::Refusal;

    if (writer.refusal == Refusal::stopped || response.error == http::ErrorKind::cancelled || threadShouldExit())
    {
        result.errorText = cancelledText;
        return result;
    }

    if (! response.answered())
    {
        result.errorText = unreachableText;
        return result;
    }

    if (response.status == 416)
    {
        result.errorText = "Download failed (server said 416).";
        result.said416 = true;
        return result;
    }

    switch (writer.refusal)
    {
        case Refusal::badRange:
            // The answer does not continue our ".part": the next pass starts from zero.
            part.deleteFile();
            result.errorText = "Download failed (server said " + juce::String (response.status) + ").";
            return result;

        case Refusal::openFailed:
            result.errorText = "Couldn't write to " + part.getFullPathName();
            return result;

        case Refusal::writeFailed:
            result.errorText = diskWriteText;
            return result;

        case Refusal::status:
        case Refusal::stopped:
        case Refusal::none:
            break;
    }

    // Anything but a usable 2xx (also a redirect past the limit) fails without writing.
    if (! writer.started)
    {
        if (writer.refusal == Refusal::none && response.status >= 200 && response.status < 300)
            result.errorText = interruptedText;
        else
            result.errorText = "Download failed (server said " + juce::String (response.status) + ").";

        return result;
    }

    if (! closedOk || response.error == http::ErrorKind::sinkFailed)
    {
        result.errorText = diskWriteText;
        return result;
    }

    auto received = writer.received;
    auto announced = writer.announcedTotal;

    if (response.error != http::ErrorKind::none)
    {
        // A broken body with no size to hold it against cannot be told from a whole one.
        if (response.error != http::ErrorKind::transfer || (announced < 1 && job.expectedBytes < 1))
        {
            result.errorText = interruptedText;
            return result;
        }
    }

    if (job.expectedBytes >= 1 || announced < 1 || received == announced)
        return finishJob (job, received, writer.digestOfPart());

    result.errorText = "Download incomplete (" + juce::String (received) + " of " + juce::String (announced)
                     + " bytes). Retry to resume.";
    return result;
}

ContentDownloader::PassResult ContentDownloader::finishJob (const Job& job, juce::int64 received,
                                                            const juce::String& digestOfPart)
{
    PassResult result;
    auto part = partFileOf (job);

    if (job.expectedBytes >= 1 && (received != job.expectedBytes || part.getSize() != job.expectedBytes))
    {
        auto got = sizeDescription (received);
        auto want = sizeDescription (job.expectedBytes);

        if (got == want)
            result.errorText = "Download incomplete (" + juce::String (received) + " of "
                             + juce::String (job.expectedBytes) + " bytes). Retry to resume.";
        else
            result.errorText = "Download incomplete (" + got + " of " + want + "). Retry to resume.";

        return result;
    }

    if (job.sha256.isNotEmpty())
    {
        auto digest = digestOfPart.isNotEmpty() ? digestOfPart : sha256OfFile (part);

        if (digest.isEmpty() || ! digest.equalsIgnoreCase (job.sha256.trim()))
        {
            part.deleteFile();
            logLine ("[Content] " + job.itemId + " sha256 mismatch: got "
                     + (digest.isEmpty() ? juce::String ("<could not compute>") : digest)
                     + " want " + job.sha256);
            result.errorText = job.integrityFailureText.isNotEmpty() ? job.integrityFailureText : defaultIntegrityText;
            return result;
        }
    }

    if (! platform::replaceFile (part, finalFileOf (job)))
    {
        result.errorText = "Couldn't finalise " + job.fileName + ". Close the plugin (or your DAW) and retry.";
        return result;
    }

    logLine ("[Content] " + job.itemId + " ready (" + sizeDescription (received) + ")");
    result.ok = true;
    return result;
}

//==============================================================================
void ContentDownloader::postItemReady (const juce::String& productId, const juce::String& itemId)
{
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

void ContentDownloader::postFailed (const juce::String& errorText)
{
    juce::MessageManager::callAsync ([this, flag = alive, errorText]
    {
        if (flag->load() && onFailed)
            onFailed (errorText);
    });
}

//==============================================================================
juce::String face::downloadErrorReason (const juce::String& errorText)
{
    if (errorText.isEmpty())
        return {};

    auto lower = errorText.toLowerCase();

    if (lower.contains ("cancelled"))
        return {};

    if (lower.contains ("couldn't reach") || lower.contains ("interrupted"))
        return "BRISEL SERVICES COULD NOT BE REACHED";

    if (lower.contains ("disk write") || lower.contains ("couldn't write"))
        return "COULD NOT WRITE TO YOUR DOWNLOADS FOLDER";

    if (lower.contains ("incomplete"))
        return "THE DOWNLOAD DID NOT FINISH";

    logRedacted ("[Update] unrecognised download error '" + errorText + "' -> generic reason shown");
    return "TRY AGAIN IN A MOMENT";
}

} // namespace brisel::orvolite
