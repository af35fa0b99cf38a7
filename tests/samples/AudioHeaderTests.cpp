/*
 * Tests that the header check accepts audio files the JUCE readers can open and refuses damaged
 * ones with an exact message. Valid bytes come from the JUCE writers, in memory, or from the
 * corpus folder. The refusal test damages such bytes at known offsets, and both tables pass their
 * bytes through the same helper to checkAudioHeader. For accepted files a JUCE reader gives the
 * second opinion on rate and channel count.
 */
#include "samples/AudioHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>

using namespace brisel::orvolite::samples;

namespace
{
    using Bytes = std::vector<uint8_t>;

    Bytes written (juce::AudioFormat& format, double rate, int channels, int bits, int frames)
    {
        // The block may be read only after the writer is gone, hence the inner scope: destroying
        // the writer completes the header sizes, and the stream it owns then trims the block to
        // the bytes written. If the format refuses the settings, the result is empty, which the
        // acceptance test stops on.
        juce::MemoryBlock block;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
                new juce::MemoryOutputStream (block, false), rate, (unsigned int) channels, bits, {}, 0));
            if (writer == nullptr)
                return {};

            juce::AudioBuffer<float> buffer (channels, frames);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.05f));

            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        }

        const auto* p = static_cast<const uint8_t*> (block.getData());
        return Bytes (p, p + block.getSize());
    }

    Bytes wav (int bits = 16, int channels = 2)  { juce::WavAudioFormat f;       return written (f, 44100, channels, bits, 400); }
    Bytes aiff (int bits = 16)                   { juce::AiffAudioFormat f;      return written (f, 44100, 2, bits, 400); }
    Bytes flac (int bits = 16)                   { juce::FlacAudioFormat f;      return written (f, 48000, 2, bits, 2000); }
    Bytes ogg()                                  { juce::OggVorbisAudioFormat f; return written (f, 44100, 1, 16, 4000); }

    Bytes fileBytes (const char* name)
    {
        juce::MemoryBlock block;
        juce::File (ORVO_AUDIO_CORPUS).getChildFile (name).loadFileAsData (block);
        const auto* p = static_cast<const uint8_t*> (block.getData());
        return Bytes (p, p + block.getSize());
    }

    AudioHeader check (const Bytes& b)
    {
        // The stream reads b in place without copying it, so b must outlive the stream.
        juce::MemoryInputStream in (b.data(), b.size(), false);
        return checkAudioHeader (in);
    }

    size_t find (const Bytes& b, const char* tag, size_t from = 0)
    {
        // Writing i + 4 <= size keeps this right for buffers under four bytes, where the unsigned
        // size - 4 would wrap round. A missing tag marks the test as failed but does not stop it,
        // and the caller goes on with offset 0.
        for (size_t i = from; i + 4 <= b.size(); ++i)
            if (std::memcmp (b.data() + i, tag, 4) == 0)
                return i;
        ADD_FAILURE() << "no " << tag;
        return 0;
    }

    // These four overwrite bytes in place and do not grow b, so the whole field must already lie
    // inside it. For example 769000 is 0x000BBBE8: putLE32 stores E8 BB 0B 00 and putBE32 stores
    // 00 0B BB E8.
    void putLE16 (Bytes& b, size_t at, uint32_t v) { b[at] = (uint8_t) v; b[at + 1] = (uint8_t) (v >> 8); }
    void putLE32 (Bytes& b, size_t at, uint32_t v) { putLE16 (b, at, v & 0xffff); putLE16 (b, at + 2, v >> 16); }
    void putBE16 (Bytes& b, size_t at, uint32_t v) { b[at] = (uint8_t) (v >> 8); b[at + 1] = (uint8_t) v; }
    void putBE32 (Bytes& b, size_t at, uint32_t v) { putBE16 (b, at, v >> 16); putBE16 (b, at + 2, v & 0xffff); }

    /** Adds a chunk before the first one, as a mutated file would have it. */
    Bytes withLeadingChunk (Bytes b, const char* id, uint32_t claimedSize, bool bigEndian)
    {
        // The chunk really has four body bytes, whatever claimedSize says. It goes in at offset
        // 12, behind the RIFF or FORM id, the outer size and the form type, so a parser meets it
        // before the format chunk. The outer size is not adjusted.
        Bytes chunk (8 + 4, 0);
        std::memcpy (chunk.data(), id, 4);
        if (bigEndian) putBE32 (chunk, 4, claimedSize); else putLE32 (chunk, 4, claimedSize);
        b.insert (b.begin() + 12, chunk.begin(), chunk.end());
        return b;
    }
} // namespace

TEST (AudioHeader, FilesTheFrameworkWritesAndTheSeedsPassAndOpen)
{
    struct Case { const char* name; Bytes bytes; const char* format; int channels; };
    const Case cases[] = {
        { "wav 16", wav (16), "wav", 2 },
        { "wav 24 mono", wav (24, 1), "wav", 1 },
        { "wav 32 float", wav (32), "wav", 2 },
        { "aiff 16", aiff (16), "aiff", 2 },
        { "aiff 24", aiff (24), "aiff", 2 },
        { "flac 16", flac (16), "flac", 2 },
        { "flac 24", flac (24), "flac", 2 },
        { "ogg", ogg(), "ogg", 1 },
        { "mp3", fileBytes ("silence.mp3"), "mp3", 2 },
        { "mp3 after a tag", fileBytes ("id3.mp3"), "mp3", 2 },
    };

    juce::AudioFormatManager formats;
    // On Linux this registers an MP3 reader only in a build with JUCE_USE_MP3AUDIOFORMAT on, and
    // the mp3 rows need one.
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_FALSE (c.bytes.empty());
        const auto h = check (c.bytes);
        EXPECT_TRUE (h.ok) << h.problem;
        EXPECT_EQ (h.format, c.format);
        EXPECT_EQ (h.channels, c.channels);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (c.bytes.data(), c.bytes.size(), false)));
        ASSERT_NE (reader, nullptr);
        // The table holds no rates; the expected one is what the JUCE reader finds, so the check
        // must decode it to exactly the same double.
        EXPECT_EQ ((double) reader->sampleRate, h.sampleRate);
        EXPECT_EQ ((int) reader->numChannels, h.channels);
    }
}

// Apart from "unknown" and "empty", the rows start from bytes the test above accepts, so the
// damage alone explains the refusal. In WAV, counted from the "fmt " tag, the format tag is at 8,
// the channels at 10, the rate at 12 and the bits at 22. Searching for the tag keeps the rows
// independent of what precedes that chunk.
TEST (AudioHeader, RefusesOutOfRangeHeadersAndChunksBeyondTheFile)
{
    // In AIFF, counted from "COMM", the channels are at 8, the bits at 14 and an 80-bit float rate
    // at 16. The exponent of 44100 is 0x400E; 0x4013 is five higher, so the rate becomes 44100 *
    // 32 = 1411200, printed as 1.4112e+06.
    struct Case { const char* name; const char* problem; std::function<Bytes()> make; };
    // The FLAC rate is 20 bits, so bytes 18 and 19 and the top half of byte 20 are cleared. "flac
    // block beyond" ends the file at 46 bytes with a second block header claiming 0xffffff bytes.
    // The Ogg value 0xf8 holds two exponents, 2^8 and 2^15. In the ID3 tag, size bytes carry 7
    // bits each, so 0x7f 0x7f claims at least 127 * 128 + 127 = 16383 bytes. The 64 bytes of
    // "unknown" get past the "too short" answer that "empty" receives.
    const Case cases[] = {
        { "wav no channels", "channel count 0",      [] { auto b = wav(); putLE16 (b, find (b, "fmt ") + 10, 0); return b; } },
        { "wav 65 channels", "channel count 65",      [] { auto b = wav(); putLE16 (b, find (b, "fmt ") + 10, 65); return b; } },
        { "wav rate 0", "sample rate 0",           [] { auto b = wav(); putLE32 (b, find (b, "fmt ") + 12, 0); return b; } },
        { "wav rate 769 kHz", "sample rate 769000",     [] { auto b = wav(); putLE32 (b, find (b, "fmt ") + 12, 769000); return b; } },
        { "wav 4 bits", "bits per sample 4",           [] { auto b = wav(); putLE16 (b, find (b, "fmt ") + 22, 4); return b; } },
        { "wav 48-bit integer", "bits per sample 48",   [] { auto b = wav(); putLE16 (b, find (b, "fmt ") + 22, 48); return b; } },
        { "wav 24-bit float", "bits per sample 24",     [] { auto b = wav (32); putLE16 (b, find (b, "fmt ") + 22, 24); return b; } },
        { "wav unknown tag", "format tag 85",      [] { auto b = wav(); putLE16 (b, find (b, "fmt ") + 8, 0x55); return b; } },
        { "wav data too long", "chunk larger than the file",    [] { auto b = wav(); putLE32 (b, find (b, "data") + 4, 0x7fffffff); return b; } },
        { "wav huge smpl chunk", "chunk larger than the file",  [] { return withLeadingChunk (wav(), "smpl", 1263424842u, false); } },
        { "wav no data", "no format or data chunk",          [] { auto b = wav(); std::memcpy (b.data() + find (b, "data"), "junk", 4); return b; } },
        { "wav cut in the fmt", "chunk larger than the file",   [] { auto b = wav(); b.resize (find (b, "fmt ") + 12); return b; } },
        { "aiff 32528 bits", "bits per sample 32528",      [] { auto b = aiff(); putBE16 (b, find (b, "COMM") + 14, 32528); return b; } },
        { "aiff 0 channels", "channel count 0",      [] { auto b = aiff(); putBE16 (b, find (b, "COMM") + 8, 0); return b; } },
        { "aiff 26624 channels", "channel count 26624",  [] { auto b = aiff(); putBE16 (b, find (b, "COMM") + 8, 26624); return b; } },
        { "aiff rate 1 MHz", "sample rate 1.4112e+06",      [] { auto b = aiff(); putBE16 (b, find (b, "COMM") + 16, 0x4013); return b; } },
        { "aiff negative rate", "sample rate 0",   [] { auto b = aiff(); b[find (b, "COMM") + 16] |= 0x80; return b; } },
        { "aiff huge SSND", "chunk larger than the file",       [] { auto b = aiff(); putBE32 (b, find (b, "SSND") + 4, 0x40000000); return b; } },
        { "aiff huge leading", "chunk larger than the file",    [] { return withLeadingChunk (aiff(), "APPL", 0x7ffffff0u, true); } },
        { "flac 0 Hz", "sample rate 0",            [] { auto b = flac(); b[18] = 0; b[19] = 0; b[20] &= 0x0f; return b; } },
        { "flac block beyond", "metadata block larger than the file",    [] { auto b = flac(); b[4] &= 0x7f; b.resize (42 + 4); b[42] = 0x81; b[43] = 0xff; b[44] = 0xff; b[45] = 0xff; return b; } },
        { "flac no streaminfo", "no stream info",   [] { auto b = flac(); b[4] = (uint8_t) ((b[4] & 0x80) | 4); return b; } },
        { "ogg 0 channels", "channel count 0",       [] { auto b = ogg(); b[find (b, "vorb") + 10] = 0; return b; } },
        { "ogg 200 channels", "channel count 200",     [] { auto b = ogg(); b[find (b, "vorb") + 10] = 200; return b; } },
        { "ogg rate 0", "sample rate 0",           [] { auto b = ogg(); putLE32 (b, find (b, "vorb") + 11, 0); return b; } },
        { "ogg block size 2^15", "block sizes",  [] { auto b = ogg(); b[find (b, "vorb") + 27] = 0xf8; return b; } },
        { "ogg page beyond", "page larger than the file",      [] { auto b = ogg(); b.resize (40); return b; } },
        { "mp3 tag beyond", "tag larger than the file",       [] { auto b = fileBytes ("id3.mp3"); b[8] = 0x7f; b[9] = 0x7f; return b; } },
        { "mp3 no frame", "no frame",         [] { auto b = fileBytes ("id3.mp3"); b.resize (20); b.resize (200, 0); return b; } },
        { "unknown", "unknown format",              [] { Bytes b (64, 'x'); return b; } },
        { "empty", "too short",                [] { return Bytes(); } },
    };

    for (const auto& c : cases)
    {
        const auto h = check (c.make());
        EXPECT_FALSE (h.ok) << c.name;
        EXPECT_EQ (h.problem, c.problem) << c.name;
    }
}

TEST (AudioHeader, RefusesTheFilesThatHungTheFrameworksReaders)
{
    // Unlike in the acceptance test, no JUCE reader is opened on these files; they go through the
    // header check alone.
    for (const auto* name : { "aiff-huge-frames.aiff", "wav-smpl-chunk-open-hangs.wav" })
    {
        const auto h = check (fileBytes (name));
        EXPECT_FALSE (h.ok) << name;
    }

    // The overload taking a file must give the same answer as the stream one, and a file that does
    // not exist is a plain refusal.
    const auto fromFile = checkAudioHeader (juce::File (ORVO_AUDIO_CORPUS).getChildFile ("wav-smpl-chunk-open-hangs.wav"));
    EXPECT_FALSE (fromFile.ok);
    EXPECT_EQ (fromFile.problem, "chunk larger than the file");
    EXPECT_FALSE (checkAudioHeader (juce::File ("/nonexistent/sound.wav")).ok);
}
