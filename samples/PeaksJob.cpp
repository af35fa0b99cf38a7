/*
 * Downloads the peaks of one sound, turns the answer into floats between 0 and about 1, and
 * records the result. runJob does the blocking part on the pool thread through fetch, which calls
 * parsePeaks and then normalise. The outcome then travels by value to complete on the message
 * thread, the only place here where the cache and the callbacks are touched. An empty peaks list
 * is the one sign of failure, whatever caused it.
 */
#include "samples/PeaksJob.h"

#include "base/LogRedaction.h"
#include "platform/Json.h"
#include "service/RedactQuery.h"
#include "platform/http/HttpClient.h"
#include "samples/PeaksCache.h"

#include <cmath>

namespace brisel::orvolite::samples
{

namespace
{
    static constexpr int connectTimeoutMs = 20000;
    static constexpr int redirectsFollowed = 5;
    static constexpr float scaleAbove = 1.0001f;
    // A peaks answer is a short list of numbers; anything far larger is not one.
    static constexpr juce::int64 longestAnswerBytes = 16 * 1024 * 1024;
} // namespace

PeaksJob::PeaksJob (juce::String packIdToUse, juce::String pathToUse, juce::String peaksAddress,
                    std::function<void()> completionToUse, std::shared_ptr<std::atomic<bool>> alive,
                    std::function<void (const juce::String&)> settledToUse)
    : juce::ThreadPoolJob ("peaks"),
      packId (std::move (packIdToUse)),
      path (std::move (pathToUse)),
      address (std::move (peaksAddress)),
      completion (std::move (completionToUse)),
      ownerAlive (std::move (alive)),
      settled (std::move (settledToUse))
{
}

juce::ThreadPoolJob::JobStatus PeaksJob::runJob()
{
    // The framework's pools name every thread "Pool"; the name shows which pool this is.
    juce::Thread::setCurrentThreadName ("Brisel peaks");
    auto outcome = fetch (packId, path, address);

    // Everything is captured by value and complete is static, because the pool may delete this job
    // before the message thread runs the callback.
    juce::MessageManager::callAsync ([outcome = std::move (outcome), completion = completion, alive = ownerAlive,
                                      settled = settled]
                                     { complete (outcome, completion, alive, settled); });
    return jobHasFinished;
}

PeaksJob::Outcome PeaksJob::fetch (const juce::String& packId, const juce::String& path, const juce::String& address)
{
    namespace http = platform::http;

    Outcome outcome;
    outcome.packId = packId;
    outcome.path = path;
    outcome.key = PeaksCache::keyFor (packId, path);
    outcome.address = address;

    const auto response = http::send (http::Request()
                                          .withUrl (address)
                                          .withConnectTimeoutMs (connectTimeoutMs)
                                          .withStallTimeoutMs (connectTimeoutMs)
                                          .withMaxRedirects (redirectsFollowed)
                                          .withMaxBodyBytes (longestAnswerBytes));
    outcome.status = response.status;

    // A refused, broken or empty answer leaves peaks empty, and so does a body without a "peaks"
    // array, so complete treats them alike. The status is kept only for the log line.
    if (response.complete() && response.status >= 200 && response.status <= 299 && response.body.getSize() > 0)
    {
        outcome.peaks = parsePeaks (response.bodyText());
        normalise (outcome.peaks);
    }

    return outcome;
}

std::vector<float> PeaksJob::parsePeaks (const juce::String& body)
{
    std::vector<float> values;
    const auto parsed = parseJsonAnswer (body);

    if (auto* array = parsed.getProperty ("peaks", juce::var()).getArray())
    {
        values.reserve ((size_t) array->size());

        for (const auto& v : *array)
        {
            // Each element yields exactly one value, so later peaks keep their place in the
            // waveform. The text " 0.5 " becomes 0.5, while "abc", true or null becomes 0. The
            // character check comes first because getDoubleValue would accept a text that merely
            // starts with a number.
            if (v.isInt() || v.isInt64() || v.isDouble())
                values.push_back ((float) (double) v);
            else if (v.isString() && v.toString().trim().isNotEmpty()
                     && v.toString().trim().containsOnly ("0123456789+-.eE"))
                values.push_back ((float) v.toString().trim().getDoubleValue());
            else
                values.push_back (0.0f);
        }
    }

    return values;
}

void PeaksJob::normalise (std::vector<float>& values)
{
    float largest = 0.0f;

    for (auto& v : values)
    {
        // Non-finite values must go before the maximum is taken, since one infinity would
        // otherwise become the divisor and flatten every other peak to 0.
        v = std::isfinite (v) ? std::abs (v) : 0.0f;
        largest = juce::jmax (largest, v);
    }

    // Peaks are only ever scaled down: -2, 1 and NaN become 1, 0.5 and 0, while a quiet sound
    // peaking at 0.3 stays as it is. The small margin leaves rounding noise just over 1 unscaled,
    // and an empty or all-zero list is not divided.
    if (largest > scaleAbove)
        for (auto& v : values)
            v /= largest;
}

void PeaksJob::complete (const Outcome& outcome, const std::function<void()>& completion,
                         const std::shared_ptr<std::atomic<bool>>& ownerAlive,
                         const std::function<void (const juce::String&)>& settled)
{
    // This check comes before everything else because the callbacks may refer to the owner. A null
    // flag counts as an owner that is gone, and the outcome is then dropped without a failure
    // record.
    if (ownerAlive == nullptr || ! ownerAlive->load())
        return;

    if (settled)
        settled (outcome.key);

    auto& cache = PeaksCache::getInstance();

    if (outcome.peaks.empty())
    {
        cache.markFailed (outcome.packId, outcome.path);
        logRedacted ("[Peaks] okunamadi (http " + juce::String (outcome.status) + "): " + redactQuery (outcome.address));
        return;
    }

    // The values are stored before completion runs, so a callback that repaints can already find
    // them.
    cache.store (outcome.packId, outcome.path, outcome.peaks);

    if (completion)
        completion();
}

} // namespace brisel::orvolite::samples
