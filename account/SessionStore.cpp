/*
 * Keeps one session in one sealed file. Writing joins a line of JSON, seals it and replaces the
 * file; reading unseals, parses and checks the expiry. That expiry is taken out of the token by
 * jwtExpiry when storing, so reading does not decode the token again. The file is the only state
 * the functions share, and the assembled plain text is wiped after use.
 */
#include "account/SessionStore.h"

#include "platform/Json.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/ProtectedStore.h"

namespace brisel::orvolite::session
{

namespace
{
    static constexpr int sessionFileMode = 0600;
    static constexpr size_t initialPayloadBytes = 256;

    void wipeBlock (juce::MemoryBlock& block)
    {
        if (block.getSize() > 0)
            platform::wipe (block.getData(), block.getSize());
    }

    // A String we made ourselves and nobody else shares: its own buffer may be overwritten.
    void wipeText (juce::String& text)
    {
        if (text.isNotEmpty())
            platform::wipe (const_cast<char*> (text.toRawUTF8()), text.getNumBytesAsUTF8());

        text = {};
    }

} // namespace

juce::File sessionFile()
{
    return platform::dataFolder().getChildFile ("orvo-session.dat");
}

bool writeStoredSession (const juce::String& email, const juce::String& token)
{
    if (token.isEmpty())
        return false;

    // JSON::toString adds the quotes and escapes, so the pieces below join into valid JSON
    // whatever characters the texts contain.
    auto quotedEmail = juce::JSON::toString (juce::var (email.trim().toLowerCase()));
    auto quotedToken = juce::JSON::toString (juce::var (token));

    const juce::String pieces[] { "{\"v\":1,\"email\":", quotedEmail, ",\"token\":", quotedToken,
                                  ",\"expiresAt\":" + juce::String (jwtExpiry (token)) + "}" };

    // One allocation of the exact size, so no grown-out copy of the token is left behind in freed memory.
    size_t total = 0;
    for (const auto& piece : pieces)
        total += piece.getNumBytesAsUTF8();

    juce::MemoryBlock plain (total);
    size_t offset = 0;
    for (const auto& piece : pieces)
    {
        plain.copyFrom (piece.toRawUTF8(), (int) offset, piece.getNumBytesAsUTF8());
        offset += piece.getNumBytesAsUTF8();
    }

    // pieces shares this reference-counted buffer, so the wipe has to wait until the copy loop
    // above is done.
    wipeText (quotedToken);

    auto sealed = platform::protectedStore().protect (plain);
    // Wiped before the result is looked at, so the plain block is overwritten when sealing fails,
    // too.
    wipeBlock (plain);

    if (! sealed.has_value() || sealed->getSize() == 0)
        return false;

    return platform::writeFileAtomically (sessionFile(), sealed->getData(), sealed->getSize(), sessionFileMode);
}

StoredSession readStoredSession()
{
    const auto file = sessionFile();
    juce::MemoryBlock sealed;

    if (! file.existsAsFile() || ! file.loadFileAsData (sealed) || sealed.getSize() == 0)
        return {};

    auto plain = platform::protectedStore().unprotect (sealed);

    if (! plain.has_value())
    {
        file.deleteFile();
        return {};
    }

    auto text = juce::String::fromUTF8 (static_cast<const char*> (plain->getData()), (int) plain->getSize());
    wipeBlock (*plain);
    const auto parsed = parseJsonAnswer (text);
    wipeText (text);

    if (! isJsonObject (parsed))
        return {};

    StoredSession stored;
    stored.email = parsed.getProperty ("email", {}).toString();
    stored.token = parsed.getProperty ("token", {}).toString();
    stored.expiresAt = static_cast<juce::int64> (parsed.getProperty ("expiresAt", 0));

    const auto nowSeconds = juce::Time::currentTimeMillis() / 1000;

    // expiresAt 0 means the token names no expiry, so it is not taken as expired; otherwise the
    // session ends in the very second it names.
    if (stored.token.isEmpty() || (stored.expiresAt > 0 && nowSeconds >= stored.expiresAt))
    {
        file.deleteFile();
        return {};
    }

    return stored;
}

bool clearStoredSession()
{
    const auto file = sessionFile();

    if (! file.exists())
        return true;

    // The second look at the disk confirms the outcome instead of relying on the delete's own
    // answer.
    return file.deleteFile() && ! file.exists();
}

juce::int64 jwtExpiry (const juce::String& token)
{
    const int first = token.indexOfChar ('.');

    // The header part must not be empty, and the payload must be closed by a second dot.
    if (first <= 0)
        return 0;

    const int second = token.indexOfChar (first + 1, '.');

    if (second < 0)
        return 0;

    auto payload = token.substring (first + 1, second).replaceCharacter ('-', '+').replaceCharacter ('_', '/');

    // JWT parts come without padding, while Base64 works in groups of four: 22 characters get two
    // "=".
    while (payload.length() % 4 != 0)
        payload << '=';

    juce::MemoryOutputStream decoded (initialPayloadBytes);

    if (! juce::Base64::convertFromBase64 (decoded, payload))
        return 0;

    const auto json = parseJsonAnswer (juce::String::fromUTF8 (static_cast<const char*> (decoded.getData()),
                                                              (int) decoded.getDataSize()));

    if (! isJsonObject (json))
        return 0;

    return static_cast<juce::int64> (json.getProperty ("exp", 0));
}

} // namespace brisel::orvolite::session
