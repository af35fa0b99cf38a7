/*
 * Serves pictures by web address from memory first, then from disk, then by a background fetch.
 * getImage and findFirst work on the message thread and return at once with whatever is available.
 * A FetchJob downloads, decodes and writes the file on a pool thread, then posts its result back
 * to fetchEnded, the one place where a fetch changes the maps. A failure becomes a record with a
 * retry time, and isBlocked consults it before an address is tried again. Since the maps have no
 * lock, they must stay on the message thread.
 */
#include "model/ArtworkCache.h"

#include "base/LogRedaction.h"
#include "platform/Json.h"
#include "service/RedactQuery.h"
#include "platform/image/PictureDecoding.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/http/HttpClient.h"

namespace brisel::orvolite
{

namespace
{
    static constexpr int connectTimeoutMs = 15000;
    static constexpr int redirectsFollowed = 5;
    // A picture answer that stops sending is given up after this long, so a pool thread is never
    // held for ever by a stalled server.
    static constexpr int stallTimeoutMs = 15000;
    static constexpr int stopTimeoutMs = 2000;
    static constexpr int fileNameHexDigits = 32;
    static constexpr int maxExtensionLength = 4;
    static constexpr float sixteenByNine = 16.0f / 9.0f;
    static constexpr float shapeTolerance = 0.06f;
    static constexpr int backdropWidth = 64;
    static constexpr int backdropHeight = 36;
    static constexpr int blurKernelSize = 9;
    static constexpr float blurRadius = 4.0f;
    static constexpr float backdropShade = 0.4f;

    const juce::String failuresFileName { "failures.json" };

    // The prefix test sees the untrimmed text, so an address with a leading space is refused.
    // "http" also covers "https".
    bool isUsable (const juce::String& url)
    {
        return url.trim().isNotEmpty() && url.startsWithIgnoreCase ("http");
    }

    // Retry times are saved to disk and compared with this clock in later runs, so it has to be
    // wall-clock time, not time since start.
    juce::int64 nowMs()
    {
        return platform::clock().currentTimeMillis();
    }

    // Failures that a quick retry is unlikely to cure wait longer: a 404 (clientError) or an
    // undecodable answer waits 12 hours, a 503 or a missing answer 5 minutes.
    juce::int64 retryDelayFor (juce::int32 code)
    {
        return (code == ArtworkCache::clientError || code == ArtworkCache::notAPicture) ? ArtworkCache::longRetryMs
                                                                                         : ArtworkCache::shortRetryMs;
    }

    // Scales the picture to cover 64 x 36 and crops the overhang: a 300 x 300 cover becomes 64 x
    // 64 and loses 14 rows at the top and bottom. The inner block ends the drawing context before
    // the kernel reads the pixels.
    juce::Image makeBackdrop (const juce::Image& image)
    {
        juce::Image filled (juce::Image::ARGB, backdropWidth, backdropHeight, true);

        {
            juce::Graphics g (filled);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (image, filled.getBounds().toFloat(),
                         juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
        }

        juce::Image blurred (juce::Image::ARGB, backdropWidth, backdropHeight, true);
        juce::ImageConvolutionKernel kernel (blurKernelSize);
        kernel.createGaussianBlur (blurRadius);
        kernel.applyToImage (blurred, filled, filled.getBounds());

        juce::Graphics g (blurred);
        // Black at 0.4 opacity over the blur leaves 60% of its brightness.
        g.fillAll (juce::Colours::black.withAlpha (backdropShade));
        return blurred;
    }

    // Collects at most the cap; at the cap the transfer is stopped and what came is decoded.
    class CappedBody final : public platform::http::BodySink
    {
    public:
        bool write (const void* bytes, size_t numBytes) override
        {
            // Cannot wrap below zero, because no append goes past the cap. With 8388600 bytes
            // held, room is 8; a write of 20 bytes keeps 8, sets capped and returns false. A write
            // that fills the room exactly also counts as capped.
            const auto room = (size_t) ArtworkCache::maxPictureBytes - data.getSize();
            data.append (bytes, juce::jmin (room, numBytes));

            if (numBytes >= room)
            {
                capped = true;
                return false;
            }

            return true;
        }

        juce::MemoryBlock data;
        bool capped = false;
    };
} // namespace

//==============================================================================
struct ArtworkCache::FetchJob final : public juce::ThreadPoolJob
{
    FetchJob (ArtworkCache* ownerToUse, juce::String urlToFetch, std::shared_ptr<std::atomic<bool>> aliveFlag)
        : juce::ThreadPoolJob ("artwork fetch"), owner (ownerToUse), url (std::move (urlToFetch)), alive (std::move (aliveFlag))
    {
    }

    // Runs on a pool thread, so it uses only its own members and static functions of the cache.
    // The owner pointer is just handed on to the message thread.
    JobStatus runJob() override
    {
        namespace http = platform::http;

        const auto file = ArtworkCache::fileFor (url);
        platform::createFolders (file.getParentDirectory());

        const auto request = http::Request()
                                 .withUrl (url)
                                 .withConnectTimeoutMs (connectTimeoutMs)
                                 .withMaxRedirects (redirectsFollowed)
                                 .withStallTimeoutMs (stallTimeoutMs);

        CappedBody body;
        // The progress callback returns false once the pool asks the job to exit, which lets the
        // destructor interrupt a running transfer.
        const auto response = http::send (request, &body, [this] (juce::int64, juce::int64) { return ! shouldExit(); });

        juce::Image image;
        // Keeps this value after a success too; fetchEnded ignores the code when the image is
        // valid.
        juce::int32 code = otherFailure;
        const int status = response.status;
        // A body stopped at the cap counts as whole, so a picture whose start can be decoded is
        // still used. A 2xx answer cut short in any other way stays otherFailure and is retried
        // after 5 minutes.
        const bool whole = response.complete() || body.capped;

        if (response.answered() && status >= 200 && status <= 299 && whole)
        {
            if (body.data.getSize() > 0)
                image = ArtworkCache::decodePicture (body.data.getData(), body.data.getSize());

            if (image.isValid())
            {
                // Stores the received bytes unchanged, and only after they have decoded. A capped
                // body is exactly maxPictureBytes long, so it still passes the size test in
                // loadFromDisk.
                platform::writeFileAtomically (file, body.data.getData(), body.data.getSize());
            }
            else
            {
                code = notAPicture;
            }
        }
        else if (response.answered() && whole)
        {
            code = status >= 500 ? serverError : (status >= 400 && status <= 499 ? clientError : otherFailure);
        }

        auto line = "[Artwork] " + redactQuery (url) + " -> ";

        if (image.isValid())
            line << "cached " << juce::File::descriptionOfSizeInBytes (file.getSize());
        else
            line << "FAILED http=" << status << (code == notAPicture ? " (not a picture)" : "");

        logRedacted (line);

        // The callback gets copies because it may run after this job is gone. It must test the
        // flag before it touches the cache pointer, which may be dangling by then.
        auto* cache = owner;
        auto flag = alive;
        auto address = url;
        juce::MessageManager::callAsync ([cache, flag, address, image, code]
        {
            if (flag->load())
                cache->fetchEnded (address, image, code);
        });

        return jobHasFinished;
    }

    ArtworkCache* owner;
    juce::String url;
    std::shared_ptr<std::atomic<bool>> alive;
};

//==============================================================================
ArtworkCache::ArtworkCache() : alive (std::make_shared<std::atomic<bool>> (true)) {}

ArtworkCache::~ArtworkCache()
{
    // The flag has to fall before the pool is stopped, so that results already posted to the
    // message thread are dropped.
    alive->store (false);
    pool.removeAllJobs (true, stopTimeoutMs);
}

juce::File ArtworkCache::imagesFolder()
{
    return platform::dataFolder().getChildFile ("OrvoCache").getChildFile ("images");
}

juce::String ArtworkCache::extensionFor (const juce::String& url)
{
    const auto path = url.upToFirstOccurrenceOf ("?", false, false);

    if (! path.containsChar ('.'))
        return "img";

    const auto extension = path.fromLastOccurrenceOf (".", false, false).toLowerCase();

    if (extension.length() >= 1 && extension.length() <= maxExtensionLength
        && extension.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
        return extension;

    return "img";
}

juce::File ArtworkCache::fileFor (const juce::String& url)
{
    const auto utf8 = url.toRawUTF8();
    const auto digest = platform::sha256Hex (utf8, std::strlen (utf8));
    // The digest covers the whole address including its query, so two sizes of one picture that
    // differ only after "?" get separate files.
    return imagesFolder().getChildFile (digest.substring (0, fileNameHexDigits) + "." + extensionFor (url));
}

juce::Image ArtworkCache::decodePicture (const void* data, size_t numBytes)
{
    return platform::decodePicture (data, numBytes, maxPictureSide, maxPicturePixels);
}

juce::int64 ArtworkCache::diskUsage()
{
    juce::int64 total = 0;

    for (const auto& file : imagesFolder().findChildFiles (juce::File::findFiles, false))
        total += file.getSize();

    return total;
}

const std::map<juce::String, ArtworkCache::Failure>& ArtworkCache::failureRecords()
{
    loadFailures();
    return failures;
}

void ArtworkCache::loadFailures()
{
    if (failuresLoaded)
        return;

    // Set before reading, so a missing or malformed file is not read again on each call.
    failuresLoaded = true;
    const auto file = imagesFolder().getChildFile (failuresFileName);

    if (! file.existsAsFile())
        return;

    const auto parsed = parseJsonAnswer (file.loadFileAsString());
    auto* object = parsed.getDynamicObject();

    if (object == nullptr)
        return;

    // Drops records whose retry time passed more than 12 hours ago, which keeps the file from
    // growing. A record without a retry time reads as 0 and is dropped too. Those expired more
    // recently are kept but no longer block.
    const auto oldest = nowMs() - longRetryMs;

    for (const auto& property : object->getProperties())
    {
        const auto& value = property.value;
        Failure record;
        record.retryAtMs = value.hasProperty ("retryAtMs") ? (juce::int64) value["retryAtMs"] : 0;
        record.failure = value.hasProperty ("failure") ? (juce::int32) (int) value["failure"] : otherFailure;

        if (record.retryAtMs > oldest)
            failures[property.name.toString()] = record;
    }
}

void ArtworkCache::saveFailures()
{
    auto* object = new juce::DynamicObject();
    // The var takes ownership of the object; the raw pointer stays usable as long as root lives.
    juce::var root (object);

    for (const auto& [url, record] : failures)
    {
        auto* member = new juce::DynamicObject();
        member->setProperty ("retryAtMs", record.retryAtMs);
        member->setProperty ("failure", (int) record.failure);
        object->setProperty (url, juce::var (member));
    }

    const auto folder = imagesFolder();
    platform::writeTextAtomically (folder.getChildFile (failuresFileName), juce::JSON::toString (root, false).replace ("\r\n", "\n"));
}

bool ArtworkCache::isBlocked (const juce::String& url)
{
    loadFailures();
    const auto found = failures.find (url);
    // An expired record is not erased here. It stays until a success removes it or a new failure
    // overwrites it.
    return found != failures.end() && nowMs() < found->second.retryAtMs;
}

void ArtworkCache::store (const juce::String& url, const juce::Image& image)
{
    loadFailures();

    auto& entry = entries[url];
    entry.image = image;
    entry.fetching = false;
    entry.blocked = false;

    // The file is rewritten only if a record was really removed, so ordinary loads cost no disk
    // write.
    if (failures.erase (url) > 0)
        saveFailures();

    entry.backdrop = {};

    if (image.isValid() && image.getHeight() >= 1 && ! isNearSixteenByNine (image))
        entry.backdrop = makeBackdrop (image);
}

juce::Image ArtworkCache::loadFromDisk (const juce::String& url)
{
    const auto file = fileFor (url);

    if (! file.existsAsFile())
        return {};

    juce::MemoryBlock bytes;
    juce::Image image;

    if (file.getSize() <= maxPictureBytes && file.loadFileAsData (bytes))
        image = decodePicture (bytes.getData(), bytes.getSize());

    // A file that is too large, unreadable or undecodable is deleted, so the address counts as not
    // cached and getImage goes on to fetch it anew.
    if (image.isValid())
        store (url, image);
    else
        file.deleteFile();

    return image;
}

// If an earlier job for this address is still running, no second one is added; the entry stays
// marked as fetching until that job reports through fetchEnded.
void ArtworkCache::startFetch (const juce::String& url, Entry& entry)
{
    entry.fetching = true;

    // A job that survived clearAll may still be writing this address's file; its result is awaited.
    if (running.insert (url).second)
        pool.addJob (new FetchJob (this, url, alive), true);
}

juce::Image ArtworkCache::getImage (const juce::String& url)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isUsable (url))
        return {};

    auto& entry = entries[url];

    // Lifts a block whose retry time has passed; the next test sets one for a record loaded from
    // an earlier run. Without the first, an address that failed once would stay blocked for the
    // whole run.
    if (entry.blocked && ! isBlocked (url))
        entry.blocked = false;

    if (entry.image.isNull() && ! entry.fetching && isBlocked (url))
        entry.blocked = true;

    if (entry.image.isValid() || entry.fetching || entry.blocked)
        return entry.image;

    auto fromDisk = loadFromDisk (url);

    if (fromDisk.isValid())
        return fromDisk;

    startFetch (url, entries[url]);
    return {};
}

juce::Image ArtworkCache::getBackdrop (const juce::String& url)
{
    const auto found = entries.find (url);
    return found != entries.end() ? found->second.backdrop : juce::Image();
}

ArtworkCache::Lookup ArtworkCache::findFirst (const juce::StringArray& urls)
{
    JUCE_ASSERT_MESSAGE_THREAD

    int candidate = -1;
    juce::Image candidateImage;

    // The first pass looks only in memory and on disk, and stops at the first picture it finds.
    for (int i = 0; i < urls.size() && candidate < 0; ++i)
    {
        const auto& url = urls[i];

        if (! isUsable (url) || isBlocked (url))
            continue;

        const auto found = entries.find (url);

        if (found != entries.end() && found->second.image.isValid())
            candidateImage = found->second.image;
        else
            candidateImage = loadFromDisk (url);

        if (candidateImage.isValid())
            candidate = i;
    }

    // The second pass tries only addresses preferred to the candidate. With A, B, C and only B
    // cached, limit is 1: A starts fetching and B is returned meanwhile. Once A has arrived, the
    // next call returns A.
    const int limit = candidate >= 0 ? candidate : urls.size();
    bool pending = false;

    for (int i = 0; i < limit; ++i)
    {
        const auto& url = urls[i];

        if (! isUsable (url) || isBlocked (url))
            continue;

        const auto image = getImage (url);

        if (image.isValid())
            return { 1, image, url };

        const auto found = entries.find (url);

        if (found != entries.end() && found->second.fetching)
        {
            // Stopping here keeps it to one fetch per call; less preferred addresses are tried
            // only after this one has failed and is blocked.
            pending = true;
            break;
        }
    }

    if (candidate >= 0)
        return { 1, candidateImage, urls[candidate] };

    // Without any picture, 0 tells the caller that a fetch is under way, and 2 that every address
    // is unusable or blocked.
    return { pending ? 0 : 2, {}, {} };
}

int ArtworkCache::clearAll()
{
    JUCE_ASSERT_MESSAGE_THREAD

    entries.clear();
    failures.clear();
    // Marked as loaded so that a failures.json that could not be deleted does not bring the old
    // records back.
    failuresLoaded = true;

    int deleted = 0;

    for (const auto& file : imagesFolder().findChildFiles (juce::File::findFiles, false))
        if (file.deleteFile())
            ++deleted;

    logRedacted ("[Artwork] cache cleared - " + juce::String (deleted) + " file(s)");
    return deleted;
}

void ArtworkCache::fetchEnded (const juce::String& url, const juce::Image& image, juce::int32 code)
{
    // Must happen for failures as well, or startFetch would never add another job for this
    // address.
    running.erase (url);

    if (image.isValid())
    {
        store (url, image);
    }
    else
    {
        loadFailures();
        auto& entry = entries[url];
        entry.image = {};
        entry.backdrop = {};
        entry.fetching = false;
        entry.blocked = true;
        failures[url] = { nowMs() + retryDelayFor (code), code };
        saveFailures();
    }

    // Called last, so a listener that calls getImage or findFirst from here already sees the new
    // state.
    if (onChange)
        onChange();
}

bool isNearSixteenByNine (const juce::Image& image)
{
    if (image.isNull() || image.getHeight() < 1)
        return true;

    const auto ratio = (float) image.getWidth() / (float) image.getHeight();
    // Divides the smaller ratio by the larger, so too wide and too narrow are measured alike. 4:3
    // gives 1 - 1.333 / 1.778 = 0.25 and gets a backdrop; 1.85:1 gives about 0.04 and counts as
    // near.
    const auto deviation = ratio > sixteenByNine ? 1.0f - sixteenByNine / ratio : 1.0f - ratio / sixteenByNine;
    return deviation <= shapeTolerance;
}

} // namespace brisel::orvolite
