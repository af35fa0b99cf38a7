#pragma once

#include "samples/ZipRecords.h"

namespace brisel::orvolite::samples
{

/** The usable entries of a zip on this computer; no cache, no log line on success. Blocks; any thread. */
bool readLocalZipDirectory (const juce::File& zipFile, std::vector<ZipEntry>& entries, juce::String& error);

/** One entry of a zip on this computer, decoded and checked. Blocks; any thread. */
bool readLocalZipEntry (const juce::File& zipFile, const ZipEntry& entry, juce::MemoryBlock& out, juce::String& error);

} // namespace brisel::orvolite::samples
