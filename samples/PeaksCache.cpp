/*
 * Remembers the peaks of sounds and decides when a caller may fetch them. Three maps share one
 * key: shouldRequest sets the pending mark, store and markFailed record how the fetch ended, and
 * find reads the values. A request that reports nothing back holds its mark for 15 s, after which
 * the key may be asked again.
 */
#include "samples/PeaksCache.h"

#include "platform/Clock.h"

namespace brisel::orvolite::samples
{

namespace
{
    static constexpr juce::uint32 pendingRepeatMs = 15000;

    juce::uint32 now() { return platform::clock().millisecondCounter(); }
} // namespace

juce::String PeaksCache::keyFor (const juce::String& packId, const juce::String& path)
{
    return packId.toLowerCase() + "/" + path;
}

const std::vector<float>* PeaksCache::find (const juce::String& packId, const juce::String& path) const
{
    if (auto found = peaksByKey.find (keyFor (packId, path)); found != peaksByKey.end() && ! found->second.empty())
        return &found->second;

    return nullptr;
}

bool PeaksCache::shouldRequest (const juce::String& packId, const juce::String& path)
{
    const auto key = keyFor (packId, path);
    const auto tick = now();

    if (auto failed = failures.find (key); failed != failures.end())
    {
        // The first failure waits 15 s, the second 30 s, and the sixth 15000 << 5 = 480000 ms,
        // which equals the cap. Limiting the shift also keeps a high count from overflowing the
        // wait.
        const auto shift = juce::jlimit (0, 5, failed->second.count - 1);
        const auto wait = juce::jmin (longestRetryMs, retryAfterMs << shift);

        // Unsigned subtraction: correct across the 32-bit wrap of the tick.
        if ((juce::uint32) (tick - failed->second.at) < wait)
            return false;
    }

    auto pending = pendingSince.find (key);

    if (pending == pendingSince.end())
    {
        pendingSince[key] = tick;
        return true;
    }

    const auto values = peaksByKey.find (key);
    const bool hasValues = values != peaksByKey.end() && ! values->second.empty();

    // Only a mark without values expires. store leaves the mark in place, and that mark is what
    // refuses further requests for a loaded sound.
    if (! hasValues && (juce::uint32) (tick - pending->second) >= pendingRepeatMs)
    {
        pending->second = tick;
        return true;
    }

    return false;
}

void PeaksCache::clearPending (const juce::String& packId, const juce::String& path)
{
    pendingSince.erase (keyFor (packId, path));
}

void PeaksCache::markFailed (const juce::String& packId, const juce::String& path)
{
    const auto key = keyFor (packId, path);
    pendingSince.erase (key);

    auto& failure = failures[key];
    failure.at = now();
    ++failure.count;
}

void PeaksCache::store (const juce::String& packId, const juce::String& path, std::vector<float> values)
{
    const auto key = keyFor (packId, path);
    // An empty list leaves earlier values and the failure record alone; a new key gets an empty
    // entry, which counts as having no values.
    auto& entry = peaksByKey[key];

    if (! values.empty())
    {
        entry = std::move (values);
        failures.erase (key);
    }
}

} // namespace brisel::orvolite::samples
