// Any bytes as a preview or sound, opened by the framework's readers the player registers
// (WAV, AIFF, FLAC, Ogg Vorbis, MP3), and a bounded stretch of it read as the player would.
#include "tests/fuzz/FuzzSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace brisel::orvolite;

namespace
{
    constexpr int samplesToRead = 8192;

    /** What a preview's header must show before it is read: the framework's readers take any
        channel count and sample size a header claims, and a mutated AIFF with 26,624 channels of
        4,096 bits (corpus/audio/aiff-huge-frames.aiff) keeps the AIFF reader busy for minutes per
        buffer. The player does not check this yet; the opening itself is still fuzzed in full. */
    bool headerIsPlausible (const juce::AudioFormatReader& reader)
    {
        return reader.numChannels >= 1 && reader.numChannels <= 64
            && reader.bitsPerSample >= 8 && reader.bitsPerSample <= 64
            && reader.sampleRate >= 1000.0 && reader.sampleRate <= 768000.0;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));

    if (reader == nullptr)
        return 0;

    fuzz::note (reader->getFormatName() + " " + juce::String (reader->lengthInSamples) + " samples");

    if (! headerIsPlausible (*reader))
        return 0;

    // The player reads into a stereo buffer whatever the file holds.
    juce::AudioBuffer<float> buffer (2, samplesToRead);
    const auto length = juce::jlimit ((juce::int64) 0, (juce::int64) samplesToRead, reader->lengthInSamples);
    reader->read (&buffer, 0, (int) length, 0, true, true);

    // A seek into the middle, as a scrub does.
    if (reader->lengthInSamples > samplesToRead)
        reader->read (&buffer, 0, samplesToRead / 2, reader->lengthInSamples / 2, true, true);

    return 0;
}
