#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace brisel::orvolite::samples
{

/** The waveform peaks of the sounds, with the rule for when a sound's peaks may be asked for (again).
    Message thread only; no lock. Time comes from the process clock (platform::clock). */
class PeaksCache
{
public:
    /** The first wait after a failed fetch; each further failure doubles it, up to the longest. */
    static constexpr juce::uint32 retryAfterMs = 15000;
    static constexpr juce::uint32 longestRetryMs = 8 * 60 * 1000;

    PeaksCache() = default;

    /** The cache of the registered SampleServices. */
    static PeaksCache& getInstance();

    /** The lower-cased pack id, "/" and the path (a row's file, or its id when it has none). */
    static juce::String keyFor (const juce::String& packId, const juce::String& path);

    /** The key's values, or null when it has none (or an empty list). */
    const std::vector<float>* find (const juce::String& packId, const juce::String& path) const;

    /** Whether a request may start now; true marks the key as asked. */
    bool shouldRequest (const juce::String& packId, const juce::String& path);

    /** Drops the key's pending mark (a withdrawn request): the next ask goes through. */
    void clearPending (const juce::String& packId, const juce::String& path);

    /** A failed fetch: the key is not asked again for 15 s, growing with each further failure. */
    void markFailed (const juce::String& packId, const juce::String& path);

    /** Replaces the key's values when the list is not empty; clears any failure record. */
    void store (const juce::String& packId, const juce::String& path, std::vector<float> values);

private:
    struct Failure
    {
        juce::uint32 at = 0;
        int count = 0;
    };

    std::map<juce::String, std::vector<float>> peaksByKey;
    std::map<juce::String, juce::uint32> pendingSince;
    std::map<juce::String, Failure> failures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeaksCache)
};

} // namespace brisel::orvolite::samples
