#pragma once

#include "catalog/CatalogProduct.h"
#include "platform/WorkerPool.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace brisel::orvolite::face
{

/** One light blob of a glow picture: centre, size and blur radius in picture pixels. */
struct Glow
{
    float centreX = 0.0f, centreY = 0.0f, width = 0.0f, height = 0.0f;
    juce::Colour colour;
    float blur = 0.0f;
};

/** A picture of blurred light blobs, built once per name (at a scale that keeps every blur at or
    below 8 picture pixels, at least 4 x 4) and kept for the process; a later call with the same name
    returns the first picture whatever its other arguments. Callers stretch it over their area. */
const juce::Image& glowPicture (const juce::String& name, int width, int height, const std::vector<Glow>& glows);

/** The store of the products' scene pictures: five built into the program, a disk cache
    in <data folder>/OrvoCache/scenes refreshed in the background with conditional requests, and a
    change broadcaster fired on the message thread when a newer picture was written. */
class SceneCache
{
public:
    struct Entry
    {
        juce::Image picture;    // null when the product has no picture
        juce::Image blurred;    // made by drawBlurred on first use
        bool shadeKnown = false;
        float shade = 0.0f;
    };

    /** What is known about a cached file. Missing fields read as empty or 0. */
    struct Sidecar
    {
        juce::String url, etag, lastModified, sha256;
        juce::int64 bytes = 0;
    };

    /** The most body bytes read of one answer; the rest is cut off before decoding. */
    static constexpr int maxSceneBytes = 12582912;

    /** The id whose picture is the drawn plan ground instead of a file. */
    static constexpr const char* planId = "plan:all-access";

    enum class Refreshes { yes, no };

    /** The cache its owner registered last (the model registers its own). Any thread; the owner
        keeps it alive while its users run. With none registered (a programmer error), a cache that
        only knows the built-in pictures. */
    static SceneCache& instance();

    /** Makes this the cache instance() answers until it is destroyed (or a newer one registers;
        the previous one answers again once that goes). */
    void registerAsInstance();

    /** A cache over <data folder>/OrvoCache/scenes as the folders are now. Refreshes::no makes one
        without refresh threads that never fetches. */
    explicit SceneCache (Refreshes refreshes = Refreshes::yes);

    /** Unregisters, clears the liveness flag, cancels running requests and waits for the pool. */
    ~SceneCache();

    /** Registers the products' scene addresses and queues one refresh job; returns at once.
        Any thread (the catalogue round calls it on its worker). */
    void setSources (const juce::Array<CatalogProduct>& products);

    /** The picture of a product (id in any case): the valid cached file, else the built-in picture,
        else null. Message thread; never waits for the network. */
    juce::Image picture (const juce::String& productId);

    /** How strongly to darken the top-left of the picture for text over it: 0..0.9. Message thread. */
    float shadeFor (const juce::String& productId);

    /** Draws the part of the blurred picture (laid out to cover `cover`) that falls under `visible`,
        stretched into `area`. Nothing for a product without a picture. Message thread. */
    void drawBlurred (juce::Graphics& g, const juce::String& productId, juce::Rectangle<int> area,
                      juce::Rectangle<int> visible, juce::Rectangle<int> cover);

    /** Fired on the message thread after a new picture was written. */
    juce::ChangeBroadcaster changes;

    /** Fetches one product's scene address (conditionally when its cached file is valid) and updates
        the cached file; one log line per outcome. Blocking; runs on the pool's threads. */
    void refreshScene (const juce::String& id, const juce::String& address);

    /** The folder of the cached files. */
    juce::File folder() const { return sceneFolder; }

    /** The sidecar of a product as stored (empty when missing or unreadable). Any thread. */
    Sidecar readSidecar (const juce::String& id) const;

    /** The built-in picture of an id (lower case), or null. */
    static juce::Image builtInPicture (const juce::String& id);

    /** The drawn ground of the all-access plan, made once per run. Message thread. */
    static juce::Image planGround();

    /** Refresh jobs queued or running (tests wait for 0). */
    int pendingJobs() const { return pool != nullptr ? pool->getNumJobs() : 0; }

private:
    juce::File pictureFile (const juce::String& id) const;
    juce::File sidecarFile (const juce::String& id) const;
    bool writeSidecar (const juce::String& id, const Sidecar& sidecar) const;
    bool cachedFileValid (const juce::String& id, const juce::String& address, const Sidecar& sidecar) const;
    Entry& loadEntry (const juce::String& id);

    const juce::File sceneFolder;
    juce::CriticalSection lock;
    std::map<juce::String, Entry> pictures;
    std::map<juce::String, juce::String> sources;   // lower-case id, so keys compare ignoring case
    juce::StringArray checkedUrls;
    juce::StringArray inFlight;
    std::shared_ptr<std::atomic<bool>> alive { std::make_shared<std::atomic<bool>> (true) };
    std::atomic<bool> cancelRequests { false };
    static constexpr int refreshThreads = 2;
    std::unique_ptr<platform::WorkerPool> pool;     // last, so it stops before the members its jobs use

    JUCE_DECLARE_NON_COPYABLE (SceneCache)
};

} // namespace brisel::orvolite::face
