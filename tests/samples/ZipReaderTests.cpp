/*
 * Checks the zip reader from two sides: whole archives on disk, and the record parsers fed with
 * bytes built by hand. The archive tests list a directory, then decode entries from it and compare
 * them with source files or expected error texts. The record tests place fields at their format
 * offsets, so that one value at a time can be wrong. A last test damages a real archive at random
 * and sends it through the same chain of end record, directory, local header and decoder.
 */
#include "samples/LocalZip.h"
#include "samples/ZipRecords.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;

namespace
{
    const char* const soundPaths[] = { "Kicks/Kick 01.wav", "Loops/120/Pad Loop (120).wav", "Presets/Lead.SerumPreset" };

    std::string rawDeflate (const std::string& data)
    {
        // The zeroed stream makes zlib use its default allocators. Negative window bits give raw
        // deflate without the zlib header and checksum, the form that zip method 8 stores. A
        // buffer of deflateBound size lets one Z_FINISH call complete, and total_out then trims
        // the unused tail.
        z_stream s {};
        deflateInit2 (&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out (deflateBound (&s, (uLong) data.size()), '\0');
        s.next_in = (Bytef*) data.data();
        s.avail_in = (uInt) data.size();
        s.next_out = (Bytef*) out.data();
        s.avail_out = (uInt) out.size();
        deflate (&s, Z_FINISH);
        out.resize (s.total_out);
        deflateEnd (&s);
        return out;
    }

    // The compressed size follows the data, while the uncompressed size and the CRC are taken as
    // given, so a caller can make an entry that lies about either.
    ZipEntry entryFor (const std::string& data, int method, juce::int64 size, juce::uint32 crc)
    {
        ZipEntry e;
        e.name = "a.wav";
        e.method = method;
        e.compressedSize = (juce::int64) data.size();
        e.uncompressedSize = size;
        e.crc32 = crc;
        return e;
    }

    juce::uint32 crcOf (const std::string& s) { return zip::crc32 (s.data(), s.size()); }

    // The result points into the vector passed in, so it is valid only until that vector is
    // changed or refilled.
    const ZipEntry* findEntry (const std::vector<ZipEntry>& entries, const juce::String& name)
    {
        for (const auto& e : entries)
            if (e.name == name)
                return &e;

        return nullptr;
    }
} // namespace

TEST (ZipRecords, Crc32OfKnownText)
{
    // 0xcbf43926 is the well-known check value of CRC-32 for the digits 1 to 9. An empty input
    // gives 0.
    EXPECT_EQ (zip::crc32 ("123456789", 9), 0xcbf43926u);
    EXPECT_EQ (zip::crc32 ("", 0), 0u);
}

TEST (LocalZip, EveryToolMadeArchiveGivesTheSourceBytes)
{
    const auto& fixtures = zipFixtures();
    // The fixture folder exists even when the script could not run, so this check stops the test
    // with a usable message before each archive fails on its own.
    ASSERT_TRUE (fixtures.getChildFile ("info_zip.zip").existsAsFile()) << "python3 and zip are needed for the fixtures";

    for (auto* archive : { "info_zip.zip", "info_zip64.zip", "py_stored.zip", "py_deflated_comment.zip" })
    {
        std::vector<ZipEntry> entries;
        juce::String error;
        ASSERT_TRUE (readLocalZipDirectory (fixtures.getChildFile (archive), entries, error)) << archive << ": " << error;

        // Folder entries ("Kicks/", ...) never reach the list.
        EXPECT_EQ (entries.size(), 3u) << archive;

        for (auto* path : soundPaths)
        {
            const auto* entry = findEntry (entries, path);
            ASSERT_NE (entry, nullptr) << archive << " " << path;

            juce::MemoryBlock out;
            ASSERT_TRUE (readLocalZipEntry (fixtures.getChildFile (archive), *entry, out, error)) << archive << ": " << error;
            EXPECT_EQ (std::string ((const char*) out.getData(), out.getSize()), fileBytes (fixtures.getChildFile ("src").getChildFile (path)))
                << archive << " " << path;
        }
    }
}

TEST (LocalZip, NamesThatAreNotUtf8AreReadAsLatin1)
{
    LogCapture log;
    std::vector<ZipEntry> entries;
    juce::String error;
    const auto archive = zipFixtures().getChildFile ("info_zip_names.zip");
    ASSERT_TRUE (readLocalZipDirectory (archive, entries, error)) << error;
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name, juce::CharPointer_UTF8 ("Kicks/Kick \xc3\xa9.wav"));   // byte 0xe9 taken as U+00E9
    EXPECT_EQ (log.count ("UTF-8 bayrakli ad"), 0);                                     // the flag was not set

    juce::MemoryBlock out;
    ASSERT_TRUE (readLocalZipEntry (archive, entries[0], out, error)) << error;
    // The source of this entry is the kick file under its plain name, and just the length is
    // compared here.
    EXPECT_EQ (out.getSize(), (size_t) zipFixtures().getChildFile ("src/Kicks/Kick 01.wav").getSize());
}

TEST (LocalZip, DamagedArchivesGiveTheirTexts)
{
    const auto& fixtures = zipFixtures();
    TemporaryFolders folders;
    LogCapture log;

    // Lists the archive and decodes its entries in order, stopping at the first failure with that
    // error text. The list is handed over before decoding begins, so a caller gets it even when an
    // entry fails.
    auto readAll = [] (const juce::File& file, juce::String& error, std::vector<ZipEntry>* listed = nullptr)
    {
        std::vector<ZipEntry> entries;

        if (! readLocalZipDirectory (file, entries, error))
            return false;

        if (listed != nullptr)
            *listed = entries;

        for (const auto& e : entries)
        {
            juce::MemoryBlock out;

            if (! readLocalZipEntry (file, e, out, error))
                return false;
        }

        return true;
    };

    juce::String error;
    EXPECT_FALSE (readAll (folders.root.getChildFile ("missing.zip"), error));
    EXPECT_EQ (error, "arsiv acilamadi: missing.zip");

    auto small = folders.root.getChildFile ("small.zip");
    // An end record without a comment is 22 bytes long, so this file has no room for an entry and
    // is refused by its size. The 100-byte file below is long enough to be searched, and fails for
    // want of a signature.
    small.replaceWithText (juce::String::repeatedString ("x", 22));
    EXPECT_FALSE (readAll (small, error));
    EXPECT_EQ (error, "arsivin sonu bulunamadi: dosya 22 bayt");

    auto junk = folders.root.getChildFile ("junk.zip");
    junk.replaceWithText (juce::String::repeatedString ("x", 100));
    EXPECT_FALSE (readAll (junk, error));
    EXPECT_EQ (error, "arsivin sonu bulunamadi: EOCD imzasi son 100 baytta yok");

    EXPECT_FALSE (readAll (fixtures.getChildFile ("zip64_no_locator.zip"), error));
    EXPECT_EQ (error, "zip64 gerekiyor ama yer belirleyici yok");

    std::vector<ZipEntry> listed;
    // Encrypted entries are skipped while listing, not reported as errors, so reading everything
    // succeeds with the one plain entry out of three.
    EXPECT_TRUE (readAll (fixtures.getChildFile ("encrypted.zip"), error, &listed)) << error;
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "Loops/120/Pad Loop (120).wav");
    EXPECT_EQ (log.count ("[PackArchive] 2 sifreli girdi atlandi: encrypted.zip"), 1);

    std::vector<ZipEntry> entries;
    ASSERT_TRUE (readLocalZipDirectory (fixtures.getChildFile ("bad_crc.zip"), entries, error));
    // Points into entries, so its last use has to come before the next archive is listed into the
    // same vector.
    const auto* kick = findEntry (entries, "Kicks/Kick 01.wav");
    ASSERT_NE (kick, nullptr);
    // The expected text holds both values: the CRC stored in the archive, and the CRC of the
    // source file. The second one shows that the data itself was decoded correctly and the stored
    // value is what differs.
    const auto source = fileBytes (fixtures.getChildFile ("src/Kicks/Kick 01.wav"));
    juce::MemoryBlock out;
    EXPECT_FALSE (readLocalZipEntry (fixtures.getChildFile ("bad_crc.zip"), *kick, out, error));
    EXPECT_EQ (error, "Kicks/Kick 01.wav: CRC uyusmadi (arsiv " + juce::String::toHexString ((juce::int64) kick->crc32)
                          + ", cikan " + juce::String::toHexString ((juce::int64) crcOf (source)) + ")");
    EXPECT_EQ (out.getSize(), 0u);

    ASSERT_TRUE (readLocalZipDirectory (fixtures.getChildFile ("huge_size.zip"), entries, error));
    const auto* huge = findEntry (entries, "Loops/120/Pad Loop (120).wav");
    ASSERT_NE (huge, nullptr);
    // One below 0xffffffff, the marker that sends a reader to the Zip64 field, so the size is
    // taken literally. At 4294967294 it is over the cap of 2147483647, and the entry is refused.
    EXPECT_EQ (huge->uncompressedSize, 0xfffffffe);
    EXPECT_FALSE (readLocalZipEntry (fixtures.getChildFile ("huge_size.zip"), *huge, out, error));
    EXPECT_EQ (error, "Loops/120/Pad Loop (120).wav: girdi boyutu siniri asiyor (4294967294 bayt)");

    // Entries pointing outside the file or at no header.
    auto archive = fixtures.getChildFile ("py_stored.zip");
    ASSERT_TRUE (readLocalZipDirectory (archive, entries, error));
    auto lying = entries[0];
    // Each change breaks one step. Ten bytes before the end, a 30-byte local header can't be read;
    // offset 1 leaves room for a header but misses its signature; and a compressed size equal to
    // the whole file runs past the end, as the data starts after a header.
    lying.localHeaderOffset = archive.getSize() - 10;
    EXPECT_FALSE (readLocalZipEntry (archive, lying, out, error));
    EXPECT_EQ (error, "yerel baslik okunamadi: " + lying.name);
    lying.localHeaderOffset = 1;
    EXPECT_FALSE (readLocalZipEntry (archive, lying, out, error));
    EXPECT_EQ (error, "yerel baslik imzasi yok: " + lying.name);
    lying = entries[0];
    lying.compressedSize = archive.getSize();
    EXPECT_FALSE (readLocalZipEntry (archive, lying, out, error));
    EXPECT_EQ (error, "sikistirilmis veri okunamadi: " + lying.name);
}

TEST (LocalZip, DirectoryOutsideTheFile)
{
    TemporaryFolders folders;
    auto bytes = fileBytes (zipFixtures().getChildFile ("py_stored.zip"));
    // Searched from the back because the end record closes the archive; the same bytes could also
    // occur earlier, inside stored data.
    const auto end = bytes.rfind ("PK\x05\x06");
    ASSERT_NE (end, std::string::npos);

    struct Case { juce::uint32 size, offset; const char* error; };
    // A size of 0 and an offset beyond the end of the file both count as an empty directory. In
    // the third case the offset 10 lies inside the file but the size is close to 2 GiB, which
    // gives a different text.
    const Case cases[] = {
        { 0, 0, "arsivin sonu bulunamadi: merkezi dizin bos" },
        { 100, 0x7ffffff0, "arsivin sonu bulunamadi: merkezi dizin bos" },
        { 0x7ffffff0, 10, "merkezi dizin okunamadi" },
    };

    for (const auto& c : cases)
    {
        auto copy = bytes;
        // In the end record the directory size is at byte 12 and its offset at byte 16, both
        // 32-bit little-endian. The memcpy writes them in host order, so the test relies on a
        // little-endian machine.
        std::memcpy (&copy[end + 12], &c.size, 4);
        std::memcpy (&copy[end + 16], &c.offset, 4);
        auto file = folders.root.getChildFile ("lying.zip");
        file.replaceWithData (copy.data(), copy.size());

        std::vector<ZipEntry> entries;
        juce::String error;
        EXPECT_FALSE (readLocalZipDirectory (file, entries, error));
        EXPECT_EQ (error, juce::String (c.error));
    }
}

TEST (ZipRecords, DecodeEntryNames)
{
    LogCapture log;
    struct Case { std::string bytes; bool flag; juce::String name; int logged; };
    // A log line is expected just where the flag promises UTF-8 and the bytes break it; without
    // the flag the fallback is silent. For example, 0xc7 must be followed by a continuation byte,
    // but 'o' is 0x6f, so it becomes U+00C7, written in UTF-8 as c3 87. The name with a zero byte
    // needs its explicit length, or the string would end at "ab".
    const Case cases[] = {
        { "Kicks/Kick 01.wav", false, "Kicks/Kick 01.wav", 0 },
        { "\xc3\x87ok.wav", false, juce::CharPointer_UTF8 ("\xc3\x87ok.wav"), 0 },      // valid UTF-8 without the flag
        { "\xc7ok.wav", true, juce::CharPointer_UTF8 ("\xc3\x87ok.wav"), 1 },            // flag lies: latin1, logged
        { "\xc7ok.wav", false, juce::CharPointer_UTF8 ("\xc3\x87ok.wav"), 0 },
        { "\xc0\xaf.wav", true, juce::CharPointer_UTF8 ("\xc3\x80\xc2\xaf.wav"), 1 },    // overlong
        { "\xed\xa0\x80", true, juce::CharPointer_UTF8 ("\xc3\xad\xc2\xa0\xc2\x80"), 1 }, // surrogate
        { "\xf5\x80\x80\x80", false, juce::CharPointer_UTF8 ("\xc3\xb5\xc2\x80\xc2\x80\xc2\x80"), 0 },
        { "ab\xe2\x82", true, juce::CharPointer_UTF8 ("ab\xc3\xa2\xc2\x82"), 1 },         // truncated sequence
        { std::string ("ab\0cd", 5), false, "ab", 0 },                                   // a zero byte ends the name
        { "", true, "", 0 },
    };

    for (const auto& c : cases)
    {
        // The capture keeps lines from earlier cases, so each case is judged by the increase and
        // not by the total.
        const auto before = log.count ("[PackArchive] UTF-8 bayrakli ad UTF-8 degil, latin1'e dusuldu");
        EXPECT_EQ (decodeEntryName (c.bytes.data(), c.bytes.size(), c.flag), c.name) << c.bytes;
        EXPECT_EQ (log.count ("[PackArchive] UTF-8 bayrakli ad UTF-8 degil, latin1'e dusuldu") - before, c.logged) << c.bytes;
    }
}

TEST (ZipRecords, DecodeEntryData)
{
    const std::string sound (40000, 'k');
    const auto packed = rawDeflate (sound);
    juce::MemoryBlock out;
    juce::String error;

    // Stored with CRC 0: no check.
    EXPECT_TRUE (decodeEntryData ("abc", 3, entryFor ("abc", 0, 3, 0), out, error));
    EXPECT_EQ (out.toString(), "abc");

    // Method 8 is deflate and method 0 above is stored data. With a real CRC given, this call
    // checks inflating and the checksum together.
    EXPECT_TRUE (decodeEntryData (packed.data(), packed.size(), entryFor (packed, 8, 40000, crcOf (sound)), out, error)) << error;
    EXPECT_EQ (out.getSize(), 40000u);

    struct Case { std::string data; int method; juce::int64 size; juce::uint32 crc; const char* error; };
    // A CRC of 0 switches the check off, so the size cases fail on their size alone. The stored
    // "abc" with CRC 1 has the right size and reaches the checksum. The two cases around sizeCap
    // show the limit: the cap itself is accepted and fails later on 40000 bytes, one more is
    // refused at once. The halved stream has no fixed text, as its output length depends on how
    // zlib packed the data.
    const Case cases[] = {
        { packed, 12, 40000, 0, "bu girdi 12 numarali yontemle sikistirilmis: a.wav" },
        { packed, 8, 50000, 0, "a.wav: 50000 bayt bekleniyordu, 40000 cikti" },
        { packed.substr (0, packed.size() / 2), 8, 40000, 0, nullptr },
        { "not deflate at all", 8, 100, 0, "a.wav: 100 bayt bekleniyordu, 0 cikti" },
        { "abc", 0, 4, 0, "a.wav: 4 bayt bekleniyordu, 3 cikti" },
        { "abc", 0, 3, 1, "a.wav: CRC uyusmadi (arsiv 1, cikan 352441c2)" },
        { packed, 8, zip::sizeCap, 0, "a.wav: 2147483647 bayt bekleniyordu, 40000 cikti" },   // never pre-allocated
        { packed, 8, zip::sizeCap + 1, 0, "a.wav: girdi boyutu siniri asiyor (2147483648 bayt)" },
    };

    for (const auto& c : cases)
    {
        // The output still holds 40000 bytes from the success above. Emptying it here means that a
        // size other than 0 after the call can only be partial data left by this failure.
        out.reset();
        error.clear();
        EXPECT_FALSE (decodeEntryData (c.data.data(), c.data.size(), entryFor (c.data, c.method, c.size, c.crc), out, error));

        if (c.error != nullptr)
            EXPECT_EQ (error, juce::String (c.error));
        else
            EXPECT_TRUE (error.contains (" bayt bekleniyordu, ")) << error;

        EXPECT_EQ (out.getSize(), 0u);
    }

    // More than the entry claims is cut at its size and judged by the CRC of what was kept.
    const auto prefix = sound.substr (0, 1000);
    // The stream holds 40000 bytes but the entry claims 1000, so the first 1000 are kept and their
    // CRC matches. The next call has the same size with the CRC of all 40000, and fails.
    EXPECT_TRUE (decodeEntryData (packed.data(), packed.size(), entryFor (packed, 8, 1000, crcOf (prefix)), out, error)) << error;
    EXPECT_EQ (out.getSize(), 1000u);
    EXPECT_FALSE (decodeEntryData (packed.data(), packed.size(), entryFor (packed, 8, 1000, crcOf (sound)), out, error));
    EXPECT_TRUE (error.contains ("CRC uyusmadi"));

    // A claimed size of 0 inflates nothing at all.
    EXPECT_TRUE (decodeEntryData (packed.data(), packed.size(), entryFor (packed, 8, 0, 0), out, error));
    // The claimed CRC is 0 as well, so there is no checksum left to contradict the empty result.
    EXPECT_EQ (out.getSize(), 0u);
}

TEST (ZipRecords, EndRecordSearchAndZip64)
{
    juce::String error;
    EndRecord record;

    // The record needs 22 bytes, so in a 30-byte tail the last place it can start is 30 - 22 = 8,
    // where it is put here. The later case puts the signature at 20, with just 10 bytes after that
    // point.
    std::string tail (30, '\0');
    tail.replace (8, 4, "PK\x05\x06");
    // The fields are little-endian, so setting the low byte is enough for a small number: the
    // entry count is at byte 10 of the record and the directory size at byte 12.
    tail[8 + 10] = 3;   // entries
    tail[8 + 12] = 46;  // size
    EXPECT_TRUE (parseEndRecord (tail.data(), tail.size(), record, error));
    EXPECT_EQ (record.entries, 3);
    EXPECT_EQ (record.directorySize, 46);
    EXPECT_FALSE (record.needsZip64);

    // An end record found after the search start (inside the last 21 bytes) does not count.
    std::string late (30, '\0');
    late.replace (20, 4, "PK\x05\x06");
    EXPECT_FALSE (parseEndRecord (late.data(), late.size(), record, error));
    EXPECT_EQ (error, "arsivin sonu bulunamadi: EOCD imzasi son 30 baytta yok");

    EXPECT_FALSE (parseEndRecord ("PK", 2, record, error));
    EXPECT_EQ (error, "arsivin sonu bulunamadi: EOCD imzasi son 2 baytta yok");

    // 56 bytes is the fixed length of a Zip64 end record, so the first call fails on the missing
    // signature and not on the length.
    std::string z64 (56, '\0');
    EXPECT_FALSE (parseZip64EndRecord (z64.data(), z64.size(), record, error));
    EXPECT_EQ (error, "zip64 EOCD imzasi yok");

    z64.replace (0, 4, "PK\x06\x06");
    // The size is 4294967296, over what one read can hold, and becomes -1. The offset 4886718345
    // is also beyond 32 bits but is kept, because it is a position in the file and not an amount
    // to load.
    const juce::uint64 hugeSize = 0x100000000ull, offset = 0x123456789ull;
    std::memcpy (&z64[40], &hugeSize, 8);
    std::memcpy (&z64[48], &offset, 8);
    // Set by hand, since the plain end record parsed earlier left it false; the check at the end
    // then shows that a successful parse clears it.
    record.needsZip64 = true;
    EXPECT_TRUE (parseZip64EndRecord (z64.data(), z64.size(), record, error));
    EXPECT_EQ (record.directorySize, -1);   // does not fit a read: later "merkezi dizin bos"
    EXPECT_EQ (record.directoryOffset, (juce::int64) offset);
    EXPECT_FALSE (record.needsZip64);
}

TEST (ZipRecords, CentralDirectoryZip64ExtraAndDamage)
{
    // Builds one central directory header: 46 fixed bytes, then the name and the extra field. Both
    // sizes, at bytes 20 and 24, get the same value, and the lengths at 28 and 30 tell the parser
    // where the next header starts. The rest stays zero, which means stored data, no flags and a
    // local header at offset 0.
    auto header = [] (const std::string& name, juce::uint32 sizes, const std::string& extra)
    {
        std::string h (46, '\0');
        h.replace (0, 4, "PK\x01\x02");
        std::memcpy (&h[20], &sizes, 4);
        std::memcpy (&h[24], &sizes, 4);
        const auto n = (juce::uint16) name.size(), e = (juce::uint16) extra.size();
        std::memcpy (&h[28], &n, 2);
        std::memcpy (&h[30], &e, 2);
        return h + name + extra;
    };

    // Extra field id 1 is Zip64, here with a length of 16 for two 64-bit values. The uncompressed
    // size comes first and the compressed size second, though the header has them the other way
    // round. The explicit length 4 is needed because the literal contains zero bytes.
    std::string extra ("\x01\x00\x10\x00", 4);
    const juce::uint64 big = 0x1'0000'0001ull, smaller = 77;
    extra.append ((const char*) &big, 8);
    extra.append ((const char*) &smaller, 8);

    const auto directory = header ("a.wav", 0xffffffff, extra) + header ("Kicks/", 0, "") + header ("b.wav", 5, "");
    // The claimed count of 1000000 is far more than the three headers present, so the bytes have
    // to end the loop. The folder entry is dropped, which leaves two.
    auto entries = parseCentralDirectory (directory.data(), directory.size(), 1000000, "x.zip");
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].uncompressedSize, (juce::int64) big);
    EXPECT_EQ (entries[0].compressedSize, 77);
    EXPECT_EQ (entries[0].localHeaderOffset, 0);
    EXPECT_EQ (entries[1].name, "b.wav");

    // Cut inside the last header: the entries before it are kept.
    entries = parseCentralDirectory (directory.data(), directory.size() - 2, 3, "x.zip");
    EXPECT_EQ (entries.size(), 1u);

    // A link entry (Unix host, S_IFLNK) is never listed.
    auto link = header ("evil.wav", 5, "");
    // The high byte of the "made by" field names the host system, and 3 is Unix. That gives the
    // upper 16 bits of the attributes at byte 38 their meaning as a file mode, so the mode is
    // shifted up by 16.
    link[5] = 3;
    const juce::uint32 attributes = 0120777u << 16;
    std::memcpy (&link[38], &attributes, 4);
    EXPECT_TRUE (parseCentralDirectory (link.data(), link.size(), 1, "x.zip").empty());
}

TEST (ZipRecords, MutatedArchivesNeverCrash)
{
    const auto original = fileBytes (zipFixtures().getChildFile ("py_deflated_comment.zip"));
    ASSERT_FALSE (original.empty());
    // A fixed seed makes every run produce the same damage, so a crash can be repeated.
    std::mt19937 random (1234);

    for (int round = 0; round < 300; ++round)
    {
        auto bytes = original;

        for (int flips = 0; flips < 40; ++flips)
            bytes[random() % bytes.size()] = (char) random();

        // The length is from 0 to one less than the full size, so at least one byte is cut off
        // each round. From here on length, not bytes.size(), is the end of the data.
        const auto length = random() % bytes.size();
        EndRecord record;
        juce::String error;

        // A directory size of 0 or -1 and an offset outside the cut data are filtered out here,
        // because the pointer for the directory is computed from them.
        if (parseEndRecord (bytes.data(), length, record, error) && record.directorySize > 0
            && record.directoryOffset >= 0 && record.directoryOffset < (juce::int64) length)
        {
            // A damaged size may claim more than is left after the offset, so the smaller value
            // wins. With 500 bytes, an offset of 450 and a claimed 200, the parser gets 50.
            const auto available = (size_t) juce::jmin ((juce::int64) record.directorySize, (juce::int64) length - record.directoryOffset);

            for (const auto& e : parseCentralDirectory (bytes.data() + record.directoryOffset, available, record.entries, "m.zip"))
            {
                // Directory fields are damaged too, so the offset is checked before it is added to
                // a pointer, and a negative compressed size before it is turned into size_t below.
                if (e.localHeaderOffset < 0 || e.localHeaderOffset >= (juce::int64) length || e.compressedSize < 0)
                    continue;

                const auto start = (size_t) e.localHeaderOffset;
                const auto data = zip::dataOffsetAfterLocalHeader (bytes.data() + start, length - start, e.localHeaderOffset);

                if (data < 0 || data >= (juce::int64) length)
                    continue;

                const auto size = (size_t) juce::jmin (e.compressedSize, (juce::int64) length - data);
                juce::MemoryBlock out;
                // The result is ignored on purpose: damaged data may decode or fail, and the test
                // only asks that the call returns.
                decodeEntryData (bytes.data() + data, size, e, out, error);
            }
        }
    }
}
