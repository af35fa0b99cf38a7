#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

namespace brisel::ui
{

/** The four embedded monospaced faces, each made from its bytes on first request and kept for the
    run. One instance per process; the framework deletes it at shutdown. */
class BriselFontCache : public juce::DeletedAtShutdown
{
public:
    /** The weights that choose a face; every other value gives Regular. */
    static constexpr int boldWeight = 3;
    static constexpr int extraBoldWeight = 4;

    /** The TrueType bytes of the four faces (not owned; must outlive the cache). */
    struct FaceBytes
    {
        struct Block { const void* data = nullptr; size_t size = 0; };
        Block regular, bold, extraBold, medium;

        /** The faces compiled into the program. */
        static FaceBytes embedded();
    };

    /** The process's cache, created on first use; nullptr only for a request made while it is being created. */
    static BriselFontCache* getInstance();

    /** A cache of its own over the given bytes (the process's cache uses FaceBytes::embedded()). */
    explicit BriselFontCache (FaceBytes bytes);
    ~BriselFontCache() override;

    /** Weight 3 gives Bold, 4 ExtraBold, anything else Regular; when Bold or ExtraBold cannot be made,
        Regular comes instead. Empty only when Regular itself cannot be made. family is not used. */
    juce::Typeface::Ptr getTypeface (int family, int weight);

    /** The Bold and Medium faces as they are: empty when they cannot be made, no fallback. */
    juce::Typeface::Ptr boldFace();
    juce::Typeface::Ptr mediumFace();

    /** Swaps the bytes and forgets the faces made so far; fonts already handed out keep theirs. */
    void replaceFacesForTesting (FaceBytes bytes);

    /** A typeface from TrueType bytes, or empty when FreeType cannot open them as a face. */
    static juce::Typeface::Ptr makeFace (const void* data, size_t size);

private:
    struct Slot
    {
        juce::Typeface::Ptr face;
        bool tried = false;
    };

    juce::Typeface::Ptr faceIn (Slot& slot, const FaceBytes::Block& block);

    juce::CriticalSection lock;
    FaceBytes bytes;
    Slot regular, bold, extraBold, medium;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BriselFontCache)
};

} // namespace brisel::ui
