// Any bytes as a downloaded picture (cover, banner, artwork). The mutator below rewrites the
// checksum of every PNG chunk after mutating, so mutants reach the decoder instead of stopping at
// the first checksum test; the replay build runs the inputs as they are.
#include "tests/fuzz/FuzzSupport.h"

#include "platform/image/PictureDecoding.h"

#include <cstring>
#include <zlib.h>

using namespace brisel::orvolite;

namespace
{
    constexpr uint8_t pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    uint32_t readBigEndian (const uint8_t* p)
    {
        return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | (uint32_t) p[3];
    }

    void writeBigEndian (uint8_t* p, uint32_t v)
    {
        p[0] = (uint8_t) (v >> 24); p[1] = (uint8_t) (v >> 16); p[2] = (uint8_t) (v >> 8); p[3] = (uint8_t) v;
    }
} // namespace

/** Gives every whole chunk of a PNG its right checksum; other bytes are left alone. */
void fixPngChecksums (uint8_t* data, size_t size)
{
    if (size < sizeof (pngSignature) || std::memcmp (data, pngSignature, sizeof (pngSignature)) != 0)
        return;

    size_t pos = sizeof (pngSignature);

    while (pos + 12 <= size)
    {
        const auto length = (size_t) readBigEndian (data + pos);

        if (length > size - pos - 12)
            return;

        const auto crc = crc32 (0, data + pos + 4, (uInt) (length + 4));
        writeBigEndian (data + pos + 8 + length, (uint32_t) crc);
        pos += 12 + length;
    }
}

#ifndef ORVO_FUZZ_REPLAY
extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    (void) seed;
    size = LLVMFuzzerMutate (data, size, maxSize);
    fixPngChecksums (data, size);
    return size;
}
#endif

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);

    const auto image = platform::decodePicture (data, size);

    fuzz::note (juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()));

    if (image.isValid())
        ORVO_FUZZ_CHECK (image.getWidth() <= 16384 && image.getHeight() <= 16384
                         && (juce::int64) image.getWidth() * image.getHeight() <= (juce::int64) 1 << 26);

    // Tight limits take the refusal path for sizes a real picture has.
    const auto small = platform::decodePicture (data, size, 64, 64 * 64);

    if (small.isValid())
        ORVO_FUZZ_CHECK (small.getWidth() <= 64 && small.getHeight() <= 64);

    return 0;
}
