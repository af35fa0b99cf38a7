/*
 * Turns raw zip bytes into a list of files and, one file at a time, into checked contents;
 * fetching the bytes is left to the caller. The archive's tail comes first and yields the
 * directory's size and offset or, when needsZip64 is set, the offset of a second record to read
 * before going on. The directory bytes then give the entries, an entry's local header gives the
 * position of its data, and unpacking comes last. No changing state is shared, so each step rests
 * only on the bytes and records passed in.
 */
#include "samples/ZipRecords.h"

#include "base/LogRedaction.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>

namespace brisel::orvolite::samples
{

namespace
{
    static constexpr juce::uint32 endSignature = 0x06054b50;
    static constexpr juce::uint32 zip64LocatorSignature = 0x07064b50;
    static constexpr juce::uint32 zip64EndSignature = 0x06064b50;
    static constexpr juce::uint32 centralSignature = 0x02014b50;
    static constexpr juce::uint32 localSignature = 0x04034b50;
    static constexpr int zip64LocatorSize = 20;
    static constexpr juce::uint16 zip64ExtraId = 0x0001;
    // A 32-bit field holding this, or a 16-bit one holding all16, says that the real value is in a
    // Zip64 record.
    static constexpr juce::uint32 all32 = 0xffffffff;
    static constexpr juce::uint16 all16 = 0xffff;
    static constexpr int encryptedFlag = 1 << 0;
    static constexpr int utf8NameFlag = 1 << 11;
    static constexpr int unixHost = 3;                  // "version made by" high byte
    // Octal Unix mode bits. The masked value must equal symbolicLink exactly, since other file
    // types share some of its bits.
    static constexpr juce::uint32 fileTypeMask = 0170000;
    static constexpr juce::uint32 symbolicLink = 0120000;
    // Deflate cannot expand more than about 1032:1, so a claimed size above that is a lie we need not pre-allocate for.
    static constexpr juce::int64 deflateRatioLimit = 1032;
    // Added to the first buffer and to each growth step, so even a tiny input starts with 1,024
    // bytes of room if the entry expects that many.
    static constexpr juce::int64 reserveSlack = 1024;

    // These readers build numbers byte by byte, so neither alignment nor the machine's byte order
    // matters. They check no bounds: the caller must already have proved that the 2, 4 or 8 bytes
    // are there.
    juce::uint16 le16 (const juce::uint8* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }
    // Each byte is widened before its shift, because a promoted int would overflow for a top byte
    // of 0x80 or more.
    juce::uint32 le32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint64 le64 (const juce::uint8* p) { return (juce::uint64) le32 (p) | ((juce::uint64) le32 (p + 4) << 32); }

    juce::int64 toSigned (juce::uint64 v)
    {
        // An absurd 64-bit value stays visibly absurd (negative) instead of wrapping silently.
        return v > (juce::uint64) std::numeric_limits<juce::int64>::max() ? -1 : (juce::int64) v;
    }

    int directorySizeOf (juce::uint64 v)
    {
        // A saturated 32-bit size, 0xffffffff, also becomes -1 here, as the cap is 0x7fffffff; the
        // Zip64 record then supplies the real size.
        return v > (juce::uint64) zip::sizeCap ? -1 : (int) v;
    }

    // Stops at the first zero byte. used is set only on success and counts the bytes before that
    // zero, or all of them when there is none.
    bool isWellFormedUtf8 (const juce::uint8* p, size_t length, size_t& used)
    {
        size_t i = 0;

        while (i < length)
        {
            const auto c = p[i];

            if (c == 0)
                break;

            if (c < 0x80) { ++i; continue; }

            int extra = 0;
            juce::uint32 code = 0;
            // The smallest code point that needs this many bytes; a lower result is an overlong
            // form. E0 80 80 decodes to 0, below 0x800, and is rejected.
            juce::uint32 minimum = 0;

            if (c >= 0xc2 && c <= 0xdf)      { extra = 1; code = c & 0x1f; minimum = 0x80; }
            else if (c >= 0xe0 && c <= 0xef) { extra = 2; code = c & 0x0f; minimum = 0x800; }
            else if (c >= 0xf0 && c <= 0xf4) { extra = 3; code = c & 0x07; minimum = 0x10000; }
            else return false;   // stray continuation, overlong 0xc0/0xc1 or a lead above 0xf4

            // A sequence cut off by the end of the buffer fails here, before its continuation
            // bytes are read.
            if (i + (size_t) extra >= length)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto cc = p[i + (size_t) k];

                if ((cc & 0xc0) != 0x80)
                    return false;

                // For C3 A9 the lead byte gives 3, and (3 << 6) | 0x29 makes 0xE9.
                code = (code << 6) | (cc & 0x3f);
            }

            // The lead byte alone cannot rule these out: ED A0 80 gives the surrogate 0xD800, and
            // F4 90 80 80 gives 0x110000.
            if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            i += (size_t) extra + 1;
        }

        used = i;
        return true;
    }
} // namespace

namespace zip
{
    juce::uint32 crc32 (const void* data, size_t size)
    {
        // A function-local static, so the table is built once, on the first call, even when
        // several threads arrive together.
        static const auto table = []
        {
            std::array<juce::uint32, 256> t {};

            for (juce::uint32 n = 0; n < 256; ++n)
            {
                auto c = n;

                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;

                t[n] = c;
            }

            return t;
        }();

        juce::uint32 crc = 0xffffffffu;
        auto* p = static_cast<const juce::uint8*> (data);

        for (size_t i = 0; i < size; ++i)
            crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);

        return crc ^ 0xffffffffu;
    }

    juce::int64 dataOffsetAfterLocalHeader (const void* header, size_t size, juce::int64 localHeaderOffset)
    {
        auto* p = static_cast<const juce::uint8*> (header);

        if (size < (size_t) localHeaderSize || le32 (p) != localSignature)
            return -1;

        // The lengths must come from this header, as the local extra field may differ in length
        // from the central one. An entry at 1000 with an 8-byte name and 20 extra bytes has its
        // data at 1000 + 30 + 8 + 20 = 1058.
        return localHeaderOffset + localHeaderSize + le16 (p + 26) + le16 (p + 28);
    }

    juce::String checkEntryLimits (const ZipEntry& entry)
    {
        // The negative test catches the -1 that toSigned gives for an oversized Zip64 value; the
        // offset check below does the same.
        for (auto size : { entry.compressedSize, entry.uncompressedSize })
            if (size < 0 || size > sizeCap)
                return entry.name + ": girdi boyutu siniri asiyor (" + juce::String (size) + " bayt)";

        static constexpr juce::int64 offsetCap = (juce::int64) 1 << 62; // keeps offset sums from overflowing

        if (entry.localHeaderOffset < 0 || entry.localHeaderOffset > offsetCap)
            return entry.name + ": girdi boyutu siniri asiyor (" + juce::String (entry.localHeaderOffset) + " bayt)";

        return {};
    }
} // namespace zip

bool parseEndRecord (const void* data, size_t length, EndRecord& record, juce::String& error)
{
    auto* p = static_cast<const juce::uint8*> (data);
    const auto notFound = "arsivin sonu bulunamadi: EOCD imzasi son " + juce::String ((juce::int64) length) + " baytta yok";

    if (length < (size_t) zip::endRecordSize)
    {
        error = notFound;
        return false;
    }

    juce::int64 at = -1;

    // Going backwards takes the last signature in the buffer. A buffer of exactly 22 bytes gets a
    // single try, at 0.
    for (auto i = (juce::int64) length - zip::endRecordSize; i >= 0; --i)
        if (le32 (p + i) == endSignature)
        {
            at = i;
            break;
        }

    if (at < 0)
    {
        error = notFound;
        return false;
    }

    const auto* r = p + at;
    const auto entries = le16 (r + 10);
    const auto size = le32 (r + 12);
    const auto offset = le32 (r + 16);

    // Clears what an earlier parse left, needsZip64 included. The record is therefore already
    // overwritten if the missing locator makes the call fail.
    record = {};
    record.entries = entries;
    record.directorySize = directorySizeOf (size);
    record.directoryOffset = offset;

    if (entries != all16 && size != all32 && offset != all32)
        return true;

    // The locator is the 20 bytes directly before the end record, so the buffer has to reach back
    // that far; testing at first keeps the read inside it.
    if (at < zip64LocatorSize || le32 (r - zip64LocatorSize) != zip64LocatorSignature)
    {
        error = "zip64 gerekiyor ama yer belirleyici yok";
        return false;
    }

    record.needsZip64 = true;
    record.zip64RecordOffset = toSigned (le64 (r - zip64LocatorSize + 8));
    return true;
}

// Overwrites the values parseEndRecord left but keeps zip64RecordOffset. A failure leaves the
// record untouched.
bool parseZip64EndRecord (const void* data, size_t length, EndRecord& record, juce::String& error)
{
    auto* p = static_cast<const juce::uint8*> (data);

    if (length < (size_t) zip::zip64EndRecordSize || le32 (p) != zip64EndSignature)
    {
        error = "zip64 EOCD imzasi yok";
        return false;
    }

    const auto entries = le64 (p + 32);
    // The count only sizes a reservation, so one too large for an int can become 0 without losing
    // entries.
    record.entries = entries > (juce::uint64) std::numeric_limits<int>::max() ? 0 : (int) entries;
    record.directorySize = directorySizeOf (le64 (p + 40));
    record.directoryOffset = toSigned (le64 (p + 48));
    record.needsZip64 = false;
    return true;
}

std::vector<ZipEntry> parseCentralDirectory (const void* data, size_t length, int hint, const juce::String& archiveName)
{
    std::vector<ZipEntry> entries;
    auto* p = static_cast<const juce::uint8*> (data);

    // The hint comes from the archive: never trust it beyond what the bytes can hold.
    entries.reserve ((size_t) juce::jlimit (0, (int) (length / (size_t) zip::centralHeaderSize), hint));

    int encrypted = 0;
    size_t at = 0;

    // The first test keeps the unsigned subtraction from wrapping on a short buffer. Any other
    // signature ends the walk.
    while (length >= (size_t) zip::centralHeaderSize && at <= length - (size_t) zip::centralHeaderSize
           && le32 (p + at) == centralSignature)
    {
        const auto* h = p + at;
        const auto madeBy = le16 (h + 4);
        const auto flags = le16 (h + 8);
        const auto method = le16 (h + 10);
        const auto crc = le32 (h + 16);
        const auto compressed = le32 (h + 20);
        const auto uncompressed = le32 (h + 24);
        const size_t nameLength = le16 (h + 28);
        const size_t extraLength = le16 (h + 30);
        const size_t commentLength = le16 (h + 32);
        const auto externalAttributes = le32 (h + 38);
        const auto localOffset = le32 (h + 42);
        const auto recordLength = (size_t) zip::centralHeaderSize + nameLength + extraLength + commentLength;

        // A record running past the buffer ends the walk; the entries gathered so far are still
        // returned.
        if (recordLength > length - at)
            break;

        ZipEntry entry;
        entry.method = method;
        entry.crc32 = crc;
        entry.compressedSize = compressed;
        entry.uncompressedSize = uncompressed;
        entry.localHeaderOffset = localOffset;

        if (uncompressed == all32 || compressed == all32 || localOffset == all32)
        {
            const auto* extra = h + zip::centralHeaderSize + nameLength;
            size_t e = 0;

            while (e + 4 <= extraLength)
            {
                const auto id = le16 (extra + e);
                const size_t blockLength = le16 (extra + e + 2);
                const auto blockEnd = juce::jmin (extraLength, e + 4 + blockLength);

                if (id == zip64ExtraId)
                {
                    auto field = e + 4;

                    // Zip64 stores just the saturated fields, untagged and in a fixed order, so
                    // the order of the take calls matters. If the offset alone is saturated, it
                    // sits first, at e + 4. In a block that is too short the field keeps
                    // 0xffffffff, which for a size is above sizeCap and is refused by
                    // checkEntryLimits.
                    auto take = [&] (juce::int64& target, bool wanted)
                    {
                        if (wanted && field + 8 <= blockEnd)
                        {
                            target = toSigned (le64 (extra + field));
                            field += 8;
                        }
                    };

                    take (entry.uncompressedSize, uncompressed == all32);
                    take (entry.compressedSize, compressed == all32);
                    take (entry.localHeaderOffset, localOffset == all32);
                    break;
                }

                e += 4 + blockLength;
            }
        }

        entry.name = decodeEntryName (h + zip::centralHeaderSize, nameLength, (flags & utf8NameFlag) != 0);

        // The upper 16 bits of the external attributes are a Unix mode only when the host byte
        // says Unix, so both are tested.
        const bool isLink = (madeBy >> 8) == unixHost && ((externalAttributes >> 16) & fileTypeMask) == symbolicLink;

        if ((flags & encryptedFlag) != 0)
            ++encrypted;
        else if (entry.name.isNotEmpty() && ! entry.name.endsWithChar ('/') && ! isLink)
            entries.push_back (std::move (entry));

        at += recordLength;
    }

    if (encrypted > 0)
        logRedacted ("[PackArchive] " + juce::String (encrypted) + " sifreli girdi atlandi: " + archiveName);

    return entries;
}

juce::String decodeEntryName (const void* data, size_t length, bool utf8Flag)
{
    auto* p = static_cast<const juce::uint8*> (data);

    if (length == 0)
        return {};

    size_t used = 0;

    // The bytes are tested whatever the flag says, so UTF-8 names are also read correctly from
    // archives that do not set it.
    if (isWellFormedUtf8 (p, length, used))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) used);

    if (utf8Flag)
        logRedacted ("[PackArchive] UTF-8 bayrakli ad UTF-8 degil, latin1'e dusuldu");

    juce::String name;
    name.preallocateBytes (length * 2);

    // In ISO 8859-1 a byte is its own code point, so 0xE9 becomes U+00E9. Like the UTF-8 path,
    // this stops at a zero byte.
    for (size_t i = 0; i < length && p[i] != 0; ++i)
        name += (juce::juce_wchar) p[i];

    return name;
}

bool decodeEntryData (const void* compressed, size_t size, const ZipEntry& entry, juce::MemoryBlock& out,
                      juce::String& error)
{
    // Must come first: it makes the cast to size_t below valid and keeps the output small enough
    // for zlib's 32-bit counters.
    if (auto refused = zip::checkEntryLimits (entry); refused.isNotEmpty())
    {
        error = refused;
        return false;
    }

    const auto expected = (size_t) entry.uncompressedSize;
    juce::MemoryBlock result;
    size_t produced = 0;

    if (entry.method == 0)
    {
        result.replaceAll (compressed, size);
        produced = size;
    }
    else if (entry.method == 8)
    {
        z_stream stream {};

        // Negative window bits select raw deflate, as zip data has no zlib header or checksum;
        // hence the separate CRC check at the end.
        if (inflateInit2 (&stream, -MAX_WBITS) != Z_OK)
        {
            error = entry.name + ": " + juce::String ((juce::int64) expected) + " bayt bekleniyordu, 0 cikti";
            return false;
        }

        // Output never passes the entry's own size, also when that is 0; it grows only as real data arrives.
        auto capacity = (size_t) juce::jmin ((juce::int64) expected, (juce::int64) size * deflateRatioLimit + reserveSlack);
        // For 100 compressed bytes the start is at most 100 * 1032 + 1024 = 104,224 bytes, however
        // large the entry claims to be.
        result.setSize (capacity);

        stream.next_in = static_cast<Bytef*> (const_cast<void*> (compressed));
        stream.avail_in = (uInt) size;

        while (produced < expected)
        {
            if (produced == capacity)
            {
                capacity = juce::jmin (expected, capacity * 2 + (size_t) reserveSlack);
                result.setSize (capacity);
            }

            // Derived anew on each pass, because setSize may have moved the block.
            stream.next_out = static_cast<Bytef*> (result.getData()) + produced;
            stream.avail_out = (uInt) (capacity - produced);
            const auto before = stream.avail_out;
            const auto status = inflate (&stream, Z_NO_FLUSH);
            produced += before - stream.avail_out;

            // Errors simply leave the loop, so inflateEnd still runs; the size comparison below
            // then reports a short result.
            if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR))
                break;

            if (status == Z_BUF_ERROR && stream.avail_in == 0)
                break;

            // No output and no input left means another pass could not progress; without this exit
            // the loop might never end.
            if (before == stream.avail_out && stream.avail_in == 0)
                break;
        }

        inflateEnd (&stream);
        // Trims the unused room, so the CRC covers only bytes that were really produced.
        result.setSize (produced);
    }
    else
    {
        error = "bu girdi " + juce::String (entry.method) + " numarali yontemle sikistirilmis: " + entry.name;
        return false;
    }

    if (produced != expected)
    {
        error = entry.name + ": " + juce::String ((juce::int64) expected) + " bayt bekleniyordu, "
              + juce::String ((juce::int64) produced) + " cikti";
        return false;
    }

    if (entry.crc32 != 0)
    {
        const auto computed = zip::crc32 (result.getData(), result.getSize());

        if (computed != entry.crc32)
        {
            error = entry.name + ": CRC uyusmadi (arsiv " + juce::String::toHexString ((juce::int64) entry.crc32)
                  + ", cikan " + juce::String::toHexString ((juce::int64) computed) + ")";
            return false;
        }
    }

    out = std::move (result);
    return true;
}

} // namespace brisel::orvolite::samples
