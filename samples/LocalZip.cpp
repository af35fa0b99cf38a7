/*
 * Reads a zip starting from its end: the tail holds the end record, that record points to the
 * central directory, and each entry parsed from it points to a local header with the data behind
 * it. Both public functions open the file themselves and share no state, so an entry can be read
 * long after the directory was. Offsets and sizes taken from the archive pass through
 * readExactly(), which compares them with the file's real length before it allocates.
 */
#include "samples/LocalZip.h"

namespace brisel::orvolite::samples
{

namespace
{
    // Reads exactly `length` bytes at `offset`; never allocates for bytes the file cannot hold.
    bool readExactly (juce::FileInputStream& in, juce::int64 offset, juce::int64 length, juce::MemoryBlock& out)
    {
        // Subtracting from the total avoids offset + length, which could overflow for a huge
        // offset. In a 100-byte file, 30 bytes may start at 70 but not at 71. The cast to int
        // below relies on zip::sizeCap fitting an int.
        if (offset < 0 || length < 0 || length > zip::sizeCap || offset > in.getTotalLength() - length)
            return false;

        if (! in.setPosition (offset))
            return false;

        out.setSize ((size_t) length);
        // A length of zero succeeds without a read, so an entry with no data is valid; a short
        // read counts as a failure.
        return length == 0 || in.read (out.getData(), (int) length) == (int) length;
    }
} // namespace

bool readLocalZipDirectory (const juce::File& zipFile, std::vector<ZipEntry>& entries, juce::String& error)
{
    juce::FileInputStream in (zipFile);

    if (! in.openedOk() || zipFile.isDirectory())
    {
        error = "arsiv acilamadi: " + zipFile.getFileName();
        return false;
    }

    const auto size = in.getTotalLength();

    if (size <= zip::endRecordSize)
    {
        error = "arsivin sonu bulunamadi: dosya " + juce::String (size) + " bayt";
        return false;
    }

    // A comment of varying length may follow the end record, so a longer tail is read and
    // searched. A file shorter than that is read whole, from offset 0.
    const auto tailLength = juce::jmin (size, (juce::int64) zip::tailLength);
    juce::MemoryBlock tail;

    if (! readExactly (in, size - tailLength, tailLength, tail))
    {
        error = "arsivden " + juce::String (tailLength) + " bayt okunamadi";
        return false;
    }

    EndRecord record;

    if (! parseEndRecord (tail.getData(), tail.getSize(), record, error))
        return false;

    // Zip64 keeps values too large for the ordinary record's fields in a second record. The same
    // EndRecord is passed on for it, so this has to happen before the range check below.
    if (record.needsZip64)
    {
        juce::MemoryBlock zip64;

        if (! readExactly (in, record.zip64RecordOffset, zip::zip64EndRecordSize, zip64))
        {
            error = "zip64 kaydi okunamadi";
            return false;
        }

        if (! parseZip64EndRecord (zip64.getData(), zip64.getSize(), record, error))
            return false;
    }

    // Only the start of the directory is checked here; readExactly() refuses one that runs past
    // the end of the file.
    if (record.directorySize <= 0 || record.directoryOffset < 0 || record.directoryOffset >= size)
    {
        error = "arsivin sonu bulunamadi: merkezi dizin bos";
        return false;
    }

    juce::MemoryBlock directory;

    if (! readExactly (in, record.directoryOffset, record.directorySize, directory))
    {
        error = "merkezi dizin okunamadi";
        return false;
    }

    // The caller's vector is assigned only here, so a failure leaves its earlier content
    // untouched.
    entries = parseCentralDirectory (directory.getData(), directory.getSize(), record.entries, zipFile.getFileName());
    return true;
}

bool readLocalZipEntry (const juce::File& zipFile, const ZipEntry& entry, juce::MemoryBlock& out, juce::String& error)
{
    juce::FileInputStream in (zipFile);

    if (! in.openedOk() || zipFile.isDirectory())
    {
        error = "arsiv acilamadi: " + zipFile.getFileName();
        return false;
    }

    // Checked before the entry's sizes are used to allocate anything.
    if (auto refused = zip::checkEntryLimits (entry); refused.isNotEmpty())
    {
        error = refused;
        return false;
    }

    juce::MemoryBlock header;

    if (! readExactly (in, entry.localHeaderOffset, zip::localHeaderSize, header))
    {
        error = "yerel baslik okunamadi: " + entry.name;
        return false;
    }

    // The name and extra field in the local header may differ in length from those in the central
    // directory, so the start of the data has to come from the local header itself.
    const auto dataOffset = zip::dataOffsetAfterLocalHeader (header.getData(), header.getSize(), entry.localHeaderOffset);

    if (dataOffset < 0)
    {
        error = "yerel baslik imzasi yok: " + entry.name;
        return false;
    }

    juce::MemoryBlock compressed;

    if (! readExactly (in, dataOffset, entry.compressedSize, compressed))
    {
        error = "sikistirilmis veri okunamadi: " + entry.name;
        return false;
    }

    return decodeEntryData (compressed.getData(), compressed.getSize(), entry, out, error);
}

} // namespace brisel::orvolite::samples
