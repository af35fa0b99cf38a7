#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::platform
{

/** True when the bytes are UTF-8 in its shortest forms, without surrogates and nothing above
    U+10FFFF. The framework's own test lets overlong forms through, and its text copies then
    write more bytes than they allocated. */
bool isWellFormedUtf8 (const void* data, size_t numBytes);

/** Bytes from outside (an answer, a file, a forwarded argument) as text: UTF-8 when well-formed
    (a leading byte-order mark is dropped), else every byte read as Windows-1252. Ends at the first
    NUL byte. Pure; any thread. */
juce::String textFromBytes (const void* data, size_t numBytes);

/** The whole file through textFromBytes; empty when it cannot be read. */
juce::String loadFileAsText (const juce::File& file);

} // namespace brisel::orvolite::platform
