/*
 * Signs the user in through the browser. A start makes a fresh verifier and state, opens the
 * browser with the challenge and the state, and keeps both secrets in the card. The deep link that
 * comes back is matched against flowState; its code and the kept verifier then go to a request
 * thread, whose result returns to the card on the message thread. A non-empty flowState means an
 * answer is still awaited, while googleWaiting also covers the finish request after it.
 */
#include "signin/MainComponent.h"

#include "account/AuthClient.h"
#include "account/DeepLink.h"
#include "account/Pkce.h"
#include "account/VersionText.h"
#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "platform/Crypto.h"
#include "platform/Shell.h"

using namespace brisel::orvolite;

// The Google flow of the sign-in card: the probe, the browser start, the deep link and the finish.

namespace
{
    constexpr int flowLimitMs = 360000;          // six minutes for the browser to come back
    constexpr size_t secretBytes = 32;           // 43 base64url characters

    const juce::String idleText { "CONTINUE WITH GOOGLE" };
    const juce::String waitingText { "WAITING FOR BROWSER..." };
    const juce::String cannotStart { "Sign in could not be started. Try again." };
    const juce::String timedOut { "Google sign in timed out. Try again." };

    /** base64url of fresh random bytes; empty when the source fails. */
    juce::String randomSecret()
    {
        juce::uint8 bytes[secretBytes];
        const bool made = platform::randomBytes (bytes, sizeof (bytes));
        const auto text = made ? auth::base64UrlNoPad (bytes, sizeof (bytes)) : juce::String();
        // The raw bytes are cleared from the stack once the text exists, on the failure path too.
        platform::wipe (bytes, sizeof (bytes));
        return text;
    }

    // An empty text fails the length test, so this one check also catches a failed random source.
    // A normal secret has 43 characters and passes.
    bool isUsableSecret (const juce::String& text)
    {
        return text.length() >= 32 && text.length() <= 128
            && text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    }

    // Expects a trimmed, lower-case word. An empty result clears the notice line, and an unlisted
    // word gets the same sentence as server_error.
    juce::String noticeForError (const juce::String& word)
    {
        if (word == "denied")
            return {};

        if (word == "invalid_request")
            return timedOut;

        if (word == "email_unverified")
            return "Google has not verified this email address. Verify it in your Google account, or sign in with an email code.";

        if (word == "exchange_failed")
            return "Google sign in did not complete. Try again.";

        return "Sign in is unavailable right now. You can sign in with an email code.";
    }

    // Affects the log line only; a word given its own sentence in noticeForError belongs in this
    // list too.
    bool isKnownError (const juce::String& word)
    {
        return juce::StringArray { "denied", "invalid_request", "email_unverified", "exchange_failed", "server_error" }.contains (word);
    }
} // namespace

void MainComponent::startGoogleProbe()
{
    runRequest ([]() -> std::function<void (MainComponent&)>
    {
        const bool drawn = auth::probeGoogleStart();
        return [drawn] (MainComponent& card) { card.probeResult (drawn); };
    },
    [] (MainComponent& card) { card.probeResult (false); });
}

void MainComponent::probeResult (bool drawn)
{
    googleAvailability = drawn ? 2 : 1;
    logRedacted (juce::String ("[Google] button: ") + (drawn ? "drawn" : "hidden (google_not_configured)"));
    setStep (step);
}

void MainComponent::startGoogleSignIn()
{
    // A second start would overwrite verifier and flowState, and the answer from the first browser
    // page would no longer match.
    if (busy || googleWaiting)
        return;

    recordConsent();

    auto newVerifier = randomSecret();
    auto newState = randomSecret();
    // Only the challenge and the state go into the address; the verifier stays here until the
    // finish. A missing verifier leaves the challenge empty, which the next check refuses.
    const auto challenge = newVerifier.isNotEmpty() ? auth::pkceChallenge (newVerifier) : juce::String();

    if (! isUsableSecret (newVerifier) || ! isUsableSecret (newState) || ! isUsableSecret (challenge))
    {
        logRedacted ("[Google] FAILED: the two secrets could not be produced");
        setNotice (cannotStart);
        return;
    }

    const auto start = config::googleStartUrl();
    // A start address that already has a query is continued with "&challenge=", a plain one with
    // "?challenge=".
    const auto address = start + (start.contains ("?") ? "&" : "?")
                       + "challenge=" + juce::URL::addEscapeChars (challenge, true)
                       + "&state=" + juce::URL::addEscapeChars (newState, true);

    // Must come before the assignments below, because it clears verifier and flowState.
    resetGoogleButton();

    verifier = newVerifier;
    flowState = newState;
    googleWaiting = true;
    setNotice ({});
    updateEntryEnabled();
    googleButton.setButtonText (waitingText);

    // Logs the lengths and the host, not the secrets themselves.
    logRedacted ("[Google] started: state=" + juce::String (flowState.length()) + " chars, challenge="
                 + juce::String (challenge.length()) + " chars, host=" + juce::URL (address).getDomain());

    // Waiting six minutes for a browser that never opened would be a failure shown as progress.
    if (! platform::shell().openAddress (address))
    {
        resetGoogleButton();
        logRedacted ("[Google] FAILED: the browser could not be opened");
        setNotice (cannotStart);
        return;
    }

    startTimer (flowLimitMs);
    repaint();
}

// Ends the wait and forgets both secrets, so a later link finds no flow. It leaves busy and the
// notice alone; callers set those after it.
void MainComponent::resetGoogleButton()
{
    stopTimer();
    verifier.clear();
    flowState.clear();
    googleWaiting = false;
    googleButton.setButtonText (idleText);
    updateEntryEnabled();
    repaint();
}

void MainComponent::timerCallback()
{
    // A JUCE timer repeats until stopped, and the limit should strike once per flow.
    stopTimer();

    if (flowState.isEmpty())
        return;

    resetGoogleButton();
    logRedacted ("[Google] timed out after 6 min with no answer");
    setNotice (timedOut);
}

bool MainComponent::handleDeepLink (const juce::String& url)
{
    const auto link = auth::parseDeepLink (url);

    if (! link.isAuth)
        return false;

    const bool hasError = link.error.isNotEmpty();
    juce::String dropped;

    // This test has to come first: with no flow, flowState is empty and would equal the empty
    // state of a link that carries none.
    if (flowState.isEmpty())
        dropped = "no flow in the air";
    else if (busy)
        dropped = "a sign-in request is running";    // the running request decides; the flow waits on
    else if (link.state != flowState)                // an error link too must carry the flow's state
        dropped = (hasError || link.code.isNotEmpty()) ? "the state does not match" : "no code";
    else if (hasError)
    {
        failGoogleSignIn (link.error);
        return true;
    }
    else if (link.code.isNotEmpty())
    {
        // The copy is needed because finishGoogleSignIn takes a reference and first calls
        // resetGoogleButton, which clears the member; passing verifier directly would send an
        // empty string.
        const auto flowVerifier = verifier;
        finishGoogleSignIn (link.code, flowVerifier);
        return true;
    }
    else
        dropped = "no code";

    logRedacted ("[Google] deep link dropped: " + dropped);
    return true;
}

void MainComponent::failGoogleSignIn (const juce::String& errorWord)
{
    // The word is normalised for the lookup, so " Denied" is treated as "denied"; the log keeps it
    // as received.
    const auto word = errorWord.trim().toLowerCase();
    resetGoogleButton();
    logRedacted ("[Google] failed: " + errorWord
                 + (isKnownError (word) ? juce::String() : juce::String (" (unknown word, treated as server_error)")));
    setNotice (noticeForError (word));
}

void MainComponent::finishGoogleSignIn (const juce::String& code, const juce::String& codeVerifier)
{
    // Stops the six-minute timer before the request starts and uses up the state, so the same link
    // arriving twice is dropped the second time.
    resetGoogleButton();

    busy = true;
    googleWaiting = true;
    setNotice ({});
    updateEntryEnabled();
    updateVerifyEnabled();
    googleButton.setButtonText (waitingText);

    // These values are read on the message thread and captured by copy, so the worker touches
    // neither the card nor its checkbox.
    const bool consent = consentAccepted;
    const bool newsletter = newsletterBox.getToggleState();
    const auto acceptVersion = hasStamp ? stamp : juce::String();

    logRedacted ("[Google] finish: client=orvo-windows client_version=" + versionToThreeParts (appVersion)
                 + " accept_terms_version=" + (consent && acceptVersion.isNotEmpty() ? acceptVersion : juce::String ("<omitted>"))
                 + " newsletter_opt_in=" + (consent && newsletter ? "1" : "0"));

    runRequest ([code, codeVerifier, consent, acceptVersion, newsletter]() -> std::function<void (MainComponent&)>
    {
        const auto result = auth::googleFinish (code, codeVerifier, versionToThreeParts (appVersion),
                                                consent, acceptVersion, newsletter);
        return [result] (MainComponent& card) { card.finishResult (result); };
    },
    [] (MainComponent& card) { card.finishResult (requestNotStarted()); });
}

void MainComponent::finishResult (const auth::AuthResult& result)
{
    // Runs for success, refusal and a thread that never started, so the card is freed before the
    // outcome is looked at.
    busy = false;
    googleWaiting = false;
    googleButton.setButtonText (idleText);
    updateEntryEnabled();
    updateVerifyEnabled();

    if (result.ok)
    {
        const auto message = completeSignIn (result.email, result.token);

        if (message.isNotEmpty())
            setNotice (message);
        else
            juce::Logger::writeToLog ("[Google] signed in");

        return;
    }

    if (result.consentRequired)
    {
        logRedacted ("[Google] blocked: consent required");
        consentAccepted = false;
        legalRequested = false;
        // The step is set before the notice below, since a notice lasts only until the next step
        // change.
        setStep (0);
    }

    setNotice (result.message);
}
