#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace brisel::orvolite::samples
{

/** Called on the reading thread with (bytes received so far, bytes expected). */
using ReadProgress = std::function<void (juce::int64 received, juce::int64 expected)>;

/** The outcome of one range request. */
struct RangeResult
{
    bool ok = false;
    juce::MemoryBlock data;
    juce::int64 totalSize = -1;     // from "Content-Range"; -1 when unknown
    int status = 0;                 // 0 when nothing answered
    juce::String error;
    int handshakeMs = 0;
    int firstByteMs = 0;
    int lastByteMs = 0;
};

/** One GET with "Range: <rangeValue>" that must be answered 206 with exactly expectedLength bytes
    (any length when expectedLength < 1). No more than maxBytes are ever kept (-1: expectedLength,
    or no limit when that is below 1 too). Blocks; any thread. */
RangeResult rangeGet (const juce::String& address, const juce::String& rangeValue, juce::int64 expectedLength,
                      const ReadProgress& progress, juce::int64 maxBytes = -1);

/** length bytes at offset; a length of 0 or less succeeds at once without a request. A length above
    2^31 - 1 is refused without a request. */
RangeResult readRange (const juce::String& address, juce::int64 offset, juce::int64 length, const ReadProgress& progress);

} // namespace brisel::orvolite::samples
