/*
 * Makes typefaces from blocks of font bytes and keeps them in one slot per face. getInstance()
 * finds or creates the shared cache under a process-wide lock; after that each lookup takes the
 * cache's own lock and goes through faceIn(), which calls makeFace() on a slot's first use. A
 * failed face is remembered as well, so bad bytes cost one attempt and not one per request.
 */
#include "toolkit/BriselFontCache.h"
#include "toolkit/EmbeddedFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>

namespace brisel::ui
{

namespace
{
    std::atomic<BriselFontCache*> instance { nullptr };
    bool creating = false;

    juce::CriticalSection& instanceLock()
    {
        static juce::CriticalSection section;
        return section;
    }

    // Made before main() so the first request from any thread finds it.
    [[maybe_unused]] juce::CriticalSection& earlyLock = instanceLock();

    // The framework's memory typeface dereferences a null face when FreeType rejects the bytes,
    // so the bytes are opened here first with the same call it makes.
    bool freeTypeOpens (const void* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return false;

        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return false;

        FT_Face face = nullptr;
        // Opening is not enough: a face with no character map or no family name is refused too.
        const bool ok = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0
                        && face != nullptr
                        && face->num_charmaps > 0
                        && face->family_name != nullptr;

        // The face goes before the library, because closing the library also frees the faces
        // opened from it.
        if (face != nullptr)
            FT_Done_Face (face);

        FT_Done_FreeType (library);
        return ok;
    }
}

BriselFontCache::FaceBytes BriselFontCache::FaceBytes::embedded()
{
    FaceBytes b;
    b.regular   = { embeddedfonts::regular,   (size_t) embeddedfonts::regularSize };
    b.bold      = { embeddedfonts::bold,      (size_t) embeddedfonts::boldSize };
    b.extraBold = { embeddedfonts::extraBold, (size_t) embeddedfonts::extraBoldSize };
    b.medium    = { embeddedfonts::medium,    (size_t) embeddedfonts::mediumSize };
    return b;
}

BriselFontCache* BriselFontCache::getInstance()
{
    // The acquire pairs with the release store below, so a thread that sees the pointer without
    // the lock also sees a fully built cache.
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock sl (instanceLock());

    // Another thread may have made the cache while this one waited for the lock.
    if (auto* existing = instance.load())
        return existing;

    // The lock is re-entrant, so only the creating thread can get here with the flag set, by
    // asking again from inside the constructor. It gets nullptr in place of a second cache.
    if (creating)
        return nullptr;

    creating = true;
    auto* made = new BriselFontCache (FaceBytes::embedded());
    instance.store (made, std::memory_order_release);
    creating = false;
    return made;
}

BriselFontCache::BriselFontCache (FaceBytes b) : bytes (b) {}

BriselFontCache::~BriselFontCache()
{
    auto* self = this;
    // Clears the shared pointer only if it points to this object, so destroying a separately built
    // cache leaves the process's one in place.
    instance.compare_exchange_strong (self, nullptr);
}

juce::Typeface::Ptr BriselFontCache::makeFace (const void* data, size_t size)
{
    if (! freeTypeOpens (data, size))
        return {};

    return juce::Typeface::createSystemTypefaceFor (data, size);
}

juce::Typeface::Ptr BriselFontCache::faceIn (Slot& s, const FaceBytes::Block& block)
{
    // Each slot is tried once; a face that cannot be made stays empty for the run.
    if (! s.tried)
    {
        s.tried = true;
        s.face = makeFace (block.data, block.size);
    }

    return s.face;
}

juce::Typeface::Ptr BriselFontCache::getTypeface (int /*family*/, int weight)
{
    const juce::ScopedLock sl (lock);

    if (weight == boldWeight)
        if (auto face = faceIn (bold, bytes.bold))
            return face;

    if (weight == extraBoldWeight)
        if (auto face = faceIn (extraBold, bytes.extraBold))
            return face;

    return faceIn (regular, bytes.regular);
}

juce::Typeface::Ptr BriselFontCache::boldFace()
{
    const juce::ScopedLock sl (lock);
    return faceIn (bold, bytes.bold);
}

juce::Typeface::Ptr BriselFontCache::mediumFace()
{
    const juce::ScopedLock sl (lock);
    return faceIn (medium, bytes.medium);
}

void BriselFontCache::replaceFacesForTesting (FaceBytes b)
{
    const juce::ScopedLock sl (lock);
    bytes = b;
    // Fresh slots also clear the tried flags; without that, a face that failed before would never
    // be made from the new bytes.
    regular = bold = extraBold = medium = Slot();
}

} // namespace brisel::ui
