// Any bytes as a preview or sound, opened by the framework's readers the player registers
// (WAV, AIFF, FLAC, Ogg Vorbis, MP3), and a bounded stretch of it read as the player would.
#include "samples/AudioHeader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace brisel::orvolite;

namespace
{
    constexpr int samplesToRead = 8192;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);

    // The player opens nothing its header check refuses; the check itself is fuzzed with it.
    {
        juce::MemoryInputStream in (data, size, false);
        if (! samples::checkAudioHeader (in).ok)
            return 0;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));

    if (reader == nullptr)
        return 0;

    fuzz::note (reader->getFormatName() + " " + juce::String (reader->lengthInSamples) + " samples");

    // The player reads into a stereo buffer whatever the file holds.
    juce::AudioBuffer<float> buffer (2, samplesToRead);
    const auto length = juce::jlimit ((juce::int64) 0, (juce::int64) samplesToRead, reader->lengthInSamples);
    reader->read (&buffer, 0, (int) length, 0, true, true);

    // A seek into the middle, as a scrub does.
    if (reader->lengthInSamples > samplesToRead)
        reader->read (&buffer, 0, samplesToRead / 2, reader->lengthInSamples / 2, true, true);

    return 0;
}
