#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The SHA-256 of the file's bytes as 64 lower-case hexadecimal characters, read in 65,536-byte
    blocks. Empty when the file cannot be opened, is a folder, a read fails or hashing fails.
    Blocking; safe on any thread. */
juce::String sha256OfFile (const juce::File& file);

} // namespace brisel::orvolite
