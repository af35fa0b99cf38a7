#pragma once

#include "samples/Row.h"

#include <vector>

namespace brisel::orvolite::samples
{

/** One sample pack of the pack directory. A plain value. */
struct Pack
{
    juce::String id;                // as the service gives it (not lower-cased)
    juce::String name;
    juce::StringArray categories;
    juce::String format;
    juce::String licence;
    juce::String coverURL;
    juce::String bannerURL;
    juce::String downloadEndpoint;
    juce::String releasedAt;        // at most 10 characters
    int sampleCount = -1;           // -1: not stated
    int longestSeconds = -1;        // -1: not stated
    std::vector<Row> samples;
};

/** Fills the pack from one element of the directory's "packs" array; false when the element is not
    a usable pack. A pack without usable sounds is still usable. Any thread. */
bool parsePack (const juce::var& json, Pack& pack);

} // namespace brisel::orvolite::samples
