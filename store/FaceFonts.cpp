/*
 * Builds the face kit's fonts from an embedded display typeface and the toolkit's mono faces,
 * falling back to a plainer face when one is null. The display typeface sits in a lazily created
 * holder that the framework deletes at shutdown, and a static flag tells later callers that it has
 * gone.
 */
#include "store/FaceFonts.h"

#include "base/LogRedaction.h"
#include "toolkit/BinaryData.h"
#include "toolkit/BriselFontCache.h"
#include "toolkit/Fonts.h"

#include <atomic>

namespace brisel::orvolite::face
{

// Failure is logged and returned as null, not thrown, so callers must test the result.
juce::Typeface::Ptr openDisplayFace (const void* data, size_t size)
{
    auto face = brisel::ui::BriselFontCache::makeFace (data, size);

    if (face == nullptr)
    {
        logRedacted ("[Face] display face Unbounded-SemiBold FAILED to open - the display word falls back to JetBrains Mono Bold");
        return {};
    }

    logRedacted ("[Face] display face " + face->getName() + " / " + face->getStyle()
                 + " ready (" + juce::String ((juce::int64) size) + " bytes)");
    return face;
}

namespace
{
    /** The display typeface, opened once; released when the framework shuts down so that the face
        and its glyph cache go before the framework's own statics. */
    struct DisplayFace : public juce::DeletedAtShutdown
    {
        DisplayFace()
            : face (openDisplayFace (BinaryData::UnboundedSemiBold_ttf, (size_t) BinaryData::UnboundedSemiBold_ttfSize))
        {
        }

        // Clears the flag first; the typeface reference is released after this body.
        ~DisplayFace() override { alive = false; }

        juce::Typeface::Ptr face;
        // Static, so it can still be read once the holder has been deleted.
        static inline std::atomic<bool> alive { true };
    };

    juce::Typeface::Ptr displayFace()
    {
        // A bare pointer, because DeletedAtShutdown does the deleting. A failed open is kept as a
        // null face and not tried again.
        static DisplayFace* const holder = new DisplayFace();   // thread-safe once per process
        // The flag is tested before holder is touched, as the pointer dangles after shutdown.
        return DisplayFace::alive ? holder->face : nullptr;
    }
}

juce::Font displayFont (float height)
{
    // A null face, from a failed open or after shutdown, moves on to the next fallback.
    if (auto face = displayFace())
        return juce::Font (face).withHeight (height);

    if (auto bold = brisel::ui::boldTypeface())
        return juce::Font (bold).withHeight (height);

    return brisel::ui::monoFont (height, 0.0f);
}

juce::Font boldFont (float height, float trackingPx)
{
    const auto face = brisel::ui::boldTypeface();   // kept by the toolkit's font cache

    // The fallback keeps the requested height and tracking.
    if (face == nullptr)
        return brisel::ui::monoFont (height, trackingPx);

    return brisel::ui::applyTracking (juce::Font (face).withHeight (height), trackingPx);
}

juce::Font mediumFont (float height, float trackingPx)
{
    const auto face = brisel::ui::mediumTypeface();   // kept by the toolkit's font cache

    if (face == nullptr)
        return brisel::ui::monoFont (height, trackingPx);

    return brisel::ui::applyTracking (juce::Font (face).withHeight (height), trackingPx);
}

} // namespace brisel::orvolite::face
