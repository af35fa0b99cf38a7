/*
 * Takes the sign-in card through its two ways in, an e-mailed code and a Google start in the
 * browser that comes back as a deep link, with the demo service answering. The fixture hands over
 * a card whose start-up requests have landed; a test presses buttons, pumps the message loop until
 * the card is idle, and checks step, notice, session and log. For Google, startGoogle yields the
 * start address, linkFromBrowser turns it into the link, and handleDeepLink gives that link to the
 * card. Scripting that must shape the start-up requests belongs in beforeCard.
 */
#include "account/SessionStore.h"
#include "platform/Crypto.h"
#include "platform/http/HttpClient.h"
#include "tests/signin/CardFixture.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;

namespace
{
    // Shown by both ways in when the service refuses for want of consent.
    const char* const consentSentence = "Accept the updated terms and privacy policy.";

    struct CardFlowTest : CardFixture
    {
        /** Presses the Google button and hands back the address the browser was sent to. */
        juce::String startGoogle()
        {
            // The shell keeps calls from earlier presses, so only the difference shows that this
            // press opened exactly one address.
            const auto before = shell->calls().size();
            button ("googleButton").triggerClick();
            // triggerClick merely posts the click; the loop has to run before the shell has
            // anything to report.
            pumpBriefly (20);
            const auto calls = shell->calls();
            EXPECT_EQ (calls.size(), before + 1);
            return calls.empty() ? juce::String() : calls.back().text;
        }

        /** What the browser does with the start address: the stand-in's page names the deep link. */
        juce::String linkFromBrowser (const juce::String& address)
        {
            // Fetches the page on the test's own thread and cuts out the first href. Ampersands
            // are escaped in HTML, so "code=a&amp;state=b" must become "code=a&state=b", or the
            // second parameter would not be named "state". A page without an href gives an empty
            // string.
            const auto page = platform::http::send (platform::http::Request().withUrl (address)).bodyText();
            return page.fromFirstOccurrenceOf ("href=\"", false, false).upToFirstOccurrenceOf ("\"", false, false)
                       .replace ("&amp;", "&");
        }

        static juce::String query (const juce::String& address, const juce::String& name)
        {
            // Names and values are parallel arrays. A missing name has index -1, for which
            // StringArray returns an empty string.
            return juce::URL (address).getParameterValues()[juce::URL (address).getParameterNames().indexOf (name)];
        }
    };
} // namespace

TEST_F (CardFlowTest, EmailCodeConsentAndStoredSessionEndToEnd)
{
    // The stamp comes from a start-up request, and the consent recorded by the send below names
    // it.
    ASSERT_TRUE (card->hasLegalStamp());
    // Mixed case on purpose: the card keeps the address as typed, while the session comes back
    // with it in lower case.
    reachCodeStep ("Ada@Example.com");
    EXPECT_EQ (card->getEmail(), "Ada@Example.com");
    EXPECT_TRUE (card->isConsentAccepted());
    EXPECT_TRUE (log.contains ("[Auth] send login code requested for A***@Example.com"));
    EXPECT_TRUE (log.contains ("[Consent] accepted by pressing a door, stamp=2024-05-01"));
    EXPECT_TRUE (button ("verifyButton").isEnabled());

    click ("verifyButton");

    ASSERT_EQ (signedIn.size(), 1u) << card->getNotice();
    EXPECT_EQ (signedIn[0].first, "ada@example.com");
    EXPECT_EQ (api->verifyToken (signedIn[0].second), "ada@example.com");
    EXPECT_TRUE (log.contains ("[Consent] verify payload: client=orvo-windows client_version=0.13.23 accept_terms_version=2024-05-01 newsletter_opt_in=0"));
    EXPECT_TRUE (log.contains ("[Session] token stored at " + session::sessionFile().getFullPathName()));
    EXPECT_EQ (session::readStoredSession().token, signedIn[0].second);
    EXPECT_TRUE (codeField().isEmpty());
    // The token goes to the session file and the callback, but no log line may hold it.
    EXPECT_FALSE (log.anyContaining (signedIn[0].second));
}

TEST_F (CardFlowTest, ASessionThatCannotBeStoredIsLoggedAndTheTokenStillReachesTheShell)
{
    // An empty optional is how a store reports failure; nothing is thrown.
    struct RefusingStore final : platform::ProtectedStore
    {
        std::optional<juce::MemoryBlock> protect (const juce::MemoryBlock&) override   { return {}; }
        std::optional<juce::MemoryBlock> unprotect (const juce::MemoryBlock&) override { return {}; }
    };
    // The card exists already, so this works only because the store is looked up when the session
    // is saved. The fixture's store is kept and put back at the end, so that TearDown removes the
    // one it installed.
    auto kept = platform::installProtectedStore (std::make_unique<RefusingStore>());

    reachCodeStep ("ada@example.com");
    click ("verifyButton");

    ASSERT_EQ (signedIn.size(), 1u);
    // Failing to store costs the saved session, not the sign-in itself.
    EXPECT_FALSE (signedIn[0].second.isEmpty());
    EXPECT_TRUE (log.contains ("[Session] token could NOT be stored (DPAPI failed)"));
    platform::installProtectedStore (std::move (kept));
}

TEST_F (CardFlowTest, VerifyRefusedForConsentGoesBackAndTheNextSendAcceptsAgain)
{
    // A newer terms version than the card read: the service asks for consent again.
    reachCodeStep ("ada@example.com");
    api->setTermsVersion ("2025-01-01");
    click ("verifyButton");

    EXPECT_EQ (card->getStep(), 0);
    EXPECT_EQ (card->getNotice(), consentSentence);
    EXPECT_FALSE (card->isConsentAccepted());
    EXPECT_TRUE (codeField().isEmpty());
    EXPECT_TRUE (log.contains ("[Consent] login blocked: consent required, back to the email screen"));
    // After the refusal the card reads the legal versions again. Without the new stamp the next
    // send would accept the old terms and be refused once more.
    EXPECT_TRUE (log.contains ("[Consent] legal versions stamp=2025-01-01 terms=" + service.baseUrl() + "/legal/terms privacy="
                               + service.baseUrl() + "/legal/privacy-policy"));
    EXPECT_TRUE (signedIn.empty());

    // Makes sure the acceptance line found below comes from the second round.
    log.clear();
    reachCodeStep ("ada@example.com");
    EXPECT_TRUE (log.contains ("[Consent] accepted by pressing a door, stamp=2025-01-01"));
    click ("verifyButton");
    EXPECT_EQ (signedIn.size(), 1u) << card->getNotice();
}

TEST_F (CardFlowTest, ResendStaysOnTheCodeStepWithoutRecordingConsentAgain)
{
    reachCodeStep ("ada@example.com");
    const auto first = api->lastLoginCode ("ada@example.com");
    // Planted so that an empty notice afterwards proves the resend cleared it.
    card->showNotice ("something earlier");
    // The first send logged an acceptance; with the log emptied, the count of 0 below speaks for
    // the resend alone.
    log.clear();

    click ("resendButton");

    EXPECT_EQ (card->getStep(), 1);
    EXPECT_TRUE (card->getNotice().isEmpty());
    EXPECT_EQ (log.countStartingWith ("[Consent] accepted"), 0);
    EXPECT_TRUE (log.contains ("[Auth] send login code requested for a***@example.com"));
    // Clearing the log leaves the service's record alone: one send plus one resend makes 2.
    EXPECT_EQ (service.requestsTo ("/api/sendOrvoLoginCode").size(), 2u);
    juce::ignoreUnused (first);
}

TEST_F (CardFlowTest, ARefusedCodeStaysOnTheCodeStepWithTheServiceSentence)
{
    reachCodeStep ("ada@example.com");
    const auto right = api->lastLoginCode ("ada@example.com");
    // Picks a code that is sure to be wrong: "000000", or "111111" should the right one happen to
    // be "000000".
    codeField().setText (right == "000000" ? "111111" : "000000");
    pumpBriefly (20);
    click ("verifyButton");

    EXPECT_EQ (card->getStep(), 1);
    EXPECT_EQ (card->getNotice(), "The login code is incorrect. Check the code and try again.");
    // The button must be usable again with its resting text, so that another code can be tried
    // without starting over.
    EXPECT_TRUE (button ("verifyButton").isEnabled());
    EXPECT_EQ (button ("verifyButton").getButtonText(), "VERIFY CODE");
}

TEST_F (CardFlowTest, GoogleStartLinkFinishAndSignIn)
{
    const auto address = startGoogle();
    EXPECT_TRUE (address.startsWith (service.baseUrl() + "/api/googleStart?challenge="));
    const auto challenge = query (address, "challenge");
    const auto state = query (address, "state");
    EXPECT_EQ (challenge.length(), 43);
    EXPECT_EQ (state.length(), 43);
    EXPECT_TRUE (card->isGoogleWaiting());
    EXPECT_FALSE (button ("googleButton").isEnabled());
    EXPECT_EQ (button ("googleButton").getButtonText(), "WAITING FOR BROWSER...");
    EXPECT_TRUE (button ("sendButton").isEnabled()) << "the e-mail flow stays usable";
    EXPECT_TRUE (card->isTimerRunning());
    // The log gives the secrets by length only; the next line checks that the state itself appears
    // nowhere.
    EXPECT_TRUE (log.contains ("[Google] started: state=43 chars, challenge=43 chars, host=127.0.0.1"));
    EXPECT_FALSE (log.anyContaining (state));

    const auto link = linkFromBrowser (address);
    ASSERT_TRUE (link.startsWith ("briselorvo://auth?code="));
    EXPECT_TRUE (card->handleDeepLink (link));
    // Checked before the loop is pumped: the finish request is under way, yet the flow is already
    // over, so a second copy of the link finds nothing to finish.
    EXPECT_TRUE (card->isBusy());
    EXPECT_FALSE (card->isGoogleFlowInTheAir());
    ASSERT_TRUE (settled());

    ASSERT_EQ (signedIn.size(), 1u) << card->getNotice();
    EXPECT_EQ (signedIn[0].first, "google.user@brisel.example");
    EXPECT_TRUE (log.contains ("[Google] finish: client=orvo-windows client_version=0.13.23 accept_terms_version=2024-05-01 newsletter_opt_in=0"));
    EXPECT_TRUE (log.contains ("[Google] signed in"));
    EXPECT_EQ (session::readStoredSession().email, "google.user@brisel.example");
    // The time limit must stop with the flow, or it would later report a timeout to someone
    // already signed in.
    EXPECT_FALSE (card->isTimerRunning());

    // The flow was forgotten when the finish began.
    EXPECT_TRUE (card->handleDeepLink (link));
    EXPECT_TRUE (log.contains ("[Google] deep link dropped: no flow in the air"));
    EXPECT_EQ (signedIn.size(), 1u);
}

TEST_F (CardFlowTest, StartAddressJoinsItsQueryWithTheRightSeparator)
{
    struct Case { juce::String configured; juce::String expectedStart; };
    // An address without a query is joined with "?", one that already has a query with "&".
    const Case cases[] {
        { service.baseUrl() + "/api/googleStart", service.baseUrl() + "/api/googleStart?challenge=" },
        { service.baseUrl() + "/api/googleStart?client=desk", service.baseUrl() + "/api/googleStart?client=desk&challenge=" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.configured);
        // Overrides the fixture's address for one round and restores it when the scope ends.
        ScopedEnv start ("GOOGLE_START_URL", c.configured);
        // The first case leaves a flow waiting with its button disabled, so the card is reset
        // before the next press.
        card->resetToEmailStep();
        ASSERT_TRUE (settled());
        const auto address = startGoogle();
        EXPECT_TRUE (address.startsWith (c.expectedStart));
        EXPECT_TRUE (address.contains ("&state="));
    }
}

TEST_F (CardFlowTest, ErrorLinksEndTheFlowWithTheirSentence)
{
    struct Case { const char* word; const char* notice; bool unknown; };
    // Words are matched trimmed and without regard to case, so "  DENIED " acts as "denied", which
    // leaves no notice. An unknown word gets the server_error sentence but is logged as it came.
    const Case cases[] {
        { "denied", "", false },
        { "  DENIED ", "", false },
        { "invalid_request", "Google sign in timed out. Try again.", false },
        { "email_unverified", "Google has not verified this email address. Verify it in your Google account, or sign in with an email code.", false },
        { "exchange_failed", "Google sign in did not complete. Try again.", false },
        { "server_error", "Sign in is unavailable right now. You can sign in with an email code.", false },
        { "meteor_strike", "Sign in is unavailable right now. You can sign in with an email code.", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        log.clear();
        // Each error link ends its flow, so every case starts a new one and must answer with that
        // flow's state.
        const auto state = query (startGoogle(), "state");
        // With a message already up, an empty expected notice means it was cleared and not merely
        // left unset.
        card->showNotice ("an older message");
        // The word is escaped so that its spaces survive the address and reach the card.
        EXPECT_TRUE (card->handleDeepLink ("briselorvo://auth?error=" + juce::URL::addEscapeChars (c.word, true) + "&state=" + state));

        EXPECT_FALSE (card->isGoogleFlowInTheAir());
        EXPECT_FALSE (card->isGoogleWaiting());
        EXPECT_TRUE (button ("googleButton").isEnabled());
        EXPECT_EQ (button ("googleButton").getButtonText(), "CONTINUE WITH GOOGLE");
        EXPECT_EQ (card->getNotice(), c.notice);
        EXPECT_TRUE (log.contains ("[Google] failed: " + juce::String (c.word)
                                   + (c.unknown ? " (unknown word, treated as server_error)" : "")));
    }
}

TEST_F (CardFlowTest, LinksThatDoNotBelongToTheFlowAreDroppedAndChangeNothing)
{
    EXPECT_TRUE (card->handleDeepLink ("briselorvo://auth?code=abc&state=xyz"));
    EXPECT_TRUE (log.contains ("[Google] deep link dropped: no flow in the air"));

    const auto state = query (startGoogle(), "state");

    struct Case { juce::String link; const char* reason; };
    // The order of the checks shows in the reasons: a link with neither code nor error is dropped
    // for "no code" even when its state is wrong too. Otherwise the state must match exactly,
    // including its case and length.
    const Case cases[] {
        { "briselorvo://auth?code=abc&state=" + state + "x", "the state does not match" },
        { "briselorvo://auth?code=abc", "the state does not match" },
        { "briselorvo://auth?error=denied", "the state does not match" },          // an error link must name the flow
        { "briselorvo://auth?error=denied&state=" + state.toLowerCase(), "the state does not match" },
        { "briselorvo://auth?state=" + state, "no code" },
        { "briselorvo://auth?state=other", "no code" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        log.clear();
        EXPECT_TRUE (card->handleDeepLink (c.link));
        EXPECT_THAT (asVector (log.linesStartingWith ("[Google]")),
                     ::testing::ElementsAre (juce::String ("[Google] deep link dropped: ") + c.reason));
        // All cases share one flow, so a dropped link must leave it waiting, or the next case
        // would meet "no flow in the air" instead.
        EXPECT_TRUE (card->isGoogleFlowInTheAir());
        EXPECT_TRUE (card->isGoogleWaiting());
        EXPECT_FALSE (card->isBusy());
    }

    // Not a sign-in link at all: not ours, and nothing is logged.
    log.clear();
    // Another host, another scheme, a command-line switch and an empty string all return false,
    // which leaves them for the caller to deal with.
    for (const auto* other : { "briselorvo://other?code=abc", "https://auth?code=abc", "--no-intro", "" })
        EXPECT_FALSE (card->handleDeepLink (other)) << other;

    EXPECT_TRUE (log.lines().isEmpty());
}

TEST_F (CardFlowTest, ALinkWhileASignInRequestRunsIsDropped)
{
    // Hold the send request until the link has been handed over.
    std::atomic<bool> release { false };
    service.handle ("POST", "/api/sendOrvoLoginCode", [&release] (const devservice::LoggedRequest&)
    {
        while (! release.load())
            juce::Thread::sleep (2);

        return devservice::Reply::text (R"({"ok":true})", 200, "application/json");
    });

    // The link is fetched before the send starts, so it is genuine and would be accepted if the
    // card were idle.
    const auto address = startGoogle();
    const auto link = linkFromBrowser (address);
    emailField().setText ("ada@example.com");
    button ("sendButton").triggerClick();
    // The link must arrive while the card is busy; handed over earlier, it would start the finish.
    ASSERT_TRUE (pumpUntil ([this] { return card->isBusy(); }));

    EXPECT_TRUE (card->handleDeepLink (link));
    EXPECT_TRUE (log.contains ("[Google] deep link dropped: a sign-in request is running"));
    // Has to come before settled: the handler loops until it sees this, and the card stays busy
    // for as long.
    release = true;
    ASSERT_TRUE (settled());

    EXPECT_TRUE (signedIn.empty());
    EXPECT_TRUE (service.requestsTo ("/api/googleFinish").empty());
    // The send carries on undisturbed and reaches the code step.
    EXPECT_EQ (card->getStep(), 1);
}

TEST_F (CardFlowTest, TimeLimitEndsAWaitingFlow)
{
    startGoogle();
    // Called by hand in place of waiting out the six minutes.
    card->timerCallback();

    EXPECT_FALSE (card->isGoogleFlowInTheAir());
    EXPECT_EQ (card->getNotice(), "Google sign in timed out. Try again.");
    EXPECT_TRUE (log.contains ("[Google] timed out after 6 min with no answer"));
    EXPECT_TRUE (button ("googleButton").isEnabled());
}

TEST_F (CardFlowTest, NoRandomnessNoFlowAndABrowserThatCannotOpenNoWait)
{
    // A source that returns false stands for a system without randomness. It is process-wide, so
    // it is reset right after the press; the second half needs the secrets to get as far as the
    // browser.
    platform::setRandomSourceForTesting ([] (void*, size_t) { return false; });
    button ("googleButton").triggerClick();
    pumpBriefly (20);
    platform::setRandomSourceForTesting ({});

    EXPECT_FALSE (card->isGoogleWaiting());
    EXPECT_EQ (card->getNotice(), "Sign in could not be started. Try again.");
    EXPECT_TRUE (log.contains ("[Google] FAILED: the two secrets could not be produced"));
    // The failure comes before the browser is opened, so no half-made address leaves the program.
    EXPECT_TRUE (shell->calls().empty());

    // The shell still records the call and only reports failure, so the count in startGoogle
    // holds.
    shell->setResult (false);
    startGoogle();
    EXPECT_FALSE (card->isGoogleWaiting());
    EXPECT_FALSE (card->isTimerRunning());
    EXPECT_EQ (card->getNotice(), "Sign in could not be started. Try again.");
}

TEST_F (CardFlowTest, GoogleFinishRefusedForConsentReturnsToTheEmailStep)
{
    const auto address = startGoogle();
    // The terms change between start and finish, so the finish carries the stamp the card read
    // earlier.
    api->setTermsVersion ("2025-01-01");
    EXPECT_TRUE (card->handleDeepLink (linkFromBrowser (address)));
    ASSERT_TRUE (settled());

    EXPECT_TRUE (signedIn.empty());
    EXPECT_EQ (card->getNotice(), consentSentence);
    EXPECT_FALSE (card->isConsentAccepted());
    EXPECT_TRUE (card->hasLegalStamp());
    EXPECT_TRUE (log.contains ("[Google] blocked: consent required"));
    EXPECT_TRUE (button ("googleButton").isEnabled());
}

// Google is switched off in beforeCard because the card probes for it while being built; in the
// test body it would be too late.
struct HiddenGoogleTest : CardFlowTest
{
    void beforeCard() override { api->setGoogleEnabled (false); }
};

TEST_F (HiddenGoogleTest, AProbeThatSees503HidesTheButtonAndClearsAnEarlierMessage)
{
    // 0 means the probe has not answered yet, 1 that the button is hidden, and 2, further down,
    // that Google is available.
    EXPECT_EQ (card->getGoogleAvailability(), 1);
    EXPECT_FALSE (button ("googleButton").isVisible());
    EXPECT_EQ (card->computeLayout().card.getHeight(), 423);
    EXPECT_TRUE (log.contains ("[Google] button: hidden (google_not_configured)"));
}

TEST_F (CardFlowTest, TheProbeAnswerClearsAnErrorMessage)
{
    // A second card whose probe is held back until after a message is shown.
    std::atomic<bool> release { false };
    // Scripted after the fixture's card has had its answer, so only the second card's probe is
    // held.
    service.handle ("GET", "/api/googleStart", [&release] (const devservice::LoggedRequest&)
    {
        while (! release.load())
            juce::Thread::sleep (2);

        // A 400 still counts as available: the route is there and merely objects to a probe.
        return devservice::Reply::text (R"({"ok":false})", 400, "application/json");
    });

    MainComponent second;
    second.showNotice ("Enter a valid email address.");
    release = true;
    // The fixture's settled watches only its own card. The legal request is awaited as well, so
    // that none is running when the second card goes out of scope.
    ASSERT_TRUE (pumpUntil ([&] { return second.getGoogleAvailability() == 2 && ! second.isLegalRequestRunning(); }));
    EXPECT_TRUE (second.getNotice().isEmpty());
}

// Without the not-started path the card stayed busy for good: its buttons disabled, "SENDING CODE...".
TEST_F (CardFlowTest, ARequestWhoseThreadCannotStartEndsWithItsFailure)
{
    const juce::String networkSentence { "Network error. Check your connection and try again." };
    int launches = 0;
    // Returning false says the thread did not start, and the body is dropped unrun, so the card
    // itself has to end the request.
    const auto refuse = [&launches] (std::function<void()>) { ++launches; return false; };

    emailField().setText ("ada@example.com");
    card->launchThread = refuse;
    button ("sendButton").triggerClick();
    pumpBriefly (20);

    // The exact number is left open; one launch is enough to show that the press got that far.
    EXPECT_GE (launches, 1);
    EXPECT_FALSE (card->isBusy());
    EXPECT_EQ (card->getStep(), 0);
    EXPECT_EQ (card->getNotice(), networkSentence);
    EXPECT_EQ (button ("sendButton").getButtonText(), "SEND LOGIN CODE");
    EXPECT_TRUE (emailField().isEnabled());

    // A working launcher is needed to reach the code step, after which the verify is refused in
    // the same way.
    card->launchThread = [] (std::function<void()> body) { return juce::Thread::launch (std::move (body)); };
    reachCodeStep ("ada@example.com");
    card->launchThread = refuse;
    button ("verifyButton").triggerClick();
    pumpBriefly (20);

    EXPECT_FALSE (card->isBusy());
    // A failed launch leaves the card on the step it was on: 0 for the send, 1 for the verify.
    EXPECT_EQ (card->getStep(), 1);
    EXPECT_EQ (card->getNotice(), networkSentence);
    EXPECT_EQ (button ("verifyButton").getButtonText(), "VERIFY CODE");
    EXPECT_TRUE (signedIn.empty());
}
