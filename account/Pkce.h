#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::auth
{

/** Base64 of the bytes with "+" as "-", "/" as "_" and no trailing "=". Pure. */
juce::String base64UrlNoPad (const void* bytes, size_t numBytes);

/** base64UrlNoPad of the SHA-256 of the verifier's UTF-8 bytes (43 characters); empty when hashing
    fails. Pure. */
juce::String pkceChallenge (const juce::String& verifier);

} // namespace brisel::orvolite::auth
