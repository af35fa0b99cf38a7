#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::samples
{

/** One sound of a sample pack, as the pack service describes it. A plain value. */
struct Row
{
    juce::String id;
    int index = 0;
    juce::String title;
    int bpm = 0;
    bool hasBpm = false;
    juce::String key;
    int seconds = 0;
    juce::int64 durationMs = 0;
    juce::String length;        // kept only when durationMs is unknown
    juce::String category;
    juce::StringArray tags;
    juce::String format;
    juce::String previewURL;
    juce::String peaksURL;
    juce::String file;          // "/"-separated path inside the pack's archive
    juce::String packId;        // lower-cased
    juce::int64 bytes = 0;
    int browseCategory = 0;
    int form = 2;               // 0 loop, 1 one-shot, 2 unknown

    /** 0 audio (also for an empty file), 1 preset, 2 MIDI, 3 other. */
    int fileKind() const;
};

/** Fills a default-constructed row from one element of a JSON array of sounds; false when the element
    is not a usable row. Pure apart from one log line; any thread. */
bool parseRow (const juce::var& json, const juce::String& packId, int defaultIndex, Row& row);

/** The loop (0) / one-shot (1) / unknown (2) guess from the tags, the category and a file name. */
int guessForm (const juce::StringArray& tags, const juce::String& category, const juce::String& fileName);

/** The browse category number 1..7 whose name equals the trimmed text ignoring case, else 0. */
int browseCategoryFromText (const juce::String& text);

/** The name of browse category 1..7; empty for every other number. */
juce::String browseCategoryName (int category);

} // namespace brisel::orvolite::samples
