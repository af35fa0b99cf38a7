#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::samples
{

/** What a sound's header claims, checked before any of the framework's readers sees the file: they
    trust every count and size a header gives, and some loop for minutes or for ever on absurd ones. */
struct AudioHeader
{
    bool ok = false;
    juce::String format;   // "wav", "aiff", "flac", "ogg", "mp3"; empty when unknown
    juce::String problem;  // why it was refused; empty when ok
    int channels = 0;
    int bitsPerSample = 0; // 0 for compressed formats that have none
    double sampleRate = 0.0;
};

/** Walks the sound's header and every chunk or block list it has, bounded by the stream's total
    length; reads only headers (a few hundred bytes), never the samples. */
AudioHeader checkAudioHeader (juce::InputStream& in);
AudioHeader checkAudioHeader (const juce::File& file);

} // namespace brisel::orvolite::samples
