#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace brisel::orvolite::devservice
{

/** One generated sound of a demo pack, as it is listed and as it is synthesised. */
struct DemoSound
{
    enum class Voice { kick, snare, hat, openHat, keys, bass, riser, drumLoop, keysLoop, bassLoop };

    juce::String path;             // inside the pack's zip, "/"-separated
    juce::String title;
    juce::String category;         // the service's category text
    juce::String browseCategory;   // one of the browse category names
    juce::StringArray tags;
    juce::String key;              // empty when the sound has none
    int bpm = 0;                   // 0: no tempo
    bool loop = false;
    Voice voice = Voice::kick;
    double pitchHz = 0.0;          // the note of tonal voices
};

/** One demo pack: what the directory lists and what goes into its zip. */
struct DemoPackDefinition
{
    juce::String id, name, format, licence, releasedAt, downloadEndpoint;
    juce::StringArray categories;
    bool free = false;             // downloadable by every signed-in account
    int compressionLevel = 0;      // 0 stores the sounds, 1..9 deflates them
    std::vector<DemoSound> sounds;
};

/** The demo packs, made once. Thread-safe. */
const std::vector<DemoPackDefinition>& demoPackDefinitions();

/** The sound as a 16-bit mono WAV file (44.1 kHz), the same bytes on every call. */
juce::MemoryBlock renderDemoSound (const DemoSound& sound);

/** Writes the pack's zip (folder entries first, then every sound) to a temporary file beside
    target and moves it into place, so a half-written archive never carries the final name. */
juce::Result buildDemoPackZip (const DemoPackDefinition& pack, const juce::File& target);

} // namespace brisel::orvolite::devservice
