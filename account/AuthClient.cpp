/*
 * Sends the sign-in requests and turns their answers into an AuthResult. The three sign-in steps
 * build a JSON body, pass it to postJson and judge the reply in a fixed order: did it arrive, is
 * the status 2xx, does the body say ok. The first test that fails picks the sentence for the user.
 * Two GET requests stand beside them: one reads the legal version and its page links, the other
 * asks whether Google sign-in is open. Neither reports an error; each falls back to a default.
 */
#include "account/AuthClient.h"

#include "base/Constants.h"
#include "base/Settings.h"
#include "platform/Json.h"
#include "platform/http/HttpClient.h"

namespace brisel::orvolite::auth
{

namespace
{
    namespace http = platform::http;

    static constexpr int postTimeoutMs = 25000;
    static constexpr int probeTimeoutMs = 8000;
    static constexpr int frameworkDefaultRedirects = 5;
    static constexpr int jsonDecimalPlaces = 15;
    // The message in verifyLoginCode spells out "6-digit", so the two must change together.
    static constexpr int loginCodeLength = 6;

    const char* const networkError = "Network error. Check your connection and try again.";
    const char* const consentSentence = "Accept the updated terms and privacy policy.";
    const char* const incorrectSentence = "The login code is incorrect. Check the code and try again.";
    const char* const expiredSentence = "The login code has expired or is locked. Send a new code and try again.";
    const char* const tooManySentence = "Too many attempts. Wait a few minutes, then request a new code.";
    const char* const unverifiedSentence = "The login code could not be verified. Request a new code and try again.";
    const char* const googleIncomplete = "Sign in could not be completed. Try again.";

    // Must list the same words as messageForReason. A word added only there is not used for a
    // refused status, since messageForStatus asks here first; one added only here ends as the
    // general unverified sentence. The comparison is case-sensitive.
    bool isKnownReason (const juce::String& reason)
    {
        static const juce::StringArray words { "consent_required", "invalid_code", "invalid_email_or_code", "invalid_email",
                                               "code_expired", "code_locked", "too_many_requests" };
        return words.contains (reason);
    }

    // Whatever isJsonObject turns down, such as the void json of an unparsed answer, gives an
    // empty reason, which messageForStatus treats as no reason given.
    juce::String reasonOf (const juce::var& json)
    {
        return isJsonObject (json) ? jsonValueText (jsonMember (json, "reason")) : juce::String();
    }

    // A 2xx status alone is no success: the sign-in steps treat a 2xx answer without ok as a
    // refusal.
    bool answerSaysOk (const juce::var& json)
    {
        return isJsonObject (json) && jsonBool (jsonMember (json, "ok"));
    }

    bool isTwoHundred (int status)
    {
        return status >= 200 && status <= 299;
    }

    bool passesEmailCheck (const juce::String& address)
    {
        const int at = address.indexOfChar ('@');

        if (at < 1)
            return false;

        const int dot = address.indexOfChar (at + 1, '.');

        if (dot < at + 2)
            return false;

        return ! address.containsChar (' ') && ! address.containsChar ('\t');
    }

    // The members both token requests share, in the order the service reads them.
    void addClientMembers (juce::DynamicObject& body, const juce::String& clientVersion, bool consent,
                           const juce::String& acceptVersion, bool newsletter)
    {
        body.setProperty ("client", "orvo-windows");
        body.setProperty ("client_version", clientVersion.trim());

        if (consent && acceptVersion.trim().isNotEmpty())
            body.setProperty ("accept_terms_version", acceptVersion.trim());

        // Set in both token requests, but true only together with consent: a newsletter choice
        // without consent goes out as false.
        body.setProperty ("newsletter_opt_in", consent && newsletter);
    }

    // A sink that stops at the headers: the probe needs the status only.
    struct HeadOnly final : http::BodySink
    {
        bool begin (const http::Response&) override     { return false; }
        bool write (const void*, size_t) override        { return false; }
    };

    // Takes the service's address only when the member is an object whose trimmed url starts with
    // "http", which covers https too. The test is case-sensitive; a relative path such as
    // "/legal/terms" or an empty text gives the built-in address.
    juce::String linkNamed (const juce::var& data, const char* name, const juce::String& builtIn)
    {
        const auto member = jsonMember (data, name);

        if (isJsonObject (member))
        {
            const auto url = jsonValueText (jsonMember (member, "url")).trim();

            if (url.startsWith ("http"))
                return url;
        }

        return builtIn;
    }
} // namespace

juce::String builtInTermsUrl()   { return makerWebSiteRoot + "/legal/terms"; }
juce::String builtInPrivacyUrl() { return makerWebSiteRoot + "/legal/privacy-policy"; }

// Any answer that arrived whole counts as reached, a 404 or 500 too, so callers must test the
// status themselves. The log gets the path and the status but not the body, which can hold login
// codes and addresses.
PostReply postJson (const juce::String& path, const juce::var& body)
{
    const auto request = http::Request()
                             .withMethod ("POST")
                             .withUrl (config::apiBaseUrl() + path)
                             .withHeader ("Content-Type", "application/json")
                             .withHeader ("Accept", "application/json")
                             .withBody (juce::JSON::toString (body, true, jsonDecimalPlaces))
                             .withConnectTimeoutMs (postTimeoutMs)
                             .withMaxRedirects (frameworkDefaultRedirects);

    juce::Logger::writeToLog ("[Auth] POST " + path);
    const auto response = http::send (request);

    // An answer that stalled or broke off before its end did not reach us either.
    if (! response.answered() || ! response.complete())
    {
        juce::Logger::writeToLog ("[Auth] " + path + " -> transport failure (no stream)");
        return {};
    }

    juce::Logger::writeToLog ("[Auth] " + path + " -> " + juce::String (response.status));
    return { true, response.status, parseJsonAnswer (response.bodyText()) };
}

AuthResult sendLoginCode (const juce::String& email)
{
    AuthResult result;
    const auto address = email.trim();

    if (! passesEmailCheck (address))
    {
        result.message = "Enter a valid email address.";
        return result;
    }

    auto body = std::make_unique<juce::DynamicObject>();
    body->setProperty ("email", address);
    // release hands the raw object to the var, which owns it by reference count from here on; body
    // is null afterwards and must not be used.
    const auto reply = postJson ("/api/sendOrvoLoginCode", juce::var (body.release()));

    if (! reply.reached)
        result.message = networkError;
    else if (! isTwoHundred (reply.status))
        result.message = messageForStatus (reply.status, reply.json);
    else if (answerSaysOk (reply.json))
    {
        result.ok = true;
        result.email = address;
    }
    else
        result.message = messageForReason (reasonOf (reply.json));

    return result;
}

AuthResult verifyLoginCode (const juce::String& email, const juce::String& code, const juce::String& clientVersion,
                            bool consent, const juce::String& acceptVersion, bool newsletter)
{
    AuthResult result;
    const auto trimmedCode = code.trim();

    // Both tests are needed: "12a456" has the right length, "12345" has digits only, and an empty
    // code would pass containsOnly.
    if (trimmedCode.length() != loginCodeLength || ! trimmedCode.containsOnly ("0123456789"))
    {
        result.message = "Enter the 6-digit login code.";
        return result;
    }

    const auto address = email.trim();
    auto body = std::make_unique<juce::DynamicObject>();
    body->setProperty ("email", address);
    body->setProperty ("code", trimmedCode);
    addClientMembers (*body, clientVersion, consent, acceptVersion, newsletter);

    const auto reply = postJson ("/api/verifyOrvoLoginCode", juce::var (body.release()));

    if (! reply.reached)
    {
        result.message = networkError;
        return result;
    }

    if (! isTwoHundred (reply.status))
    {
        result.message = messageForStatus (reply.status, reply.json);
        // Kept apart from the message, so the caller can tell a missing consent from a wrong code
        // without comparing sentences.
        result.consentRequired = reasonOf (reply.json) == "consent_required";
        return result;
    }

    if (! answerSaysOk (reply.json))
    {
        result.message = messageForReason (reasonOf (reply.json));
        return result;
    }

    const auto data = jsonMember (reply.json, "data");
    const auto token = jsonValueText (jsonMember (data, "token"));

    // An ok answer without a token cannot be used and is reported like a wrong code; ok stays
    // false.
    if (! isJsonObject (data) || token.isEmpty())
    {
        result.message = messageForReason ("invalid_code");
        return result;
    }

    const auto accountEmail = jsonValueText (jsonMember (data, "email"));
    result.ok = true;
    result.token = token;
    // The address named by the service wins over the typed one, which only fills in when the
    // answer has none.
    result.email = accountEmail.isNotEmpty() ? accountEmail : address;
    return result;
}

AuthResult googleFinish (const juce::String& code, const juce::String& verifier, const juce::String& clientVersion,
                         bool consent, const juce::String& acceptVersion, bool newsletter)
{
    AuthResult result;
    auto body = std::make_unique<juce::DynamicObject>();
    body->setProperty ("code", code.trim());
    addClientMembers (*body, clientVersion, consent, acceptVersion, newsletter);
    // Sent exactly as given, unlike the trimmed code: in PKCE the service hashes the verifier and
    // compares it with the earlier challenge, so one changed character fails the exchange.
    body->setProperty ("verifier", verifier);

    const auto reply = postJson ("/api/googleFinish", juce::var (body.release()));

    if (! reply.reached)
    {
        result.message = networkError;
        return result;
    }

    if (! isTwoHundred (reply.status))
    {
        const auto reason = reasonOf (reply.json);
        // Consent is looked at before the status, so a 429 that carries "consent_required" still
        // asks for consent. Sentences about login codes are not used here: a 410 gives
        // googleIncomplete, where messageForStatus would name an expired code.
        result.consentRequired = reason == "consent_required";
        result.message = result.consentRequired ? consentSentence
                         : reply.status == 429  ? tooManySentence
                                                : googleIncomplete;
        return result;
    }

    const auto data = jsonMember (reply.json, "data");
    const auto token = jsonValueText (jsonMember (data, "token"));
    const auto accountEmail = jsonValueText (jsonMember (data, "email"));

    // Unlike verifyLoginCode there is no typed address to fall back on, so an answer without an
    // email fails like one without a token.
    if (answerSaysOk (reply.json) && isJsonObject (data) && token.isNotEmpty() && accountEmail.isNotEmpty())
    {
        result.ok = true;
        result.token = token;
        result.email = accountEmail;
        return result;
    }

    result.message = googleIncomplete;
    return result;
}

LegalVersions fetchLegalVersions()
{
    LegalVersions legal;
    // Set first, so that each return below carries two usable addresses.
    legal.termsUrl = builtInTermsUrl();
    legal.privacyUrl = builtInPrivacyUrl();

    const auto request = http::Request()
                             .withUrl (config::apiBaseUrl() + "/api/legalVersions")
                             .withHeader ("Accept", "application/json")
                             .withConnectTimeoutMs (probeTimeoutMs)
                             .withMaxRedirects (frameworkDefaultRedirects);

    juce::Logger::writeToLog ("[Auth] GET /api/legalVersions");
    const auto response = http::send (request);

    if (! response.answered())
    {
        juce::Logger::writeToLog ("[Auth] /api/legalVersions -> transport failure (no stream)");
        return legal;
    }

    const auto json = parseJsonAnswer (response.bodyText());
    const auto data = jsonMember (json, "data");

    if (isTwoHundred (response.status) && answerSaysOk (json) && isJsonObject (data))
    {
        const auto candidate = jsonValueText (jsonMember (data, "terms_privacy_version")).trim();

        if (candidate.isNotEmpty() && candidate != "null")
        {
            legal.hasStamp = true;
            legal.stamp = candidate;
            // Links are taken only along with a usable stamp, and each falls back on its own: a
            // bad privacy link leaves the terms link in place.
            legal.termsUrl = linkNamed (data, "terms", builtInTermsUrl());
            legal.privacyUrl = linkNamed (data, "privacy", builtInPrivacyUrl());
        }
    }

    juce::Logger::writeToLog ("[Auth] /api/legalVersions -> " + juce::String (response.status)
                              + (legal.hasStamp ? " stamp=" + legal.stamp : juce::String (" (no usable stamp)")));
    return legal;
}

bool probeGoogleStart()
{
    // Redirects are off, so a start address that answers with a redirect is judged by that status
    // and not by the page it leads to.
    const auto request = http::Request()
                             .withUrl (config::googleStartUrl())
                             .withHeader ("Accept", "application/json")
                             .withConnectTimeoutMs (probeTimeoutMs)
                             .withMaxRedirects (0);

    juce::Logger::writeToLog ("[Auth] GET googleStart (probe, no parameters)");

    HeadOnly sink;
    const auto response = http::send (request, &sink);

    // Unlike postJson this does not ask complete(), because HeadOnly ends the transfer at the
    // headers.
    if (! response.answered())
    {
        juce::Logger::writeToLog ("[Auth] googleStart probe -> transport failure (button DRAWN: only 503 is a sentence about the server)");
        return true;
    }

    juce::Logger::writeToLog ("[Auth] googleStart probe -> " + juce::String (response.status));
    return response.status != 503;
}

juce::String messageForReason (const juce::String& reason)
{
    if (reason == "consent_required")
        return consentSentence;

    if (reason == "invalid_code" || reason == "invalid_email_or_code" || reason == "invalid_email")
        return incorrectSentence;

    if (reason == "code_expired" || reason == "code_locked")
        return expiredSentence;

    if (reason == "too_many_requests")
        return tooManySentence;

    return unverifiedSentence;
}

juce::String messageForStatus (int status, const juce::var& json)
{
    const auto reason = reasonOf (json);

    // A known word beats the status: 400 with "code_expired" gives the expired sentence, not the
    // incorrect one.
    if (isKnownReason (reason))
        return messageForReason (reason);

    switch (status)
    {
        case 429: return tooManySentence;
        case 410: return expiredSentence;
        // Without a reason these are taken as a wrong code. With a reason that isKnownReason does
        // not list, the cause may be another, so the sentence stays general.
        case 401:
        case 403: return reason.isEmpty() ? incorrectSentence : unverifiedSentence;
        case 400:
        case 422: return incorrectSentence;
        default:  return unverifiedSentence;
    }
}

} // namespace brisel::orvolite::auth
