#pragma once

#include <juce_core/juce_core.h>

/*  The blocking sign-in requests to the account service and the sentences made of its answers.
    Every request blocks and is called on a worker thread, never on the message thread; none keeps
    state, so any number may run at once. No log line carries a token, a code or an address.
*/
namespace brisel::orvolite::auth
{

/** The outcome of one postJson. */
struct PostReply
{
    bool reached = false;  // an answer arrived
    int status = 0;        // 0 when none did
    juce::var json;        // void when none did or the text is not JSON
};

/** The outcome of one sign-in step. */
struct AuthResult
{
    bool ok = false;
    juce::String message;        // the sentence for the user; empty on success
    juce::String email;
    juce::String token;          // the session token (a JWT) after verify or Google finish
    bool consentRequired = false;
};

/** The current terms-and-privacy version and the two page addresses. */
struct LegalVersions
{
    bool hasStamp = false;
    juce::String stamp;
    juce::String termsUrl;
    juce::String privacyUrl;
};

/** The built-in page addresses, used whenever the service names none that is usable. */
juce::String builtInTermsUrl();
juce::String builtInPrivacyUrl();

/** POST of the body as one-line JSON to <API base> + path. */
PostReply postJson (const juce::String& path, const juce::var& body);

/** Asks the service to e-mail a six-digit login code; a malformed address sends nothing. */
AuthResult sendLoginCode (const juce::String& email);

/** Exchanges a login code for a session token; a code that is not six digits sends nothing. */
AuthResult verifyLoginCode (const juce::String& email, const juce::String& code, const juce::String& clientVersion,
                            bool consent, const juce::String& acceptVersion, bool newsletter);

/** Exchanges the Google sign-in code and the PKCE verifier for a session token. */
AuthResult googleFinish (const juce::String& code, const juce::String& verifier, const juce::String& clientVersion,
                         bool consent, const juce::String& acceptVersion, bool newsletter);

/** Reads the current terms version; without an answer: no stamp and the built-in addresses. */
LegalVersions fetchLegalVersions();

/** True unless the Google start address answers 503 (no redirect is followed, no body read). */
bool probeGoogleStart();

/** The user's sentence for a service reason word (exact, case-sensitive). */
juce::String messageForReason (const juce::String& reason);

/** The user's sentence for a refused answer: its reason word when known, else its status. */
juce::String messageForStatus (int status, const juce::var& json);

} // namespace brisel::orvolite::auth
