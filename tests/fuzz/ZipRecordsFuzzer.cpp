// Any bytes as a whole archive in memory, through the record readers directly: the end record in
// the tail, the Zip64 record and the central directory at the offsets the records give, then each
// local header and entry. Fast; RemoteZipFuzzer covers the same bytes through the range reads.
#include "tests/fuzz/FuzzSupport.h"

#include "samples/ZipRecords.h"

using namespace brisel::orvolite;
using namespace brisel::orvolite::samples;

namespace
{
    bool within (juce::int64 offset, juce::int64 length, size_t size)
    {
        return offset >= 0 && length >= 0 && offset <= (juce::int64) size && length <= (juce::int64) size - offset;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);

    const auto tailLength = juce::jmin (size, (size_t) zip::tailLength);
    const auto* tail = data + (size - tailLength);
    EndRecord record;
    juce::String error;

    if (! parseEndRecord (tail, tailLength, record, error))
        return 0;

    if (record.needsZip64)
    {
        if (! within (record.zip64RecordOffset, zip::zip64EndRecordSize, size)
            || ! parseZip64EndRecord (data + record.zip64RecordOffset, zip::zip64EndRecordSize, record, error))
            return 0;
    }

    if (record.directorySize <= 0 || ! within (record.directoryOffset, record.directorySize, size))
        return 0;

    const auto entries = parseCentralDirectory (data + record.directoryOffset, (size_t) record.directorySize,
                                                record.entries, "fuzz.zip");

    for (const auto& entry : entries)
    {
        if (! within (entry.localHeaderOffset, zip::localHeaderSize, size))
            continue;

        const auto start = (size_t) entry.localHeaderOffset;
        const auto dataOffset = zip::dataOffsetAfterLocalHeader (data + start, size - start, entry.localHeaderOffset);

        if (! within (dataOffset, entry.compressedSize, size))
            continue;

        juce::MemoryBlock out;

        if (decodeEntryData (data + dataOffset, (size_t) entry.compressedSize, entry, out, error))
            ORVO_FUZZ_CHECK ((juce::int64) out.getSize() == entry.uncompressedSize);
    }

    return 0;
}
