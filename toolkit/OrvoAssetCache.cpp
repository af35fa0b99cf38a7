/*
 * Keeps one shared backdrop cache, created on first request and decoded separately by
 * backdropPicture. theCache looks for the instance without the lock, then again under it, so
 * competing threads end up with one object.
 */
#include "toolkit/OrvoAssetCache.h"
#include "toolkit/BinaryData.h"
#include "platform/image/PictureDecoding.h"

#include <atomic>

namespace brisel::orvolite::theme
{

namespace
{
    std::atomic<OrvoAssetCache*> instance { nullptr };
    bool creating = false;

    juce::CriticalSection& instanceLock()
    {
        static juce::CriticalSection section;
        return section;
    }

    // Forces the lock to be built during static initialisation.
    [[maybe_unused]] juce::CriticalSection& earlyLock = instanceLock();

    OrvoAssetCache* theCache()
    {
        if (auto* existing = instance.load (std::memory_order_acquire))
            return existing;

        const juce::ScopedLock sl (instanceLock());

        if (auto* existing = instance.load())
            return existing;

        // The lock is re-entrant, so a request from inside the constructor on the same thread gets
        // here and must not create a second cache.
        if (creating)
            return nullptr;

        creating = true;
        auto* made = new OrvoAssetCache (BinaryData::login_backdrop_blur_png, (size_t) BinaryData::login_backdrop_blur_pngSize);
        instance.store (made, std::memory_order_release);
        creating = false;
        return made;
    }
}

juce::Image& OrvoAssetCache::getInstance()
{
    if (auto* cache = theCache())
        return cache->backdropPicture();

    // Only a request made while the cache is being created lands here.
    static juce::Image none;
    return none;
}

OrvoAssetCache::OrvoAssetCache (const void* encodedBytes, size_t size)
    : bytes (encodedBytes), numBytes (size) {}

OrvoAssetCache::~OrvoAssetCache()
{
    auto* self = this;
    // Clears the shared pointer if it refers to this object; a separately made cache leaves it
    // alone.
    instance.compare_exchange_strong (self, nullptr);
}

juce::Image& OrvoAssetCache::backdropPicture()
{
    if (! loaded)
    {
        // Set before decoding, so a failed attempt counts as done.
        loaded = true;

        backdrop = brisel::orvolite::platform::decodePicture (bytes, numBytes);
    }

    return backdrop;
}

} // namespace brisel::orvolite::theme
