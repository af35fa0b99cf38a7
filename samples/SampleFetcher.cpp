/*
 * Brings a pack's sounds to this computer for the library, for listening and for drawing peaks.
 * Requests arrive on the message thread, are answered at once from a file already there, or else
 * join the running job with the same key or queue a new one. Jobs work on pool threads and post
 * their outcome back, where the Finished methods settle the state and call the waiters. The waiter
 * and status maps are changed on the message thread only. Posted messages test the shared alive
 * flag first, so they leave a destroyed fetcher alone.
 */
#include "samples/SampleFetcher.h"

#include "base/LogRedaction.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/http/HttpClient.h"
#include "samples/LocalZip.h"
#include "samples/PackFolders.h"
#include "samples/PeaksCache.h"
#include "samples/PeaksJob.h"

#include <algorithm>

namespace brisel::orvolite::samples
{

namespace
{
    /** Adds a caller to the waiters of one job; true when that job already runs. A caller without
        a callback is kept too (as an empty entry, skipped when the waiters are called), so that the
        job is findable as running. */
    template <typename Callback>
    bool joinRunningJob (std::vector<Callback>& waiters, Callback callback)
    {
        // Must be read before the push, which makes the list non-empty. The first caller gets
        // false and has to start the job; later ones get true until the Finished method removes
        // the list.
        const bool running = ! waiters.empty();
        waiters.push_back (std::move (callback));
        return running;
    }

    // Used for both pools. Downloads and previews share one of them, so at most three of those run
    // together, while peaks have three threads of their own.
    static constexpr int poolThreads = 3;
    // How long the destructor waits for each pool's jobs to stop, in milliseconds.
    static constexpr int samplesStopWaitMs = 4000;
    static constexpr int peaksStopWaitMs = 2000;
    static constexpr int writeBufferBytes = 16384;
    static constexpr int renderConnectTimeoutMs = 25000;
    static constexpr int renderRedirects = 5;
    static constexpr juce::int64 bytesPerMegabyte = 1048576;

    juce::uint32 nowTick() { return juce::Time::getMillisecondCounter(); }
    // The difference is taken in 32 unsigned bits, which survives a wrap of the counter, and then
    // widened so that more than 2^31 - 1 ms does not print as negative.
    juce::String msSince (juce::uint32 start) { return juce::String ((juce::int64) (juce::uint32) (nowTick() - start)); }

    juce::String lastSegment (const juce::String& path) { return path.fromLastOccurrenceOf ("/", false, false); }

    // The random name keeps two jobs writing in one folder apart, and the leading dot makes
    // enforcePreviewCap pass over the unfinished file. Callers choose the target's own folder, so
    // the final step is a rename within one directory.
    juce::File hiddenPartIn (const juce::File& folder)
    {
        return folder.getChildFile ("." + juce::Uuid().toDashedString() + ".part");
    }

    // enforcePreviewCap deletes by modification time, so this turns that time into a time of last
    // use.
    void touch (const juce::File& file) { file.setLastModificationTime (juce::Time::getCurrentTime()); }

    /** Posts to the message thread only while it exists. */
    void post (std::function<void()> fn)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (std::move (fn));
    }

    /** Writes the bytes into a fresh hidden temporary file of the folder; false (and no file left) on failure. */
    bool writeTemporary (const juce::File& temporary, const void* data, size_t size)
    {
        bool written = false;

        {
            // The inner block closes the stream before the file is deleted here or renamed by the
            // caller. juce::FileOutputStream appends to an existing file, so the name must be a
            // new one.
            juce::FileOutputStream out (temporary, writeBufferBytes);

            if (out.openedOk())
                written = out.write (data, size) && (out.flush(), out.getStatus().wasOk());
        }

        if (! written)
            temporary.deleteFile();

        return written;
    }

    /** The first entry of the zip on this computer whose name equals the path exactly. */
    bool readFromLocalZip (const juce::String& packId, const juce::String& path, juce::MemoryBlock& bytes,
                           juce::String& entryName)
    {
        // An empty File means there is no zip for the pack. Like the other failures here it gives
        // a plain false, and the callers go on to the remote archive.
        const auto zip = packZipFile (packId);

        if (zip == juce::File())
            return false;

        std::vector<ZipEntry> entries;
        juce::String ignored;

        if (! readLocalZipDirectory (zip, entries, ignored))
            return false;

        for (const auto& entry : entries)
            if (entry.name == path)
            {
                entryName = entry.name;
                return readLocalZipEntry (zip, entry, bytes, ignored);
            }

        return false;
    }

    /** The sound into its pack folder through the confinement helper; empty file and the text on failure. */
    juce::File writeSampleFile (const juce::MemoryBlock& bytes, const juce::String& packId, const juce::String& entryName,
                                juce::String& error)
    {
        // With no place in the library for this name the error text is left as it was, and
        // downloadFinished then shows its general text.
        const auto target = libraryFile (packId, entryName);

        if (target == juce::File())
            return {};

        const auto folder = target.getParentDirectory();

        if (! platform::createFolders (folder))
        {
            error = "klasor olusturulamadi: " + folder.getFullPathName();
            return {};
        }

        const auto temporary = hiddenPartIn (folder);

        if (! writeTemporary (temporary, bytes.getData(), bytes.getSize()))
        {
            error = "dosya yazilamadi: " + target.getFileName();
            return {};
        }

        // rename(2) replaces the old file in one step, so no half-written sound ever has the final name.
        if (! platform::replaceFile (temporary, target))
        {
            temporary.deleteFile();
            error = "dosya yerine konamadi: " + target.getFileName();
            return {};
        }

        return target;
    }

    // Takes over the temporary file: it is either renamed to its final name or deleted. The cap is
    // enforced after the rename so that the new file counts towards the sum, and keep names the
    // file that must survive it.
    juce::File movePreviewFile (const juce::File& temporary, const juce::String& name, const juce::File& keep,
                                juce::String& error)
    {
        const auto folder = SampleFetcher::previewFolder();
        const auto target = folder.getChildFile (name);

        if (! platform::replaceFile (temporary, target))
        {
            temporary.deleteFile();
            error = "onizleme yerine konamadi";
            return {};
        }

        SampleFetcher::enforcePreviewCap (folder, keep);
        return target;
    }

    juce::File writePreviewData (const juce::MemoryBlock& bytes, const juce::String& name, const juce::File& keep,
                                 juce::String& error)
    {
        const auto folder = SampleFetcher::previewFolder();

        if (! platform::createFolders (folder))
        {
            error = "onizleme klasoru olusturulamadi";
            return {};
        }

        // Created only after the folder exists; writeTemporary removes it on failure, and
        // afterwards movePreviewFile is responsible for it.
        const auto temporary = hiddenPartIn (folder);

        if (! writeTemporary (temporary, bytes.getData(), bytes.getSize()))
        {
            error = "onizleme yazilamadi";
            return {};
        }

        return movePreviewFile (temporary, name, keep, error);
    }

    /** Streams an answer into a file; refuses a body of an error status. */
    class FileSink final : public platform::http::BodySink
    {
    public:
        explicit FileSink (juce::FileOutputStream& s) : stream (s) {}

        bool begin (const platform::http::Response& head) override { return head.status >= 200 && head.status <= 299; }
        bool write (const void* data, size_t n) override { return stream.write (data, n); }

    private:
        juce::FileOutputStream& stream;
    };
} // namespace

//==============================================================================
class DownloadJob final : public juce::ThreadPoolJob
{
public:
    // What the job needs is handed over here as values and a shared flag, so runJob reads none of
    // the fetcher's maps from the pool thread. It uses the fetcher directly for its archive and
    // otherwise only inside posted messages, behind the flag.
    DownloadJob (SampleFetcher& f, juce::String pack, juce::String filePath, juce::String sampleKey, juce::File targetFile,
                 RemoteArchive::Access archiveAccess, juce::uint32 requestedAt, std::shared_ptr<std::atomic<bool>> flag)
        : juce::ThreadPoolJob ("download"), fetcher (&f), packId (std::move (pack)), path (std::move (filePath)),
          key (std::move (sampleKey)), target (std::move (targetFile)), access (std::move (archiveAccess)),
          requestTick (requestedAt), alive (std::move (flag))
    {
    }

    // Tries three sources from nearest to farthest; the first to set result makes the later ones
    // skip themselves. A stop request is honoured between the sources. There is no early return,
    // so the outcome is posted even after a failure or a stop, and the waiters of this key are not
    // left behind.
    JobStatus runJob() override
    {
        juce::Thread::setCurrentThreadName ("Brisel samples");

        const auto started = nowTick();
        // The tick was taken in requestDownload, so this is the time spent waiting for a free pool
        // thread.
        const auto queueWait = (int) (juce::uint32) (started - requestTick);
        const auto fileName = lastSegment (path);
        juce::String door = "?";
        juce::String error;
        juce::File result;

        // 1. A copy heard earlier, read out of the archive, once it is checked against the archive's entry.
        const auto heard = SampleFetcher::previewFolder().getChildFile (SampleFetcher::previewCacheName (packId, path));

        // A copy that cannot be compared, for example because the directory is unreadable, is
        // treated like one that differs: it stays in the cache and the next source is tried.
        if (heard.existsAsFile() && target != juce::File() && ! matchesArchiveEntry (heard))
        {
            logRedacted ("[SampleFetch] " + packId + " / " + fileName + ": dinlenen kopya arsivle uyusmadi, arsivden okunacak");
        }
        else if (heard.existsAsFile() && target != juce::File())
        {
            touch (heard);
            const auto folder = target.getParentDirectory();
            // Copied to a hidden name beside the target first, so the library never shows a partly
            // copied sound.
            const auto temporary = hiddenPartIn (folder);

            // The order matters: the folder must exist before the copy, and the copy must be
            // complete before it replaces the target.
            if (platform::createFolders (folder) && heard.copyFileTo (temporary) && platform::replaceFile (temporary, target))
            {
                logRedacted ("[SampleFetch] " + packId + " / " + fileName + ": dinlenen kopyadan alindi, tel yok");
                door = "heard-cache";
                result = target;
            }
            else
            {
                // Whichever of the three steps failed, the leftover is removed and result stays
                // empty, so the local zip is tried next.
                temporary.deleteFile();
                logRedacted ("[SampleFetch] dinlenen kopya kullanilamadi");
            }
        }

        // 2. The pack's zip on this computer; failures here fall through quietly.
        if (result == juce::File() && ! shouldExit())
        {
            juce::MemoryBlock bytes;
            juce::String entryName, ignored;

            if (readFromLocalZip (packId, path, bytes, entryName))
            {
                // The text of a failure here is dropped, so that the user sees the error of the
                // remote read that follows.
                result = writeSampleFile (bytes, packId, entryName, ignored);

                if (result != juce::File())
                {
                    logRedacted ("[SampleFetch] " + packId + " / " + lastSegment (entryName) + ": arsivden "
                                 + msSince (started) + " ms'de cikti");
                    door = "archive-disk";
                }
            }
        }

        // 3. The remote archive.
        if (result == juce::File() && ! shouldExit())
        {
            door = "archive-wire";
            RemoteArchive::Timings timings;
            juce::MemoryBlock bytes;

            // Called on the pool thread during the read, so it only posts. The pointer is used on
            // the message thread after the flag test; test and use are one message, which holds as
            // long as the fetcher is destroyed on that thread too.
            auto progress = [fetcherPtr = fetcher, key = key, flag = alive] (juce::int64 done, juce::int64 total)
            {
                post ([fetcherPtr, key, flag, done, total]
                {
                    if (flag->load())
                        fetcherPtr->downloadProgress (key, done, total);
                });
            };

            if (fetcher->archive.readFile (packId, path, access, RemoteArchive::intentDownload, bytes, error,
                                                       progress, &timings))
            {
                const auto writeStart = nowTick();
                // Only a fully read and decoded block gets here. A write failure sets error and
                // leaves result empty, which downloadFinished reports as a failed download.
                result = writeSampleFile (bytes, packId, path, error);
                const auto writeMs = msSince (writeStart);

                if (result != juce::File())
                {
                    const juce::String size ((juce::int64) bytes.getSize());
                    logRedacted ("[SampleFetch] " + packId + " / " + fileName + ": " + size + " bayt telden "
                                 + msSince (started) + " ms'de indi");
                    logRedacted ("[Get] " + packId + " / " + fileName + ": door=archive-wire, tikdan sonra "
                                 + msSince (requestTick) + " ms | kuyruk " + juce::String (queueWait)
                                 + " | dizin " + juce::String (timings.directoryMs)
                                 + (timings.directoryFromCache ? " (onbellek)" : " (telden)")
                                 + " | imza " + juce::String (timings.signMs)
                                 + (timings.signFromCache ? " (onbellek)" : " (telden)")
                                 + " | baslik " + juce::String (timings.headerMs)
                                 + " | el sikisma " + juce::String (timings.handshakeMs)
                                 + " | ilk bayt " + juce::String (timings.firstByteMs)
                                 + " | son bayt " + juce::String (timings.lastByteMs)
                                 + " | acma " + juce::String (timings.inflateMs)
                                 + " | yazma " + writeMs + ", " + size + " bayt");
                }
            }
        }

        // The values are copied into the message, because the pool may delete the job before the
        // message is handled.
        SampleFetcher::DownloadResult outcome { key, result, error, requestTick, door };
        post ([fetcherPtr = fetcher, outcome, flag = alive]
        {
            if (flag->load())
                fetcherPtr->downloadFinished (outcome);
        });

        return jobHasFinished;
    }

private:
    /** The copy has the size and CRC-32 of the sound's entry in the pack's archive. Blocks. */
    bool matchesArchiveEntry (const juce::File& copy);

    SampleFetcher* fetcher;
    juce::String packId, path, key;
    juce::File target;
    RemoteArchive::Access access;
    juce::uint32 requestTick;
    std::shared_ptr<std::atomic<bool>> alive;
};

//==============================================================================
bool DownloadJob::matchesArchiveEntry (const juce::File& copy)
{
    std::vector<ZipEntry> entries;
    juce::String ignored;

    // The directory is cached by the preview read that made the copy, so this seldom asks the network.
    if (! fetcher->archive.readDirectory (packId, access, entries, ignored, RemoteArchive::intentDownload))
        return false;

    for (const auto& entry : entries)
    {
        if (entry.name != path)
            continue;

        // The cheap size test comes first and spares loading a file that cannot match.
        if (copy.getSize() != entry.uncompressedSize)
            return false;

        juce::MemoryBlock bytes;

        if (! copy.loadFileAsData (bytes))
            return false;

        // A CRC of 0 in the entry is taken as no checksum, and then the equal size alone decides.
        return entry.crc32 == 0 || zip::crc32 (bytes.getData(), bytes.getSize()) == entry.crc32;
    }

    // The archive has no entry with this exact path, so nothing vouches for the copy and the
    // caller passes it over.
    return false;
}

class PreviewJob final : public juce::ThreadPoolJob
{
public:
    // playing is the file in use when the preview was requested. It is handed over as a value
    // because playingFile itself belongs to the message thread.
    PreviewJob (SampleFetcher& f, juce::String pack, juce::String filePath, juce::String previewKey, juce::String renderAddress,
                RemoteArchive::Access archiveAccess, juce::File playing, std::shared_ptr<std::atomic<bool>> flag)
        : juce::ThreadPoolJob ("preview"), fetcher (&f), packId (std::move (pack)), path (std::move (filePath)),
          key (std::move (previewKey)), previewURL (std::move (renderAddress)), access (std::move (archiveAccess)),
          keep (std::move (playing)), alive (std::move (flag))
    {
    }

    // Tries the published preview first, then the pack's zip on this computer, then the remote
    // archive. The result goes into the preview folder and never into the library. As in
    // DownloadJob, the outcome is posted in every case.
    JobStatus runJob() override
    {
        juce::Thread::setCurrentThreadName ("Brisel samples");

        const auto started = nowTick();
        juce::String error, door;
        juce::File result;
        juce::int64 renderMs = 0, archiveMs = 0;

        if (previewURL.isNotEmpty())
        {
            const auto renderStart = nowTick();
            result = render (error);
            renderMs = (juce::int64) (juce::uint32) (nowTick() - renderStart);

            if (result != juce::File())
                door = "render-wire";
            else
                logRedacted ("[Listen] yayinlanan onizleme kullanilamadi (" + (error.isEmpty() ? juce::String ("bilinmiyor") : error)
                             + "), " + juce::String (renderMs) + " ms sonra arsive dusuluyor");
        }

        // A row without a file has only its published preview, so a failure above is final for it.
        if (result == juce::File() && path.isNotEmpty() && ! shouldExit())
        {
            const auto archiveStart = nowTick();
            juce::MemoryBlock bytes;
            juce::String entryName, archiveError;
            bool overWire = false;
            bool read = readFromLocalZip (packId, path, bytes, entryName);

            if (! read)
            {
                // A failed local read may have left some bytes behind; the remote read starts with
                // an empty block.
                bytes.reset();
                read = fetcher->archive.readFile (packId, path, access, RemoteArchive::intentPreview, bytes, archiveError);
                overWire = read;
            }

            if (read)
            {
                // Stored under the name that requestPreview and DownloadJob look for, so the next
                // listen and a later download can both reuse it.
                result = writePreviewData (bytes, SampleFetcher::previewCacheName (packId, path), keep, archiveError);

                if (result != juce::File())
                    door = overWire ? "archive-wire" : "archive-disk";
            }

            // The error of the published preview wins when it has one; the archive's text is used
            // only where that failure gave none or was never tried.
            if (result == juce::File() && error.isEmpty())
                error = archiveError;

            archiveMs = (juce::int64) (juce::uint32) (nowTick() - archiveStart);
        }

        if (result != juce::File())
            logRedacted ("[Listen] " + packId + " / " + lastSegment (path) + ": door=" + (door.isEmpty() ? juce::String ("bilinmiyor") : door)
                         + " " + msSince (started) + " ms (render " + juce::String (renderMs) + " ms, arsiv " + juce::String (archiveMs)
                         + " ms), " + juce::String (result.getSize()) + " bayt dinlemek icin alindi (kutuphaneye yazilmadi)");

        post ([fetcherPtr = fetcher, key = key, result, error, flag = alive]
        {
            if (flag->load())
                fetcherPtr->previewFinished (key, result, error);
        });

        return jobHasFinished;
    }

private:
    // Streams the published preview to a hidden file and gives it its final name only after a
    // complete answer. An answer cut short, an empty body or a failed write returns an empty file
    // with no error text, so runJob logs an unknown cause and can report the archive's error
    // instead.
    juce::File render (juce::String& error)
    {
        namespace http = platform::http;
        const auto folder = SampleFetcher::previewFolder();

        if (! platform::createFolders (folder))
        {
            error = "onizleme klasoru olusturulamadi";
            return {};
        }

        const auto temporary = hiddenPartIn (folder);
        juce::File result;
        http::Response response;
        bool opened = false;

        {
            // The block closes the stream before the file is renamed or deleted below.
            juce::FileOutputStream out (temporary, writeBufferBytes);
            opened = out.openedOk();

            if (opened)
            {
                FileSink sink (out);
                // The last argument is asked during the transfer; it turns false once the pool
                // wants this job to stop, which ends the request early.
                response = http::send (http::Request()
                                           .withUrl (previewURL)
                                           .withConnectTimeoutMs (renderConnectTimeoutMs)
                                           .withMaxRedirects (renderRedirects),
                                       &sink, [this] (juce::int64, juce::int64) { return ! shouldExit(); });
                out.flush();
                // From here on opened also means that the bytes reached the file, so a failed
                // flush skips the checks below and no preview is kept.
                opened = out.getStatus().wasOk();
            }
        }

        if (opened)
        {
            // The tests go from no answer, to an error status, to a usable body: status 200 to
            // 299, complete, and at least one byte long.
            if (! response.answered())
                error = "This sample could not be played. Check your connection.";
            else if (response.status < 200 || response.status > 299)
                error = "onizleme alinamadi (" + juce::String (response.status) + ")";
            else if (response.complete() && response.bodyBytes >= 1)
                result = movePreviewFile (temporary, renderCacheName (packId, previewURL), keep, error);
        }

        // After a successful move nothing is left under this name and the call has no effect; on
        // the other paths it removes the partial file.
        temporary.deleteFile();
        return result;
    }

    SampleFetcher* fetcher;
    juce::String packId, path, key, previewURL;
    RemoteArchive::Access access;
    juce::File keep;
    std::shared_ptr<std::atomic<bool>> alive;
};

//==============================================================================
SampleFetcher::SampleFetcher()
    : ownArchive (std::make_unique<RemoteArchive>()),
      ownPeaks (std::make_unique<PeaksCache>()),
      archive (*ownArchive),
      peaks (*ownPeaks),
      samplesPool (poolThreads, "Orvo samples"),
      peaksPool (poolThreads, "Orvo peaks"),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

// Uses objects owned by the caller, which must outlive the fetcher and its jobs; ownArchive and
// ownPeaks stay empty.
SampleFetcher::SampleFetcher (RemoteArchive& archiveToUse, PeaksCache& peaksToUse)
    : archive (archiveToUse), peaks (peaksToUse), samplesPool (poolThreads, "Orvo samples"), peaksPool (poolThreads, "Orvo peaks"), alive (std::make_shared<std::atomic<bool>> (true))
{
}

SampleFetcher::~SampleFetcher()
{
    // The flag falls first, so messages already queued, or posted while the pools wind down, do
    // nothing. Then running jobs are told to stop and given a limited time; they hold a plain
    // pointer to this object, so it must not go away before they end.
    alive->store (false);
    samplesPool.removeAllJobs (true, samplesStopWaitMs);
    peaksPool.removeAllJobs (true, peaksStopWaitMs);
}

void SampleFetcher::setArchiveAccess (ArchiveAccess access)
{
    const juce::ScopedLock guard (lock);
    archiveAccess = std::move (access);
}

RemoteArchive::Access SampleFetcher::accessFor (const juce::String& packId)
{
    // The function runs with the lock held, so it must not wait for another thread that needs this
    // lock. With no function set, the endpoint and token are blank and RemoteArchive can serve
    // only what it has cached.
    const juce::ScopedLock guard (lock);
    return archiveAccess ? archiveAccess (packId) : RemoteArchive::Access {};
}

juce::String SampleFetcher::sampleKey (const juce::String& packId, const juce::String& path)
{
    // The pack id ignores case but the path keeps it, as archive entries are matched exactly:
    // "PackA" and "Kicks/K1.wav" give "packa/Kicks/K1.wav".
    return packId.toLowerCase() + "/" + path;
}

juce::String SampleFetcher::previewKey (const Row& row)
{
    // A row without a file is known by its id instead, so previews that exist only at the service
    // still share one job per sound.
    return "play|" + row.packId.toLowerCase() + "/" + (row.file.isNotEmpty() ? row.file : row.id);
}

juce::String SampleFetcher::peaksKey (const Row& row)
{
    // The same fallback as in requestPeaks; the two must agree, or cancelPeaksExcept would not
    // recognise the keys its caller wants to keep.
    return PeaksCache::keyFor (row.packId, row.file.isNotEmpty() ? row.file : row.id);
}

juce::String SampleFetcher::previewCacheName (const juce::String& packId, const juce::String& path)
{
    // Every UTF-8 byte counts: "Vokal ı.wav" and "Vokal 1.wav" must not share a copy.
    auto name = packId.toLowerCase() + "-" + nameHash (path);
    const auto segment = lastSegment (path);

    // The extension is kept in lower case: "Kit/Kick.WAV" in pack "P1" gives "p1-", the hash and
    // ".wav". A name without a dot gets no extension.
    if (segment.containsChar ('.'))
        name << "." << segment.fromLastOccurrenceOf (".", false, false).toLowerCase();

    return name;
}

juce::File SampleFetcher::previewFolder()
{
    return platform::dataFolder().getChildFile ("OrvoCache").getChildFile ("previews");
}

// Deletes the least recently used files until the sum is at most cap, and returns how many went.
// With a cap of 100 and files of 60, 30 and 40, oldest first, the sum is 130; deleting the first
// leaves 70 and the loop ends. If that first file is keep, the second goes instead and 100 is
// within the cap.
int SampleFetcher::enforcePreviewCap (const juce::File& folder, const juce::File& keep, juce::int64 cap)
{
    struct Entry
    {
        juce::File file;
        juce::int64 size;
        juce::Time modified;
    };

    std::vector<Entry> entries;
    juce::int64 sum = 0;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        // Hidden names are files still being written by a job; they are neither counted nor
        // deleted.
        if (file.getFileName().startsWithChar ('.'))
            continue;

        // Size and time are noted once, so a file touched by another thread during the sort cannot
        // upset the comparison.
        entries.push_back ({ file, file.getSize(), file.getLastModificationTime() });
        sum += entries.back().size;
    }

    if (sum <= cap)
        return 0;

    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.modified < b.modified; });

    int deleted = 0;
    juce::int64 deletedBytes = 0;

    for (const auto& entry : entries)
    {
        if (sum <= cap)
            break;

        if (entry.file == keep)
            continue;

        // A file that cannot be deleted keeps its share of the sum, so the loop goes on to the
        // next older ones.
        if (entry.file.deleteFile())
        {
            sum -= entry.size;
            deletedBytes += entry.size;
            ++deleted;
        }
    }

    if (deleted > 0)
        logRedacted ("[Previews] tavan asildi: " + juce::String (deleted) + " dosya silindi, "
                     + juce::String (deletedBytes / bytesPerMegabyte) + " MB");

    return deleted;
}

// State 1 means running and 2 means failed with a text. No entry gives the default status, which
// is also what remains after a success, because downloadFinished then erases the entry.
FetchStatus SampleFetcher::fetchStatus (const juce::String& packId, const juce::String& path) const
{
    if (auto found = statusByKey.find (sampleKey (packId, path)); found != statusByKey.end())
        return found->second;

    return {};
}

bool SampleFetcher::isFetching (const juce::String& packId, const juce::String& path) const
{
    return fetchStatus (packId, path).state == 1;
}

// Removes a failed status only. A running one must stay, since downloadProgress writes into it and
// downloadFinished settles it.
void SampleFetcher::clearFailure (const juce::String& packId, const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto found = statusByKey.find (sampleKey (packId, path)); found != statusByKey.end() && found->second.state == 2)
        statusByKey.erase (found);
}

// Takes effect for previews requested from now on; a queued job keeps the file it was given.
void SampleFetcher::setPlayingFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    playingFile = file;
}

void SampleFetcher::requestDownload (const Row& row, Callback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (row.file.isEmpty())
    {
        // Called before requestDownload returns, as it is for a sound already in the library.
        // Callers must be ready for an answer during the call as well as later.
        if (callback)
            callback ({}, "This row is a store preview, not a file in the pack.");

        return;
    }

    const auto requestTick = nowTick();
    const auto key = sampleKey (row.packId, row.file);
    const auto target = libraryFile (row.packId, row.file);

    if (target.existsAsFile())
    {
        logRedacted ("[Get] " + row.packId + " / " + lastSegment (row.file) + ": door=library 0 ms (zaten kutuphanede)");

        if (callback)
            callback (target, {});

        return;
    }

    // The index operator creates the empty list that marks a new key. Further callers only add
    // their callback and leave the status and the job alone.
    if (joinRunningJob (downloadWaiters[key], std::move (callback)))
        return;

    // Set before the job exists, because downloadProgress updates only an entry in state 1.
    statusByKey[key] = FetchStatus { 1, 0, 0, {} };
    // Access is fetched now, so the job works with the token valid at the request. The final true
    // makes the pool own the job and delete it after its run.
    samplesPool.addJob (new DownloadJob (*this, row.packId, row.file, key, target, accessFor (row.packId), requestTick, alive), true);
}

void SampleFetcher::downloadProgress (const juce::String& key, juce::int64 done, juce::int64 total)
{
    // Progress for a key that has no running status is dropped, so a late message cannot change a
    // failure or bring back an erased entry.
    if (auto found = statusByKey.find (key); found != statusByKey.end() && found->second.state == 1)
    {
        found->second.bytesDone = done;
        found->second.bytesTotal = total;
    }
}

void SampleFetcher::downloadFinished (const DownloadResult& result)
{
    std::vector<Callback> waiters;

    if (auto found = downloadWaiters.find (result.key); found != downloadWaiters.end())
    {
        // The list leaves the map before anyone is called. A callback that requests the same sound
        // again then starts a new job instead of joining a finished one, and cannot alter the list
        // being walked.
        waiters = std::move (found->second);
        downloadWaiters.erase (found);
    }

    if (result.file != juce::File())
    {
        // The status is settled before the waiters run, so a callback that asks fetchStatus sees
        // the final state.
        statusByKey.erase (result.key);
        logRedacted ("[Get] " + result.key + ": satir IN LIBRARY (DRAG), tikdan sonra " + msSince (result.requestTick)
                     + " ms, door=" + result.door);
    }
    else
    {
        const auto text = result.error.isNotEmpty() ? result.error : juce::String ("This sample could not be downloaded.");
        statusByKey[result.key] = FetchStatus { 2, 0, 0, text };
        logRedacted ("[SampleFetch] " + result.key + ": alinamadi: " + text);
    }

    for (auto& waiter : waiters)
        if (waiter)
            waiter (result.file, result.error);
}

// Looks for a file already on this computer in a fixed order: the library, the copy heard earlier,
// then the stored published preview. A hit calls back before this method returns; only a miss on
// all three starts or joins a job.
void SampleFetcher::requestPreview (const Row& row, Callback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto requestTick = nowTick();
    const auto packId = row.packId.toLowerCase();
    const auto& path = row.file;
    juce::File found;
    juce::String door;

    if (path.isNotEmpty())
    {
        const auto library = libraryFile (packId, path);

        if (library.existsAsFile())
        {
            found = library;
            door = "library";
        }
        else if (const auto heard = previewFolder().getChildFile (previewCacheName (packId, path)); heard.existsAsFile())
        {
            // Listening again makes the copy the newest, which puts it last in line for deletion.
            // Library files are not touched, as the cap does not cover them.
            touch (heard);
            found = heard;
            door = "heard-cache";
        }
    }

    // Also reached by rows without a file, for which this is the only cached form.
    if (found == juce::File() && row.previewURL.isNotEmpty())
    {
        if (const auto rendered = previewFolder().getChildFile (renderCacheName (packId, row.previewURL)); rendered.existsAsFile())
        {
            touch (rendered);
            found = rendered;
            door = "render-cache";
        }
    }

    if (found != juce::File())
    {
        logRedacted ("[Listen] " + packId + " / " + lastSegment (path) + ": door=" + door + " " + msSince (requestTick) + " ms, "
                     + juce::String (found.getSize()) + " bayt (kutuphaneye yazilmadi)");

        if (callback)
            callback (found, {});

        return;
    }

    const auto key = previewKey (row);
    if (joinRunningJob (previewWaiters[key], std::move (callback)))
        return;

    // Previews queue in the same pool as downloads, so a preview may have to wait for running
    // downloads.
    samplesPool.addJob (new PreviewJob (*this, packId, path, key, row.previewURL, accessFor (packId), playingFile, alive), true);
}

void SampleFetcher::previewFinished (const juce::String& key, const juce::File& file, const juce::String& error)
{
    std::vector<Callback> waiters;

    if (auto found = previewWaiters.find (key); found != previewWaiters.end())
    {
        waiters = std::move (found->second);
        previewWaiters.erase (found);
    }

    // A job that failed at the published preview and then succeeded from the archive still carries
    // the first error; with a file in hand it is dropped.
    const auto text = file != juce::File() ? juce::String() : error;

    for (auto& waiter : waiters)
        if (waiter)
            waiter (file, text);
}

void SampleFetcher::requestPeaks (const Row& row, std::function<void()> completion)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (row.peaksURL.isEmpty())
        return;

    // Must follow the same rule as peaksKey, so that both name the sound alike.
    const auto path = row.file.isNotEmpty() ? row.file : row.id;

    // When this declines, or the row has no peaks address, the method returns without calling
    // completion.
    if (! peaks.shouldRequest (row.packId, path))
        return;

    const auto key = PeaksCache::keyFor (row.packId, path);
    auto* job = new PeaksJob (peaks, row.packId.toLowerCase(), path, row.peaksURL, std::move (completion), alive,
                              [this] (const juce::String& settledKey) { peaksJobs.erase (settledKey); });
    // The map holds a plain pointer so that cancelPeaksExcept can find a waiting job; the pool
    // owns the job. It is entered before the job is queued, so the settling callback given above
    // finds it to erase.
    peaksJobs[key] = job;
    peaksPool.addJob (job, true);
}

// Withdraws queued peaks jobs whose key is not in the set. A stored pointer may belong to a job
// the pool has already deleted, so contains, which only compares addresses, must come before the
// calls that look into the job. removeJob gets no interrupt and no waiting time, so the message
// thread is not held up.
void SampleFetcher::cancelPeaksExcept (const std::set<juce::String>& keysToKeep)
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (auto it = peaksJobs.begin(); it != peaksJobs.end();)
    {
        // Only a job that has not started can be withdrawn; one that finished is settled by its message.
        if (keysToKeep.count (it->first) == 0 && peaksPool.contains (it->second) && ! peaksPool.isJobRunning (it->second)
            && peaksPool.removeJob (it->second, false, 0))
        {
            // The reference lives in the map entry, so both uses must come before the erase.
            const auto& key = it->first;
            // Lets the sound be requested again later. The key is split at its first "/", since
            // the path may hold more: "p1/Kicks/a.wav" gives "p1" and "Kicks/a.wav".
            peaks.clearPending (key.upToFirstOccurrenceOf ("/", false, false),
                                                    key.fromFirstOccurrenceOf ("/", false, false));
            // erase returns the next entry, so the loop goes on without using the removed one.
            it = peaksJobs.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

} // namespace brisel::orvolite::samples
