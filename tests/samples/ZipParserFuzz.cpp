// libFuzzer target: the end record, Zip64 record, central directory and local header readers and
// the entry decoder over arbitrary bytes. Built and run by scripts/fuzz-zip.
#include "samples/ZipRecords.h"

#include <cstdint>

using namespace brisel::orvolite::samples;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    EndRecord record;
    juce::String error;

    if (parseEndRecord (data, size, record, error) && record.needsZip64 && size >= (size_t) zip::zip64EndRecordSize)
        parseZip64EndRecord (data, size, record, error);

    for (const auto& entry : parseCentralDirectory (data, size, 1 << 20, "fuzz.zip"))
    {
        if (entry.localHeaderOffset < 0 || entry.localHeaderOffset >= (juce::int64) size)
            continue;

        const auto start = (size_t) entry.localHeaderOffset;
        const auto dataOffset = zip::dataOffsetAfterLocalHeader (data + start, size - start, entry.localHeaderOffset);

        if (dataOffset < 0 || dataOffset > (juce::int64) size)
            continue;

        juce::MemoryBlock out;
        decodeEntryData (data + dataOffset, size - (size_t) dataOffset, entry, out, error);
    }

    return 0;
}
