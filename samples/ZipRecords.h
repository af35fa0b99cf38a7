#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/*  Pure readers of the zip records, shared by the remote and the local-disk archive readers.
    Every function is re-entrant and reads only inside the bytes it is given.
*/
namespace brisel::orvolite::samples
{

/** One readable file of an archive's central directory. */
struct ZipEntry
{
    juce::String name;
    juce::int64 uncompressedSize = 0;
    juce::int64 localHeaderOffset = 0;
    juce::int64 compressedSize = 0;
    int method = 0;
    juce::uint32 crc32 = 0;     // 0: no check is made
};

/** What the end of central directory gives. */
struct EndRecord
{
    int entries = 0;            // a reservation hint only
    int directorySize = 0;      // -1 when the stored size does not fit
    juce::int64 directoryOffset = 0;
    bool needsZip64 = false;
    juce::int64 zip64RecordOffset = 0;
};

namespace zip
{
    static constexpr int endRecordSize = 22;
    static constexpr int longestComment = 65535;
    static constexpr int tailLength = endRecordSize + longestComment;    // 65,557
    static constexpr int zip64EndRecordSize = 56;
    static constexpr int localHeaderSize = 30;
    static constexpr int centralHeaderSize = 46;
    /** Sizes, offsets and single reads above this are refused before anything is allocated. */
    static constexpr juce::int64 sizeCap = 0x7fffffff;

    /** The standard CRC-32 (reflected 0xEDB88320, initial all ones, final complement). */
    juce::uint32 crc32 (const void* data, size_t size);

    /** The data offset after a 30-byte local header read at the entry's offset; -1 when the bytes
        are no local header. */
    juce::int64 dataOffsetAfterLocalHeader (const void* header, size_t size, juce::int64 localHeaderOffset);

    /** Empty when the entry's sizes and offset are within the cap, else the refusal text. */
    juce::String checkEntryLimits (const ZipEntry& entry);
} // namespace zip

/** Searches the end record backwards from length - 22; false with the error text when there is none. */
bool parseEndRecord (const void* data, size_t length, EndRecord& record, juce::String& error);

/** Reads the 56-byte Zip64 end record into the record; clears needsZip64. */
bool parseZip64EndRecord (const void* data, size_t length, EndRecord& record, juce::String& error);

/** The usable entries of a central directory (folders, encrypted and link entries left out; the
    encrypted ones are logged once, with the archive's name). Stops quietly at damaged headers. */
std::vector<ZipEntry> parseCentralDirectory (const void* data, size_t length, int hint, const juce::String& archiveName);

/** UTF-8 when the bytes are well-formed UTF-8, else ISO 8859-1 (logged when the flag claimed UTF-8). */
juce::String decodeEntryName (const void* data, size_t length, bool utf8Flag);

/** Stored or raw-deflate bytes to the entry's data, checked for size and CRC-32. out is only
    filled on success. */
bool decodeEntryData (const void* compressed, size_t size, const ZipEntry& entry, juce::MemoryBlock& out,
                      juce::String& error);

} // namespace brisel::orvolite::samples
