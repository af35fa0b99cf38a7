/*
 * Turns bytes of unknown encoding into a juce::String. textFromBytes cuts at the first NUL, drops
 * a byte-order mark and asks isWellFormedUtf8 about the rest; the answer picks one decoding for
 * the whole text, never a mix. loadFileAsText feeds it a file's content.
 */
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brisel::orvolite::platform
{

namespace
{
    // The characters Windows-1252 puts at 0x80-0x9f (0 where it has none: read as the byte's code).
    constexpr juce::juce_wchar windows1252High[32] = {
        0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017d, 0,
        0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0, 0x017e, 0x0178
    };
} // namespace

bool isWellFormedUtf8 (const void* data, size_t numBytes)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto c = p[i];

        if (c < 0x80) { ++i; continue; }

        int extra = 0;
        juce::uint32 code = 0, minimum = 0;

        // Lead bytes 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 would
        // pass U+10FFFF, so they fall through to the refusal.
        if (c >= 0xc2 && c <= 0xdf)      { extra = 1; code = c & 0x1fu; minimum = 0x80; }
        else if (c >= 0xe0 && c <= 0xef) { extra = 2; code = c & 0x0fu; minimum = 0x800; }
        else if (c >= 0xf0 && c <= 0xf4) { extra = 3; code = c & 0x07u; minimum = 0x10000; }
        else return false;

        // Refuses a sequence cut off by the end: a three-byte lead with 2 bytes left gives 2 <= 2.
        if (numBytes - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto cc = p[i + (size_t) k];

            if ((cc & 0xc0) != 0x80)
                return false;

            // Each byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
            code = (code << 6) | (cc & 0x3fu);
        }

        // The lead byte alone does not settle this: e0 9f bf decodes to 0x7ff, below its minimum
        // of 0x800, and is refused as overlong.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

juce::String textFromBytes (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* p = static_cast<const char*> (data);
    auto length = (size_t) (std::find (p, p + numBytes, '\0') - p);

    if (length >= 3 && std::memcmp (p, "\xef\xbb\xbf", 3) == 0)
        p += 3, length -= 3;

    if (isWellFormedUtf8 (p, length))
        return juce::String::fromUTF8 (p, (int) length);

    std::vector<juce::juce_wchar> wide;
    wide.reserve (length + 1);

    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = (juce::uint8) p[i];
        const auto high = byte >= 0x80 && byte < 0xa0 ? windows1252High[byte - 0x80] : 0;
        // 0x80 becomes U+20AC; 0x81 has no entry and stays U+0081; 0xe9 lies outside the table and
        // stays U+00E9.
        wide.push_back (high != 0 ? high : (juce::juce_wchar) byte);
    }

    // The UTF-32 pointer carries no length, so the string ends at this zero. No earlier one can
    // occur, since the text was cut at its first NUL.
    wide.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (wide.data()));
}

juce::String loadFileAsText (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    return textFromBytes (bytes.getData(), bytes.getSize());
}

} // namespace brisel::orvolite::platform
