#pragma once

#include <juce_core/juce_core.h>

/*  The per-user session store "orvo-session.dat" in the data folder: one line of JSON sealed by the
    platform's per-user protection, written 0600 through a temporary file. Stateless and lock-free;
    the card writes on the message thread, readers run on the message thread or a worker.
*/
namespace brisel::orvolite::session
{

/** The stored session; empty texts and expiresAt 0 mean there is no usable session. */
struct StoredSession
{
    juce::String email;        // trimmed and lower-cased when stored
    juce::String token;
    juce::int64 expiresAt = 0; // Unix seconds from the token's "exp"; 0 when it names none
};

/** The session file's place. */
juce::File sessionFile();

/** Seals and writes the session; false when the token is empty, sealing fails or the file cannot be
    written (the previous file then stays as it was). */
bool writeStoredSession (const juce::String& email, const juce::String& token);

/** The stored session, or an empty one. A file that cannot be opened (tampered, truncated, sealed for
    another user), holds no token or has expired is deleted; a missing, empty or unreadable file, or
    one whose text is no JSON object, is left alone. */
StoredSession readStoredSession();

/** Deletes the file; true when it is gone afterwards or was never there. */
bool clearStoredSession();

/** The member "exp" of the token's payload (the signature is not looked at); 0 when unreadable. */
juce::int64 jwtExpiry (const juce::String& token);

} // namespace brisel::orvolite::session
