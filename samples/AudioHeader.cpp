/*
 * Recognises WAV, RF64, AIFF, AIFC, Ogg Vorbis, FLAC and MP3 data by its leading bytes and checks
 * the header without decoding audio. checkAudioHeader picks one parser by the magic bytes, after
 * measuring an ID3 tag that may come first. Each parser fills an AudioHeader and ends in refuse,
 * which gives the reason, or in checkRanges, which alone sets ok to true. The parsers read by
 * absolute position through readAt, so the stream must be able to seek.
 */
#include "samples/AudioHeader.h"

#include <cmath>
#include <cstring>

namespace brisel::orvolite::samples
{

namespace
{
    constexpr int largestChannelCount = 64;
    constexpr double lowestSampleRate = 1.0;
    constexpr double highestSampleRate = 768000.0;
    // A real file has a handful; a walk over a crafted list of empty chunks stays short.
    constexpr int mostChunks = 4096;
    constexpr int mp3SyncSearch = 64 * 1024;

    using Bytes = std::vector<uint8_t>;

    bool readAt (juce::InputStream& in, juce::int64 pos, uint8_t* dest, int n)
    {
        // The range is tested before seeking and a short read counts as a failure, so on true dest
        // holds all n bytes.
        return pos >= 0 && pos + n <= in.getTotalLength() && in.setPosition (pos) && in.read (dest, n) == n;
    }

    uint32_t le32 (const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    uint16_t le16 (const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
    uint64_t le64 (const uint8_t* p) { return (uint64_t) le32 (p) | ((uint64_t) le32 (p + 4) << 32); }
    uint32_t be32 (const uint8_t* p) { return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3]; }
    uint16_t be16 (const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }
    // Compares exactly four bytes, so shorter tags carry their space, as in "fmt " and "raw ".
    bool is (const uint8_t* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

    AudioHeader refuse (AudioHeader h, const juce::String& why)
    {
        h.ok = false;
        h.problem = why;
        return h;
    }

    AudioHeader checkRanges (AudioHeader h, int lowestBits, int highestBits)
    {
        if (h.channels < 1 || h.channels > largestChannelCount)
            return refuse (h, "channel count " + juce::String (h.channels));

        // Written as a negated test so that a NaN rate is refused as well.
        if (! (h.sampleRate >= lowestSampleRate && h.sampleRate <= highestSampleRate))
            return refuse (h, "sample rate " + juce::String (h.sampleRate));

        // A highestBits of 0 switches this test off, for the formats whose parser reads no bit
        // depth.
        if (highestBits > 0 && (h.bitsPerSample < lowestBits || h.bitsPerSample > highestBits))
            return refuse (h, "bits per sample " + juce::String (h.bitsPerSample));

        h.ok = true;
        return h;
    }

    //==============================================================================
    AudioHeader checkWav (juce::InputStream& in, bool rf64)
    {
        AudioHeader h;
        h.format = "wav";
        const auto total = in.getTotalLength();
        uint64_t ds64Data = 0;
        bool haveFormat = false, haveData = false;
        int formatTag = 0;
        juce::int64 pos = 12;

        // The walk goes by the real stream length, not by the size field in the RIFF header; fewer
        // than 8 bytes left at the end are ignored.
        for (int n = 0; pos + 8 <= total; ++n)
        {
            if (n >= mostChunks)
                return refuse (h, "too many chunks");

            uint8_t head[8];
            if (! readAt (in, pos, head, 8))
                return refuse (h, "unreadable chunk");

            uint64_t size = le32 (head + 4);
            const auto body = pos + 8;

            // RF64 puts 0xffffffff here when the real length is held in the ds64 chunk, which
            // therefore has to come before the data chunk.
            if (rf64 && is (head, "data") && size == 0xffffffffu)
                size = ds64Data;

            // The loop condition keeps total - body at zero or more, so the cast cannot wrap.
            // Passing this test also means that size fits the signed sum that moves pos.
            if (size > (uint64_t) (total - body))
                return refuse (h, "chunk larger than the file");

            if (is (head, "ds64"))
            {
                uint8_t d[28];
                if (size < 28 || ! readAt (in, body, d, 28))
                    return refuse (h, "short ds64 chunk");
                ds64Data = le64 (d + 8);
            }
            else if (is (head, "fmt "))
            {
                uint8_t f[26] = {};
                if (size < 16 || ! readAt (in, body, f, (int) juce::jmin<uint64_t> (size, 26)))
                    return refuse (h, "short format chunk");

                formatTag = le16 (f);
                h.channels = le16 (f + 2);
                h.sampleRate = le32 (f + 4);
                h.bitsPerSample = le16 (f + 14);

                // Extensible: the sub-format's first two bytes are the real tag.
                if (formatTag == 0xfffe)
                {
                    uint8_t ext[2];
                    if (size < 40 || ! readAt (in, body + 24, ext, 2))
                        return refuse (h, "short extensible format chunk");
                    formatTag = le16 (ext);
                }

                haveFormat = true;
            }
            else if (is (head, "data"))
            {
                haveData = true;
            }

            // Chunks start on even offsets, so an odd size is followed by a pad byte that it does
            // not count. A body at 20 with size 5 puts the next chunk header at 26.
            pos = body + (juce::int64) size + (juce::int64) (size & 1);
        }

        if (! haveFormat || ! haveData)
            return refuse (h, "no format or data chunk");

        if (formatTag == 1)
            return checkRanges (h, 8, 32);
        // Float samples must be 32 or 64 bits wide; the range test alone would also let 48
        // through.
        if (formatTag == 3)
            return (h.bitsPerSample == 32 || h.bitsPerSample == 64) ? checkRanges (h, 32, 64)
                                                                     : refuse (h, "bits per sample " + juce::String (h.bitsPerSample));
        return refuse (h, "format tag " + juce::String (formatTag));
    }

    //==============================================================================
    double extended80 (const uint8_t* p)
    {
        // The input is an 80-bit big-endian float: a sign bit, a 15-bit exponent biased by 16383
        // and a 64-bit mantissa with 63 fraction bits. The bytes 40 0E AC 44 and six zero bytes
        // give exponent 16398 and the mantissa 0xAC44 shifted up by 48 bits; 16398 - 16383 - 63 is
        // -48, so the result is 0xAC44, or 44100.
        const int exponent = ((p[0] & 0x7f) << 8) | p[1];
        uint64_t mantissa = 0;
        for (int i = 0; i < 8; ++i)
            mantissa = (mantissa << 8) | p[2 + i];

        // Negative, zero, denormal, infinite and NaN values become 0, which checkRanges then
        // refuses as a sample rate.
        if ((p[0] & 0x80) != 0 || exponent == 0 || exponent == 0x7fff)
            return 0.0;

        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    AudioHeader checkAiff (juce::InputStream& in, bool compressed)
    {
        AudioHeader h;
        h.format = "aiff";
        const auto total = in.getTotalLength();
        bool haveCommon = false, haveSound = false, floating = false;
        juce::int64 pos = 12;

        for (int n = 0; pos + 8 <= total; ++n)
        {
            if (n >= mostChunks)
                return refuse (h, "too many chunks");

            uint8_t head[8];
            if (! readAt (in, pos, head, 8))
                return refuse (h, "unreadable chunk");

            const uint64_t size = be32 (head + 4);
            const auto body = pos + 8;

            if (size > (uint64_t) (total - body))
                return refuse (h, "chunk larger than the file");

            if (is (head, "COMM"))
            {
                uint8_t c[22] = {};
                if (size < 18 || (compressed && size < 22) || ! readAt (in, body, c, compressed ? 22 : 18))
                    return refuse (h, "short common chunk");

                h.channels = be16 (c);
                h.bitsPerSample = be16 (c + 6);
                h.sampleRate = extended80 (c + 8);

                if (compressed)
                {
                    const auto* type = c + 18;
                    // Only uncompressed sample layouts pass. The float types are noted for the bit
                    // depth test after the walk, while a type such as "ulaw" is refused.
                    if (is (type, "fl32") || is (type, "FL32") || is (type, "fl64") || is (type, "FL64"))
                        floating = true;
                    else if (! (is (type, "NONE") || is (type, "none") || is (type, "sowt") || is (type, "twos")
                                || is (type, "in24") || is (type, "in32") || is (type, "raw ")))
                        return refuse (h, "compression type");
                }

                haveCommon = true;
            }
            else if (is (head, "SSND"))
            {
                haveSound = true;
            }

            pos = body + (juce::int64) size + (juce::int64) (size & 1);
        }

        if (! haveCommon || ! haveSound)
            return refuse (h, "no common or sound chunk");

        if (floating)
            return (h.bitsPerSample == 32 || h.bitsPerSample == 64) ? checkRanges (h, 32, 64)
                                                                     : refuse (h, "bits per sample " + juce::String (h.bitsPerSample));
        return checkRanges (h, 8, 32);
    }

    //==============================================================================
    /** Size of an ID3v2 tag at the position (its header included), 0 when there is none. */
    juce::int64 id3Size (juce::InputStream& in, juce::int64 pos)
    {
        uint8_t t[10];
        if (! readAt (in, pos, t, 10) || std::memcmp (t, "ID3", 3) != 0)
            return 0;

        // Each size byte carries seven bits, so a set top bit makes the size invalid; -1 keeps
        // that case apart from 0 for no tag.
        if ((t[6] | t[7] | t[8] | t[9]) & 0x80)
            return -1;

        // The stored size leaves out the 10-byte header and the optional 10-byte footer. Size
        // bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the tag spans 267 bytes, or 277 with the
        // footer flag.
        const juce::int64 body = ((juce::int64) t[6] << 21) | (t[7] << 14) | (t[8] << 7) | t[9];
        return 10 + body + ((t[5] & 0x10) != 0 ? 10 : 0);
    }

    AudioHeader checkFlac (juce::InputStream& in, juce::int64 start)
    {
        AudioHeader h;
        h.format = "flac";
        const auto total = in.getTotalLength();
        juce::int64 pos = start + 4;
        bool first = true;

        // The loop ends at the block marked as the last; a list without that mark is refused when
        // a read passes the end or the block limit is reached.
        for (int n = 0;; ++n)
        {
            if (n >= mostChunks)
                return refuse (h, "too many metadata blocks");

            uint8_t head[4];
            if (! readAt (in, pos, head, 4))
                return refuse (h, "metadata past the end");

            const int type = head[0] & 0x7f;
            const juce::int64 size = ((juce::int64) head[1] << 16) | (head[2] << 8) | head[3];
            const auto body = pos + 4;

            if (size > total - body)
                return refuse (h, "metadata block larger than the file");

            if (first)
            {
                uint8_t s[34];
                if (type != 0 || size != 34 || ! readAt (in, body, s, 34))
                    return refuse (h, "no stream info");

                // The rate takes 20 bits, the channel count less one 3 bits and the bit depth less
                // one 5 bits, across byte borders. The bytes 0A C4 42 F0 give 40960 + 3136 + 4 =
                // 44100 Hz, 1 + 1 = 2 channels and 15 + 1 = 16 bits.
                h.sampleRate = (double) (((uint32_t) s[10] << 12) | ((uint32_t) s[11] << 4) | (s[12] >> 4));
                h.channels = ((s[12] >> 1) & 7) + 1;
                h.bitsPerSample = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;

                const int minBlock = be16 (s), maxBlock = be16 (s + 2);
                if (minBlock < 16 || maxBlock < minBlock)
                    return refuse (h, "block size");

                first = false;
            }
            else if (type == 127)
            {
                return refuse (h, "invalid metadata block");
            }

            pos = body + size;

            if ((head[0] & 0x80) != 0)
                break;
        }

        return checkRanges (h, 4, 32);
    }

    //==============================================================================
    AudioHeader checkOgg (juce::InputStream& in)
    {
        AudioHeader h;
        h.format = "ogg";
        const auto total = in.getTotalLength();

        uint8_t page[27];
        if (! readAt (in, 0, page, 27) || page[4] != 0 || (page[5] & 0x02) == 0)
            return refuse (h, "not a first page");

        const int segments = page[26];
        uint8_t table[255];
        if (segments == 0 || ! readAt (in, 27, table, segments))
            return refuse (h, "short page");

        juce::int64 bodySize = 0;
        // The table holds one length per segment and their sum is the size of the page body, at
        // most 255 * 255 = 65025 bytes.
        for (int i = 0; i < segments; ++i)
            bodySize += table[i];

        const juce::int64 body = 27 + segments;
        if (bodySize > total - body)
            return refuse (h, "page larger than the file");

        uint8_t id[30];
        if (bodySize < 30 || ! readAt (in, body, id, 30) || id[0] != 1 || std::memcmp (id + 1, "vorbis", 6) != 0)
            return refuse (h, "no vorbis identification header");

        if (le32 (id + 7) != 0)
            return refuse (h, "vorbis version");

        h.channels = id[11];
        h.sampleRate = le32 (id + 12);

        // Both block sizes are stored as powers of two: 0xB8 means 2^8 = 256 and 2^11 = 2048
        // samples. As small may not exceed large, one lower and one upper bound cover both.
        const int small = id[28] & 0x0f, large = id[28] >> 4;
        if (small < 6 || large > 13 || small > large || (id[29] & 1) == 0)
            return refuse (h, "block sizes");

        return checkRanges (h, 0, 0);
    }

    //==============================================================================
    /** Sample rate of an MPEG audio frame header, 0 when the four bytes are not one. */
    int mpegFrameRate (const uint8_t* p)
    {
        if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
            return 0;

        const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
        const int bitrate = p[2] >> 4, rateIndex = (p[2] >> 2) & 3;

        // Reserved version, layer and rate values are refused, as are the free and the invalid
        // bitrate. Ruling out rate index 3 also keeps the lookup below within its three entries.
        if (version == 1 || layer == 0 || bitrate == 15 || bitrate == 0 || rateIndex == 3)
            return 0;

        static constexpr int rates[] = { 44100, 48000, 32000 };
        // The table holds the MPEG-1 rates; MPEG-2 has half of them and MPEG-2.5 a quarter. FF FB
        // 90 has version 3 and rate index 0, so 44100; FF F3 90 has version 2, so 22050.
        const int divisor = version == 3 ? 1 : (version == 2 ? 2 : 4);
        return rates[rateIndex] / divisor;
    }

    AudioHeader checkMp3 (juce::InputStream& in, juce::int64 start)
    {
        AudioHeader h;
        h.format = "mp3";
        const auto total = in.getTotalLength();

        const auto window = (int) juce::jmin<juce::int64> (mp3SyncSearch, total - start);
        // A tag that reaches the end of the stream leaves a window of 0 and is refused here,
        // before the buffer is made.
        if (window < 4)
            return refuse (h, "no frame");

        Bytes bytes ((size_t) window);
        if (! readAt (in, start, bytes.data(), window))
            return refuse (h, "unreadable");

        // The first four bytes that pass as a frame header decide; channel mode 3 is mono and the
        // other modes count as two channels.
        for (int i = 0; i + 4 <= window; ++i)
        {
            if (const auto rate = mpegFrameRate (bytes.data() + i))
            {
                h.sampleRate = rate;
                h.channels = ((bytes[(size_t) i + 3] >> 6) == 3) ? 1 : 2;
                return checkRanges (h, 0, 0);
            }
        }

        return refuse (h, "no frame");
    }
} // namespace

AudioHeader checkAudioHeader (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    uint8_t magic[12] = {};

    if (total < 12 || ! readAt (in, 0, magic, 12))
        return refuse ({}, "too short");

    if (is (magic, "RIFF") && is (magic + 8, "WAVE"))
        return checkWav (in, false);
    if (is (magic, "RF64") && is (magic + 8, "WAVE"))
        return checkWav (in, true);
    if (is (magic, "FORM") && (is (magic + 8, "AIFF") || is (magic + 8, "AIFC")))
        return checkAiff (in, is (magic + 8, "AIFC"));
    if (is (magic, "OggS"))
        return checkOgg (in);

    // An ID3 tag may lead a FLAC or MP3 stream.
    const auto tag = id3Size (in, 0);
    if (tag < 0 || tag > total)
        return refuse ({}, "tag larger than the file");

    uint8_t after[4];
    // Without a tag this reads the first four bytes again, so one test finds both plain and tagged
    // FLAC.
    if (readAt (in, tag, after, 4) && is (after, "fLaC"))
        return checkFlac (in, tag);

    // Without a tag a frame must start at byte 0. The longer search in checkMp3 matters only
    // behind a tag, since bytes that look like a frame header can turn up by chance in other data.
    if (tag > 0 || mpegFrameRate (magic) != 0)
        return checkMp3 (in, tag);

    return refuse ({}, "unknown format");
}

AudioHeader checkAudioHeader (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return refuse ({}, "cannot open");

    return checkAudioHeader (in);
}

} // namespace brisel::orvolite::samples
