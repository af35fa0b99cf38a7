#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace brisel::orvolite::samples
{

class PeaksCache;

/** Fetches and normalises one sound's peaks on a pool thread and hands the result to the message
    thread, where it is applied to PeaksCache only while the owner's liveness flag is still true. */
class PeaksJob final : public juce::ThreadPoolJob
{
public:
    /** What one fetch gave. */
    struct Outcome
    {
        juce::String packId, path, key, address;
        std::vector<float> peaks;   // empty on every failure
        int status = 0;             // 0 when nothing answered
    };

    /** completion: called after peaks were stored (may be empty). settled: called first on every
        outcome while the owner lives, so the owner can drop the key from its queued jobs (may be empty). */
    PeaksJob (PeaksCache& cache, juce::String packId, juce::String path, juce::String peaksAddress, std::function<void()> completion,
              std::shared_ptr<std::atomic<bool>> ownerAlive, std::function<void (const juce::String& key)> settled = {});

    JobStatus runJob() override;

    /** GET, parse and normalise; blocks. */
    static Outcome fetch (const juce::String& packId, const juce::String& path, const juce::String& address);

    /** The "peaks" array of an answer body as floats (numeric texts as numbers, anything else 0). */
    static std::vector<float> parsePeaks (const juce::String& body);

    /** Non-finite values to 0, absolute values, divided by the largest when it exceeds 1.0001. */
    static void normalise (std::vector<float>& values);

    /** The message-thread side: liveness, settled, then store or log the failure. */
    static void complete (PeaksCache& cache, const Outcome& outcome, const std::function<void()>& completion,
                          const std::shared_ptr<std::atomic<bool>>& ownerAlive,
                          const std::function<void (const juce::String& key)>& settled);

private:
    PeaksCache& cache;
    juce::String packId, path, address;
    std::function<void()> completion;
    std::shared_ptr<std::atomic<bool>> ownerAlive;
    std::function<void (const juce::String&)> settled;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeaksJob)
};

} // namespace brisel::orvolite::samples
