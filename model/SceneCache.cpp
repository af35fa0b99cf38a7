/*
 * Serves a picture per product id to the drawing code and refreshes the files behind it in the
 * background. setSources records addresses and queues a pool job; refreshScene then downloads,
 * writes picture and sidecar, drops the entry held in memory and posts a change message. The
 * drawing methods go through loadEntry, which takes the entry in memory, else a disk file matching
 * its sidecar, else the built-in picture. One lock guards the maps and lists shared by both sides,
 * and a separate registry lock guards which cache instance() answers.
 */
#include "model/SceneCache.h"

#include "base/FileDigest.h"
#include "base/LogRedaction.h"
#include "service/RedactQuery.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Folders.h"
#include "platform/http/HttpClient.h"
#include "platform/image/PictureDecoding.h"
#include "toolkit/BinaryData.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace brisel::orvolite::face
{

namespace
{
    constexpr int connectTimeoutMs = 20000;
    constexpr int maxRedirects = 5;
    // Scene pictures are a few thousand pixels wide; anything far larger is refused before its
    // pixels are allocated.
    constexpr int maxSceneSide = 8192;
    // 33,554,432 pixels, for example 8192 x 4096. The side limit alone would still admit 8192 x
    // 8192, twice as many.
    constexpr juce::int64 maxScenePixels = juce::int64 (1) << 25;

    void logScene (const juce::String& text)
    {
        logRedacted ("[Scene] " + text);
    }

    /** Product ids come from the catalogue: one that could leave the folder gets no file. */
    bool isSafeFileId (const juce::String& id)
    {
        return id.isNotEmpty() && ! id.containsAnyOf ("/\\") && ! id.containsChar (0);
    }

    /** Collects at most the cap, then stops reading; never sized from the announced length. */
    struct CappedBody : platform::http::BodySink
    {
        bool begin (const platform::http::Response& head) override
        {
            return head.status >= 200 && head.status <= 299;
        }

        bool write (const void* data, size_t numBytes) override
        {
            // The size never passes the cap, so this subtraction cannot wrap. With 12 bytes of
            // room and 20 arriving, 12 are kept and false is returned; exactly 12 arriving also
            // ends the read.
            const auto room = (size_t) SceneCache::maxSceneBytes - bytes.getSize();
            bytes.append (data, juce::jmin (room, numBytes));
            return numBytes < room;
        }

        juce::MemoryBlock bytes;
    };

    /** A body that stalled or broke off is never decoded (a cut picture must not replace a whole
        one); one stopped at the size cap is, as are whole ones. */
    bool wholeOrCapped (platform::http::ErrorKind error)
    {
        return error == platform::http::ErrorKind::none || error == platform::http::ErrorKind::sinkFailed;
    }

    // The constructor reads this once into a const member, so a running cache stays in the folder
    // it started with.
    juce::String sceneFolderNow()
    {
        return platform::dataFolder().getChildFile ("OrvoCache").getChildFile ("scenes").getFullPathName();
    }
}

//==============================================================================
const juce::Image& glowPicture (const juce::String& name, int width, int height, const std::vector<Glow>& glows)
{
    // Held for the whole build, so two threads asking for one name cannot both build it. The
    // returned reference stays valid because map nodes do not move and nothing is erased.
    static std::mutex mapLock;
    static std::map<juce::String, juce::Image> built;

    const std::lock_guard<std::mutex> guard (mapLock);

    if (auto found = built.find (name); found != built.end())
        return found->second;

    // Starting at 1 keeps the division below away from zero when there are no glows or none has a
    // blur.
    float maxBlur = 1.0f;

    for (const auto& glow : glows)
        maxBlur = juce::jmax (maxBlur, glow.blur);

    // The result is soft, so it is built small and stretched later. The plan ground's largest blur
    // of 157.5 gives 8 / 157.5 = 0.051, which turns 1440 x 1000 into 73 x 51.
    const auto scale = juce::jlimit (0.04f, 1.0f, 8.0f / maxBlur);
    const auto w = juce::jmax (juce::roundToInt ((float) width * scale), 4);
    const auto h = juce::jmax (juce::roundToInt ((float) height * scale), 4);

    juce::Image picture (juce::Image::ARGB, w, h, true);

    for (const auto& glow : glows)
    {
        // Each glow gets its own transparent layer because each has its own blur; the layers are
        // then stacked in list order.
        juce::Image layer (juce::Image::ARGB, w, h, true);

        {
            juce::Graphics g (layer);
            g.setColour (glow.colour);
            g.fillEllipse (juce::Rectangle<float> (glow.width * scale, glow.height * scale)
                               .withCentre ({ glow.centreX * scale, glow.centreY * scale }));
        }

        const auto radius = glow.blur * scale;

        if (radius > 0.3f)
        {
            // The kernel reaches about three radii to each side and must have an odd size to have
            // a centre. A scaled radius of 8 gives n = 24 and a size of 49; the smallest size is
            // 3.
            const auto n = juce::roundToInt (3.0f * radius);
            juce::ImageConvolutionKernel kernel (n <= 1 ? 3 : 2 * n + 1);
            kernel.createGaussianBlur (radius);
            kernel.applyToImage (layer, layer, layer.getBounds());
        }

        juce::Graphics g (picture);
        g.drawImageAt (layer, 0, 0);
    }

    return built.emplace (name, picture).first->second;
}

//==============================================================================
namespace
{
    // Caches registered by their owners, the newest last; instance() answers the newest.
    std::mutex registryLock;
    // Plain pointers without ownership; the SceneCache destructor takes its own entry out.
    std::vector<SceneCache*> registeredCaches;

    /** For a call with no owner's cache registered: built-in pictures only, never a fetch. */
    struct UnownedCache : public juce::DeletedAtShutdown
    {
        SceneCache cache { SceneCache::Refreshes::no };
    };

    // Guarded by registryLock. The framework deletes the object at shutdown, and the destructor of
    // the cache inside it sets this back to null.
    UnownedCache* unownedCache = nullptr;
}

SceneCache& SceneCache::instance()
{
    const std::lock_guard<std::mutex> guard (registryLock);

    if (! registeredCaches.empty())
        return *registeredCaches.back();

    jassertfalse; // the owner (the model) registers its cache before anything draws or fetches scenes

    // Built while registryLock is held, so the SceneCache constructor must not take that lock,
    // which is not recursive. The cache stays out of the list, so one registered later takes over.
    if (unownedCache == nullptr)
        unownedCache = new UnownedCache();

    return unownedCache->cache;
}

void SceneCache::registerAsInstance()
{
    const std::lock_guard<std::mutex> guard (registryLock);

    // A second call changes nothing: a cache already in the list keeps its place and does not
    // become the newest.
    if (std::find (registeredCaches.begin(), registeredCaches.end(), this) == registeredCaches.end())
        registeredCaches.push_back (this);
}

SceneCache::SceneCache (Refreshes refreshes) : sceneFolder (sceneFolderNow())
{
    // Without refreshes the pool stays null, which setSources, pendingJobs and the destructor each
    // test for.
    if (refreshes == Refreshes::yes)
        pool = std::make_unique<platform::WorkerPool> (refreshThreads, "Orvo scenes");
}

SceneCache::~SceneCache()
{
    {
        // Unregistering comes first, so instance() stops handing out this cache before its parts
        // are taken down.
        const std::lock_guard<std::mutex> guard (registryLock);
        registeredCaches.erase (std::remove (registeredCaches.begin(), registeredCaches.end(), this), registeredCaches.end());

        if (unownedCache != nullptr && &unownedCache->cache == this)
            unownedCache = nullptr;
    }

    // Change messages already posted hold their own reference to this flag and test it before
    // touching the cache. The cancel flag is the one given to each request, and it is raised
    // before waiting so that a running download need not finish first.
    alive->store (false);
    cancelRequests = true;

    if (pool != nullptr)
        pool->removeAllJobs (true, 30000);

    pool.reset();
}

juce::File SceneCache::pictureFile (const juce::String& id) const
{
    // The extension is fixed whatever format was received, since decoding works from the bytes.
    // Callers check the id with isSafeFileId before a path is built from it.
    return sceneFolder.getChildFile ("scene_" + id + ".jpg");
}

juce::File SceneCache::sidecarFile (const juce::String& id) const
{
    return sceneFolder.getChildFile ("scene_" + id + ".json");
}

SceneCache::Sidecar SceneCache::readSidecar (const juce::String& id) const
{
    Sidecar sidecar;

    if (! isSafeFileId (id))
        return sidecar;

    // A missing file reads as empty text, which is not an object, so the caller gets an empty
    // sidecar that cachedFileValid turns down.
    const auto parsed = parseJsonAnswer (sidecarFile (id).loadFileAsString());

    if (! isJsonObject (parsed))
        return sidecar;

    // A member of another type counts as missing instead of being converted to text.
    const auto text = [&parsed] (const char* key)
    {
        const auto value = parsed.getProperty (key, {});
        return value.isString() ? value.toString() : juce::String();
    };

    sidecar.url = text ("url");
    sidecar.etag = text ("etag");
    sidecar.lastModified = text ("lastModified");
    sidecar.sha256 = text ("sha256");

    const auto bytes = parsed.getProperty ("bytes", {});

    if (bytes.isInt() || bytes.isInt64() || bytes.isDouble())
        sidecar.bytes = (juce::int64) bytes;

    return sidecar;
}

bool SceneCache::writeSidecar (const juce::String& id, const Sidecar& sidecar) const
{
    // The var below takes a counted reference to this object and frees it, so there is no delete
    // here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("url", sidecar.url);
    object->setProperty ("etag", sidecar.etag);
    object->setProperty ("lastModified", sidecar.lastModified);
    object->setProperty ("sha256", sidecar.sha256);
    object->setProperty ("bytes", sidecar.bytes);

    const auto text = juce::JSON::toString (juce::var (object), true) + "\r\n";
    return platform::writeFileAtomically (sidecarFile (id), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// A file counts only if it came from this very address and still has the recorded size and hash.
// The cheap tests stand first because the last one reads the whole file.
bool SceneCache::cachedFileValid (const juce::String& id, const juce::String& address, const Sidecar& sidecar) const
{
    if (! isSafeFileId (id))
        return false;

    const auto file = pictureFile (id);

    return file.existsAsFile()
        && sidecar.url == address
        && sidecar.bytes == file.getSize()
        && sidecar.sha256.isNotEmpty()
        && sidecar.sha256 == sha256OfFile (file);
}

//==============================================================================
void SceneCache::setSources (const juce::Array<CatalogProduct>& products)
{
    // Copied out of the products, so that the job on the pool thread does not depend on the
    // caller's array.
    std::vector<std::pair<juce::String, juce::String>> jobs;

    {
        const juce::ScopedLock sl (lock);

        for (const auto& product : products)
        {
            if (product.sceneURL.trim().isEmpty())
                continue;

            const auto id = product.id.toLowerCase();
            auto& source = sources[id];

            // The first address for an id also counts as a change. That drops a built-in picture
            // loaded before the address was known, so the next draw looks at the disk file.
            if (source != product.sceneURL)
            {
                source = product.sceneURL;
                pictures.erase (id);
            }

            jobs.emplace_back (id, product.sceneURL);
        }
    }

    // Without a pool the addresses are still recorded, so loadEntry can use valid files already on
    // disk.
    if (jobs.empty() || pool == nullptr)
        return;

    // One job walks all addresses in turn. It may use this because the destructor stops the pool
    // before the members go.
    pool->addJob ([this, jobs]
    {
        for (const auto& [id, address] : jobs)
            refreshScene (id, address);
    });
}

void SceneCache::refreshScene (const juce::String& id, const juce::String& address)
{
    {
        const juce::ScopedLock sl (lock);

        // Two queued rounds can overlap on the two pool threads. The later one gives up on this
        // id, as both would write the same .part file.
        if (inFlight.contains (id))
            return;

        inFlight.add (id);
    }

    // Each way out after the id was added must remove it again, or the id would not be refreshed
    // for the rest of the run.
    const auto finished = [this, &id]
    {
        const juce::ScopedLock sl (lock);
        inFlight.removeString (id);
    };

    if (! isSafeFileId (id))
    {
        finished();
        return;
    }

    // Done outside the lock, because hashing the file takes time and the drawing methods wait on
    // the same lock.
    const auto sidecar = readSidecar (id);
    const auto valid = cachedFileValid (id, address, sidecar);

    {
        const juce::ScopedLock sl (lock);

        // An address is asked once per run while its file stays valid. If the file is deleted or
        // altered, valid is false and it is fetched again.
        if (valid && checkedUrls.contains (address))
        {
            inFlight.removeString (id);
            return;
        }
    }

    auto request = platform::http::Request()
                       .withUrl (address)
                       .withConnectTimeoutMs (connectTimeoutMs)
                       .withMaxRedirects (maxRedirects);

    // Conditional headers go out only with a valid file behind them; otherwise a 304 would leave
    // the product with no picture on disk.
    if (valid && sidecar.etag.isNotEmpty())
        request = request.withHeader ("If-None-Match", sidecar.etag);

    if (valid && sidecar.lastModified.isNotEmpty())
        request = request.withHeader ("If-Modified-Since", sidecar.lastModified);

    CappedBody body;
    const auto response = platform::http::send (request, &body, {}, &cancelRequests);

    {
        // Noted whatever the outcome: after a failed request a valid file is kept without another
        // try in this run, while an invalid one is tried again at the next setSources.
        const juce::ScopedLock sl (lock);
        checkedUrls.addIfNotAlreadyThere (address);
    }

    // The log gets only the id and the last part of the address, with its query passed through
    // redactQuery.
    const auto line = id + " " + redactQuery (address.fromLastOccurrenceOf ("/", false, false));
    const auto status = juce::String (response.status);
    const auto received = juce::String ((juce::int64) body.bytes.getSize());

    if (response.status == 304)
    {
        logScene (line + " HTTP 304 not modified");
    }
    else if (response.status >= 200 && response.status <= 299 && wholeOrCapped (response.error))
    {
        // Decoded only as a test, under the same limits loadEntry applies; the received bytes are
        // what gets stored.
        const auto decoded = platform::decodePicture (body.bytes.getData(), body.bytes.getSize(), maxSceneSide, maxScenePixels);

        if (! decoded.isValid())
        {
            logScene (line + " HTTP " + status + " " + received + " bytes - not a picture this platform can decode, kept what was here");
        }
        else
        {
            const auto target = pictureFile (id);
            // Written beside the target and moved over it afterwards, so a failed write leaves the
            // old picture whole.
            const auto part = sceneFolder.getChildFile (target.getFileName() + ".part");
            bool written = platform::createFolders (sceneFolder);

            if (written)
            {
                // The stream appends to an existing file, so a leftover part must go first.
                part.deleteFile();
                juce::FileOutputStream out (part);
                written = out.openedOk() && out.write (body.bytes.getData(), body.bytes.getSize());
                // Flushing before the status is read brings out errors that buffering would hide.
                // The stream closes at the end of this block, before the file is hashed and moved.
                out.flush();
                written = written && out.getStatus().wasOk();
            }

            if (! written)
            {
                part.deleteFile();
                logScene (line + " could not be written to disk");
            }
            else
            {
                const auto digest = sha256OfFile (part);
                const auto digest16 = digest.substring (0, 16);

                // The server sent the same picture again in full. The old file stays, and no
                // change message makes the screens redraw.
                if (valid && digest == sidecar.sha256)
                {
                    part.deleteFile();
                    logScene (line + " HTTP " + status + " " + received + " bytes, sha256 " + digest16 + " - unchanged");
                }
                else if (! platform::replaceFile (part, target))
                {
                    part.deleteFile();
                    logScene (line + " could not be moved into place");
                }
                else
                {
                    Sidecar fresh;
                    fresh.url = address;
                    fresh.etag = response.headers.get ("ETag");
                    fresh.lastModified = response.headers.get ("Last-Modified");
                    fresh.sha256 = digest;
                    fresh.bytes = target.getSize();
                    // Written after the picture is in place. If this step fails, the old sidecar
                    // no longer matches the new file, so the file counts as invalid and the next
                    // refresh fetches it without conditions.
                    writeSidecar (id, fresh);

                    {
                        // Dropped only now that picture and sidecar agree. A draw in between may
                        // have stored the built-in picture, and this removes that too.
                        const juce::ScopedLock sl (lock);
                        pictures.erase (id);
                    }

                    logScene (line + " HTTP " + status + " " + received + " bytes, sha256 " + digest16 + " - written");

                    // The copied flag outlives the cache, so a message delivered after destruction
                    // does nothing.
                    juce::MessageManager::callAsync ([this, flag = alive]
                    {
                        if (flag->load())
                            changes.sendChangeMessage();
                    });
                }
            }
        }
    }
    else
    {
        // Also reached by a 2xx answer whose body broke off, so the status here can read 200. The
        // cached file is left alone.
        logScene (line + " HTTP " + status + " - not fetched");
    }

    finished();
}

//==============================================================================
juce::Image SceneCache::builtInPicture (const juce::String& id)
{
    struct BuiltIn { const char* id; const char* data; int size; };

    const BuiltIn builtIns[] = {
        { "braxo",  BinaryData::scene_braxo_jpg,  BinaryData::scene_braxo_jpgSize },
        { "glima",  BinaryData::scene_glima_jpg,  BinaryData::scene_glima_jpgSize },
        { "toven",  BinaryData::scene_toven_jpg,  BinaryData::scene_toven_jpgSize },
        { "skarde", BinaryData::scene_skarde_jpg, BinaryData::scene_skarde_jpgSize },
        { "ostrel", BinaryData::scene_ostrel_jpg, BinaryData::scene_ostrel_jpgSize },
    };

    // Ids are compared exactly, so callers pass lower case. Each call decodes afresh; loadEntry
    // keeps the result.
    for (const auto& builtIn : builtIns)
        if (id == builtIn.id)
            return platform::decodePicture (builtIn.data, (size_t) builtIn.size);

    return {};
}

juce::Image SceneCache::planGround()
{
    static const juce::Image ground = []
    {
        const auto& glow = glowPicture ("plan-ground", 1440, 1000, {
            { 560.0f, 420.0f, 1260.0f, 630.0f, juce::Colour (0xff2af4ff).withAlpha (0.4f), 157.5f },
            { 560.0f, 420.0f, 882.0f, 441.0f, juce::Colour (0xff59d9fe).withAlpha (0.6f), 126.0f },
            { 560.0f, 420.0f, 403.2f, 201.6f, juce::Colour (0xffffffff).withAlpha (0.9f), 73.5f },
        });

        // Left uncleared because the opaque fill below covers it. It keeps the small size of the
        // glow picture, so whoever draws it stretches it.
        juce::Image picture (juce::Image::ARGB, glow.getWidth(), glow.getHeight(), false);
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff131417));
        g.drawImageAt (glow, 0, 0);
        return picture;
    }();

    return ground;
}

// The caller must hold the lock and keep it while using the reference, because refreshScene can
// erase the entry from a pool thread.
SceneCache::Entry& SceneCache::loadEntry (const juce::String& id)
{
    if (auto found = pictures.find (id); found != pictures.end())
        return found->second;

    Entry entry;

    if (id == planId)
    {
        entry.picture = planGround();
    }
    else
    {
        // Without a recorded address the disk is not consulted, since there is nothing to compare
        // the sidecar with.
        if (auto source = sources.find (id); source != sources.end())
        {
            if (cachedFileValid (id, source->second, readSidecar (id)))
            {
                const auto bytes = [this, &id]
                {
                    juce::MemoryBlock block;
                    pictureFile (id).loadFileAsData (block);
                    return block;
                }();

                entry.picture = platform::decodePicture (bytes.getData(), bytes.getSize(), maxSceneSide, maxScenePixels);
            }
        }

        if (! entry.picture.isValid())
            entry.picture = builtInPicture (id);
    }

    // A null picture is stored as well, so a product without one does not cost a disk check on
    // each draw. The entry stays until setSources or refreshScene erases it.
    return pictures.emplace (id, std::move (entry)).first->second;
}

juce::Image SceneCache::picture (const juce::String& productId)
{
    const auto id = productId.toLowerCase();
    const juce::ScopedLock sl (lock);
    // The returned image is a counted handle to the pixels, so it stays usable after the entry is
    // erased.
    return loadEntry (id).picture;
}

// Averages the brightness of a small patch near the top left, as it would appear with the picture
// covering a 530 x 176 box. The answer is kept in the entry, so it is measured once per loaded
// picture.
float SceneCache::shadeFor (const juce::String& productId)
{
    static constexpr float boxWidth = 530.0f, boxHeight = 176.0f;
    static constexpr int rows = 12, columns = 57, inset = 17;
    static constexpr float darkEnough = 60.0f;
    static constexpr float strongest = 0.9f;

    const auto id = productId.toLowerCase();
    const juce::ScopedLock sl (lock);
    auto& entry = loadEntry (id);

    if (entry.shadeKnown)
        return entry.shade;

    // Set before measuring, so the 0 for a missing picture is remembered too.
    entry.shadeKnown = true;
    entry.shade = 0.0f;
    const auto& image = entry.picture;

    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return entry.shade;

    const auto w = (float) image.getWidth(), h = (float) image.getHeight();
    // The larger ratio makes the picture cover the box, and the overhang is split evenly. A 1060 x
    // 704 picture gives s = 0.5, ox = 0 and oy = 88, so the first sample at 17.5, 17.5 reads pixel
    // 35, 211.
    const auto s = juce::jmax (boxHeight / h, boxWidth / w);
    const auto ox = (s * w - boxWidth) / 2.0f;
    const auto oy = (s * h - boxHeight) / 2.0f;

    double sum = 0.0;
    int count = 0;

    for (int j = 0; j < rows; ++j)
    {
        for (int k = 0; k < columns; ++k)
        {
            const auto x = (int) std::trunc (((float) (k + inset) + 0.5f + ox) / s);
            const auto y = (int) std::trunc (((float) (j + inset) + 0.5f + oy) / s);

            if (x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
                continue;

            const auto pixel = image.getPixelAt (x, y);
            // The Rec. 709 luminance weights, applied to the stored colour values as they are.
            sum += 0.2126 * pixel.getFloatRed() + 0.7152 * pixel.getFloatGreen() + 0.0722 * pixel.getFloatBlue();
            ++count;
        }
    }

    const auto luminance = count > 0 ? (float) (sum / count) * 255.0f : 0.0f;
    // The shade is the black opacity that brings the average down to 60: 120 gives 1 - 60 / 120 =
    // 0.5, and white gives about 0.76. Zero takes the first branch, so there is no division by it.
    entry.shade = luminance <= darkEnough ? 0.0f : juce::jmin (strongest, 1.0f - darkEnough / luminance);
    return entry.shade;
}

void SceneCache::drawBlurred (juce::Graphics& g, const juce::String& productId, juce::Rectangle<int> area,
                              juce::Rectangle<int> visible, juce::Rectangle<int> cover)
{
    if (area.isEmpty() || cover.isEmpty())
        return;

    // Only the handle is taken under the lock; the drawing below runs without it, even if the
    // entry is erased meanwhile.
    juce::Image blurred;

    {
        const auto id = productId.toLowerCase();
        const juce::ScopedLock sl (lock);
        auto& entry = loadEntry (id);

        if (! entry.picture.isValid())
            return;

        // Built once per loaded picture and dropped with its entry, so a new picture gets a new
        // blur. At an eighth of the size, a radius of 3 acts like about 24 pixels of the original.
        if (! entry.blurred.isValid())
        {
            juce::Image small (juce::Image::ARGB,
                               juce::jmax (16, entry.picture.getWidth() / 8),
                               juce::jmax (16, entry.picture.getHeight() / 8), true);
            {
                // The inner block ends the drawing before the kernel works on the same pixels.
                juce::Graphics sg (small);
                sg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                sg.drawImage (entry.picture, small.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
            }

            juce::ImageConvolutionKernel kernel (9);
            kernel.createGaussianBlur (3.0f);
            kernel.applyToImage (small, small, small.getBounds());
            entry.blurred = small;
        }

        blurred = entry.blurred;
    }

    const auto W = (float) blurred.getWidth(), H = (float) blurred.getHeight();
    // Same covering layout as in shadeFor. A 300 x 150 blur over a 600 x 600 cover at the origin
    // gives l = 4, left = -300 and top = 0, so a visible 200 x 100 corner reads from 75, 0 with
    // size 50 x 25.
    const auto l = juce::jmax ((float) cover.getHeight() / H, (float) cover.getWidth() / W);
    const auto left = (float) cover.getX() - (l * W - (float) cover.getWidth()) / 2.0f;
    const auto top = (float) cover.getY() - (l * H - (float) cover.getHeight()) / 2.0f;

    const auto part = juce::Rectangle<float> (((float) visible.getX() - left) / l,
                                              ((float) visible.getY() - top) / l,
                                              (float) visible.getWidth() / l,
                                              (float) visible.getHeight() / l)
                          .getSmallestIntegerContainer()
                          .getIntersection (blurred.getBounds());

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The part was rounded to whole pixels, so each axis gets its own factor to fill the area
    // exactly. For an empty part the divisor becomes 1 and the drawn size 0.
    const auto sx = (float) area.getWidth() / (float) juce::jmax (part.getWidth(), 1);
    const auto sy = (float) area.getHeight() / (float) juce::jmax (part.getHeight(), 1);
    g.drawImage (blurred, area.getX(), area.getY(),
                 juce::roundToInt ((float) part.getWidth() * sx), juce::roundToInt ((float) part.getHeight() * sy),
                 part.getX(), part.getY(), part.getWidth(), part.getHeight());
}

} // namespace brisel::orvolite::face
