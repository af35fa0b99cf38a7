/*
 * Builds the PKCE challenge: pkceChallenge hashes the verifier and hands the digest to
 * base64UrlNoPad for the URL-ready text.
 */
#include "account/Pkce.h"

#include "platform/Crypto.h"

namespace brisel::orvolite::auth
{

juce::String base64UrlNoPad (const void* bytes, size_t numBytes)
{
    auto text = juce::Base64::toBase64 (bytes, numBytes)
                    .replaceCharacter ('+', '-')
                    .replaceCharacter ('/', '_');

    // A 32-byte digest gives 44 Base64 characters, the last a single "=", which leaves 43.
    while (text.endsWithChar ('='))
        text = text.dropLastCharacters (1);

    return text;
}

juce::String pkceChallenge (const juce::String& verifier)
{
    const auto digest = platform::sha256 (verifier.toRawUTF8(), verifier.getNumBytesAsUTF8());

    if (digest.getSize() == 0)
        return {};

    return base64UrlNoPad (digest.getData(), digest.getSize());
}

} // namespace brisel::orvolite::auth
