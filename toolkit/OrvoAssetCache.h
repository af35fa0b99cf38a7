#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

namespace brisel::orvolite::theme
{

/** The sign-in backdrop picture, decoded once from the embedded resource and kept for the run.
    One instance per process; the framework deletes it at shutdown. */
class OrvoAssetCache : public juce::DeletedAtShutdown
{
public:
    /** The backdrop picture of the process's cache: decoded on the first call, the same image after
        that; an empty image when the bytes do not decode (not tried again). */
    static juce::Image& getInstance();

    /** A cache of its own over the given encoded bytes (not owned; must outlive the cache). */
    OrvoAssetCache (const void* encodedBytes, size_t size);
    ~OrvoAssetCache() override;

    /** Decodes on the first call; the same (possibly empty) picture after that. */
    juce::Image& backdropPicture();

private:
    const void* bytes;
    size_t numBytes;
    juce::Image backdrop;
    bool loaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoAssetCache)
};

} // namespace brisel::orvolite::theme
