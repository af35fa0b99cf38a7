/*
 * Drives the sign-in client's calls against a test service and checks what was sent, what came
 * back and what was logged. A test sets the reply for a path, makes the call, then reads the
 * recorded requests and log lines. Replies, requests and log are shared within a test, so tables
 * set a new reply for each row, and the log is cleared before exact log checks. The cases fix the
 * request format, the input checks made before sending, the choice of user sentences, the fallback
 * legal links and the rule for showing the Google button.
 */
#include "account/AuthClient.h"
#include "base/Constants.h"
#include "tests/service/ServiceTestSupport.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::devservice;
using namespace brisel::orvolite::testing;

namespace
{
    struct AuthClientTest : StandInFixture
    {
        void answer (const char* path, int status, const std::string& body)
        {
            // Status and body are captured by value because the handler runs later, when a request
            // arrives and these parameters are gone.
            service.handle ("*", path, [status, body] (const LoggedRequest&)
            {
                Reply r;
                r.status = status;
                r.body = body;
                return r;
            });
        }

        // Gives a readable marker when nothing was sent, so a comparison fails with a clear text
        // instead of calling back() on an empty list.
        std::string lastBody (const char* path) const
        {
            const auto sent = service.requestsTo (path);
            return sent.empty() ? std::string ("<none>") : sent.back().body;
        }
    };

    // The sentences a user may see for a refused sign-in. They are spelled out here, so a change
    // of wording in the client fails these tests.
    const char* const incorrect = "The login code is incorrect. Check the code and try again.";
    const char* const unverified = "The login code could not be verified. Request a new code and try again.";
    const char* const expired = "The login code has expired or is locked. Send a new code and try again.";
    const char* const tooMany = "Too many attempts. Wait a few minutes, then request a new code.";
    const char* const consent = "Accept the updated terms and privacy policy.";
    const char* const incomplete = "Sign in could not be completed. Try again.";
} // namespace

TEST_F (AuthClientTest, PostsWithExactlyTwoHeadersAndTheMemberOrderOfEachCombination)
{
    answer ("/api/verifyOrvoLoginCode", 200, R"({"ok":true,"data":{"token":"t"}})");
    answer ("/api/googleFinish", 200, R"({"ok":true,"data":{"token":"t","email":"g@x.io"}})");

    struct Case { bool consent; const char* stamp; bool newsletter; const char* tail; };
    // Consent governs both optional members. With consent, the stamp is trimmed and a blank one
    // drops accept_terms_version while the newsletter choice stays. Without consent, the version
    // is left out even if a stamp is given, and newsletter true is sent as false, as the fourth
    // row shows.
    const Case cases[] {
        { true, " 2024-05 ", true, R"("accept_terms_version": "2024-05", "newsletter_opt_in": true)" },
        { true, " 2024-05 ", false, R"("accept_terms_version": "2024-05", "newsletter_opt_in": false)" },
        { true, "  ", true, R"("newsletter_opt_in": true)" },
        { false, "2024-05", true, R"("newsletter_opt_in": false)" },
        { false, "", false, R"("newsletter_opt_in": false)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tail);
        auth::verifyLoginCode ("  Ada@Example.COM ", " 123456 ", " 0.13.23 ", c.consent, c.stamp, c.newsletter);
        // Bodies are compared as text, so member order and the space after each colon and comma
        // count too. The address, code and version lose their outer blanks, but the address keeps
        // its capitals.
        EXPECT_EQ (lastBody ("/api/verifyOrvoLoginCode"),
                   std::string (R"({"email": "Ada@Example.COM", "code": "123456", "client": "orvo-windows", "client_version": "0.13.23", )")
                       + c.tail + "}");

        auth::googleFinish (" gcode ", " verifier with blanks ", "0.13.23", c.consent, c.stamp, c.newsletter);
        // The verifier keeps its blanks, unlike the code beside it, and comes after the consent
        // members.
        EXPECT_EQ (lastBody ("/api/googleFinish"),
                   std::string (R"({"code": "gcode", "client": "orvo-windows", "client_version": "0.13.23", )") + c.tail
                       + R"(, "verifier": " verifier with blanks "})");
    }

    const auto sent = service.requestsTo ("/api/googleFinish");
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent[0].method, "POST");
    // Comparing whole vectors fixes the number and order of the headers as well as their values;
    // callerHeaders has already removed Host and Content-Length.
    const std::vector<std::pair<juce::String, juce::String>> expected { { "Content-Type", "application/json" }, { "Accept", "application/json" } };
    EXPECT_EQ (callerHeaders (sent[0]), expected);

    EXPECT_TRUE (log.lines().contains ("[Auth] POST /api/googleFinish"));
    EXPECT_TRUE (log.lines().contains ("[Auth] /api/googleFinish -> 200"));
}

TEST_F (AuthClientTest, LocalChecksSendNothing)
{
    // The rejected forms include an empty name, a domain without a dot, a domain that starts with
    // a dot, and a blank inside the name.
    for (const auto* address : { "@example.com", "ada@example", "ada@.com", "ad a@example.com", "", "ada" })
    {
        const auto result = auth::sendLoginCode (address);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.message, "Enter a valid email address.") << address;
    }

    // The last entry is six full-width digits: the length is right, yet it must be refused, so a
    // check that accepts any Unicode digit would fail here. fromUTF8 is needed to decode it.
    for (const auto* code : { "12345", "1234567", "12345a", "", "１２３４５６" })
        EXPECT_EQ (auth::verifyLoginCode ("a@b.co", juce::String::fromUTF8 (code), "0.13.23", false, {}, false).message,
                   "Enter the 6-digit login code.") << code;

    // This must come before the valid send below, which adds a request to the same record.
    EXPECT_TRUE (service.requests().empty());

    answer ("/api/sendOrvoLoginCode", 200, R"({"ok":true})");
    const auto sent = auth::sendLoginCode ("  Ada@Example.com\t");
    EXPECT_TRUE (sent.ok);
    EXPECT_EQ (sent.email, "Ada@Example.com");
    EXPECT_EQ (lastBody ("/api/sendOrvoLoginCode"), R"({"email": "Ada@Example.com"})");
}

TEST_F (AuthClientTest, SentencesThroughRealAnswers)
{
    struct Case { const char* path; int status; const char* body; bool ok; const char* message; bool consentRequired; };
    // Status and reason decide together. A 401 without a reason means an incorrect code, but with
    // an unknown reason it means unverified. A 429 wins over any reason given, as the googleFinish
    // row with invalid_code shows. consentRequired is set on a 403; the same reason on a 200
    // leaves it false, and there googleFinish falls back to its general sentence. A 200 with ok
    // true still fails when the token is absent, and googleFinish needs an email as well.
    const Case cases[] {
        { "/api/verifyOrvoLoginCode", 401, R"({"ok":false})", false, incorrect, false },
        { "/api/verifyOrvoLoginCode", 401, R"({"ok":false,"reason":"whatever"})", false, unverified, false },
        { "/api/verifyOrvoLoginCode", 403, "", false, incorrect, false },
        { "/api/verifyOrvoLoginCode", 429, R"({"ok":false})", false, tooMany, false },
        { "/api/verifyOrvoLoginCode", 410, "gone", false, expired, false },
        { "/api/verifyOrvoLoginCode", 500, R"({"reason":"code_locked"})", false, expired, false },
        { "/api/verifyOrvoLoginCode", 422, R"({"reason":"other"})", false, incorrect, false },
        { "/api/verifyOrvoLoginCode", 502, R"({"reason":"other"})", false, unverified, false },
        { "/api/verifyOrvoLoginCode", 403, R"({"ok":false,"reason":"consent_required"})", false, consent, true },
        { "/api/verifyOrvoLoginCode", 200, R"({"ok":false,"reason":"consent_required"})", false, consent, false },
        { "/api/verifyOrvoLoginCode", 200, R"({"ok":true,"data":{"email":"x@y.z"}})", false, incorrect, false },
        { "/api/verifyOrvoLoginCode", 200, R"({"ok":true,"data":"token"})", false, incorrect, false },
        { "/api/verifyOrvoLoginCode", 200, R"({"ok":true,"data":{"token":)", false, unverified, false },
        { "/api/verifyOrvoLoginCode", 200, R"([1])", false, unverified, false },
        { "/api/googleFinish", 403, R"({"reason":"consent_required"})", false, consent, true },
        { "/api/googleFinish", 429, R"({"reason":"invalid_code"})", false, tooMany, false },
        { "/api/googleFinish", 400, R"({"reason":"invalid_code"})", false, incomplete, false },
        { "/api/googleFinish", 200, R"({"ok":true,"data":{"token":"t"}})", false, incomplete, false },
        { "/api/googleFinish", 200, R"({"ok":false,"reason":"consent_required"})", false, incomplete, false },
        { "/api/googleFinish", 200, R"({"ok":true,"data":{"token":"t","email":"g@x.io"}})", true, "", false },
        { "/api/sendOrvoLoginCode", 429, R"({"ok":false,"reason":"too_many_requests"})", false, tooMany, false },
        { "/api/sendOrvoLoginCode", 200, R"({"ok":false})", false, unverified, false },
        { "/api/sendOrvoLoginCode", 200, R"({"ok":false,"reason":"invalid_email"})", false, incorrect, false },
        { "/api/sendOrvoLoginCode", 200, "not json", false, unverified, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + juce::String (c.status) + " " + c.body);
        answer (c.path, c.status, c.body);

        const auto path = juce::String (c.path);
        // The path selects the call under test. The arguments pass the local checks, so each row's
        // outcome comes from the reply.
        const auto result = path.contains ("googleFinish") ? auth::googleFinish ("c", "v", "0.13.23", true, "s", false)
                          : path.contains ("verify")        ? auth::verifyLoginCode ("a@b.co", "123456", "0.13.23", true, "s", false)
                                                            : auth::sendLoginCode ("a@b.co");
        EXPECT_EQ (result.ok, c.ok);
        EXPECT_EQ (result.message, c.message);
        EXPECT_EQ (result.consentRequired, c.consentRequired);

        if (! result.ok)
        {
            // One googleFinish row answers with a token but no email; that token must not reach
            // the caller in a failed result.
            EXPECT_TRUE (result.token.isEmpty());
        }
    }

    // This reply carries no email, so the result must return the typed address, trimmed.
    answer ("/api/verifyOrvoLoginCode", 200, R"({"ok":true,"data":{"token":"jwt"}})");
    const auto typed = auth::verifyLoginCode (" a@b.co ", "123456", "0.13.23", false, {}, false);
    EXPECT_TRUE (typed.ok);
    EXPECT_EQ (typed.email, "a@b.co");
    EXPECT_EQ (typed.token, "jwt");
}

TEST_F (AuthClientTest, NoServerGivesTheNetworkSentence)
{
    apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", refusedAddress());
    log.clear();

    EXPECT_EQ (auth::sendLoginCode ("a@b.co").message, "Network error. Check your connection and try again.");
    EXPECT_EQ (auth::verifyLoginCode ("a@b.co", "123456", "1", false, {}, false).message, "Network error. Check your connection and try again.");
    EXPECT_EQ (auth::googleFinish ("c", "v", "1", false, {}, false).message, "Network error. Check your connection and try again.");
    EXPECT_TRUE (log.lines().contains ("[Auth] /api/sendOrvoLoginCode -> transport failure (no stream)"));

    // reached false with status 0 and void JSON lets a caller tell a missing answer from an HTTP
    // error, which has a status.
    const auto reply = auth::postJson ("/api/x", juce::var (new juce::DynamicObject()));
    EXPECT_FALSE (reply.reached);
    EXPECT_EQ (reply.status, 0);
    EXPECT_TRUE (reply.json.isVoid());

    // Without an answer there is no stamp, but the built-in addresses still give the user working
    // fields to open.
    const auto legal = auth::fetchLegalVersions();
    EXPECT_FALSE (legal.hasStamp);
    EXPECT_EQ (legal.termsUrl, makerWebSiteRoot + "/legal/terms");
    EXPECT_EQ (legal.privacyUrl, makerWebSiteRoot + "/legal/privacy-policy");
    EXPECT_TRUE (log.lines().contains ("[Auth] /api/legalVersions -> transport failure (no stream)"));
}

TEST_F (AuthClientTest, LegalVersionsTakeOnlyAUsableStampAndWebLinks)
{
    const auto builtInTerms = makerWebSiteRoot + "/legal/terms";
    const auto builtInPrivacy = makerWebSiteRoot + "/legal/privacy-policy";

    struct Case { int status; const char* body; bool hasStamp; const char* stamp; juce::String terms, privacy; const char* logTail; };
    // A link is trimmed and must begin with lower-case http or https; a bad one is replaced alone,
    // so the second row keeps its privacy link. Links count only beside a usable stamp: the fourth
    // row sends a web link for the terms, but its null stamp brings back both built-in addresses.
    // The text "null", a missing ok and a status of 500 also make the stamp unusable.
    const Case cases[] {
        { 200, R"({"ok":true,"data":{"terms_privacy_version":" 2024-05 ","terms":{"url":" https://t.example/t "},"privacy":{"url":"https://p.example/p"}}})",
          true, "2024-05", "https://t.example/t", "https://p.example/p", "200 stamp=2024-05" },
        { 200, R"({"ok":true,"data":{"terms_privacy_version":"v2","terms":{"url":"ftp://t"},"privacy":{"url":"https://p.example/p"}}})",
          true, "v2", builtInTerms, "https://p.example/p", "200 stamp=v2" },
        { 200, R"({"ok":true,"data":{"terms_privacy_version":"v2","terms":"https://t","privacy":{"url":"HTTPS://p"}}})",
          true, "v2", builtInTerms, builtInPrivacy, "200 stamp=v2" },
        { 200, R"({"ok":true,"data":{"terms_privacy_version":null,"terms":{"url":"https://t"}}})", false, "", builtInTerms, builtInPrivacy, "200 (no usable stamp)" },
        { 200, R"({"ok":true,"data":{"terms_privacy_version":"","terms":{"url":"https://t"}}})", false, "", builtInTerms, builtInPrivacy, "200 (no usable stamp)" },
        { 200, R"({"ok":true,"data":{"terms_privacy_version":"null"}})", false, "", builtInTerms, builtInPrivacy, "200 (no usable stamp)" },
        { 200, R"({"data":{"terms_privacy_version":"v2"}})", false, "", builtInTerms, builtInPrivacy, "200 (no usable stamp)" },
        { 500, R"({"ok":true,"data":{"terms_privacy_version":"v2"}})", false, "", builtInTerms, builtInPrivacy, "500 (no usable stamp)" },
        { 200, R"({"ok":true,"data":{"terms_privacy_ver)", false, "", builtInTerms, builtInPrivacy, "200 (no usable stamp)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        answer ("/api/legalVersions", c.status, c.body);
        log.clear();

        const auto legal = auth::fetchLegalVersions();
        EXPECT_EQ (legal.hasStamp, c.hasStamp);
        EXPECT_EQ (legal.stamp, c.stamp);
        EXPECT_EQ (legal.termsUrl, c.terms);
        EXPECT_EQ (legal.privacyUrl, c.privacy);
        // ElementsAre demands exactly these two lines in this order, which is why the log is
        // cleared for each row.
        EXPECT_THAT (asVector (log.lines()), ::testing::ElementsAre ("[Auth] GET /api/legalVersions",
                                                                    juce::String ("[Auth] /api/legalVersions -> ") + c.logTail));
    }

    EXPECT_EQ (service.requestsTo ("/api/legalVersions").back().method, "GET");
}

TEST_F (AuthClientTest, OnlyA503HidesTheGoogleButton)
{
    // The probe takes its whole address from this variable, path included.
    ScopedEnv google ("GOOGLE_START_URL", service.baseUrl() + "/api/googleStart");
    service.handle ("GET", "/elsewhere", [] (const LoggedRequest&) { return Reply::text ("x", 503); });

    struct Case { int status; bool shown; };
    // Even 404 and 500 keep the button; 503 alone hides it.
    for (const auto& c : { Case { 503, false }, Case { 404, true }, Case { 200, true }, Case { 500, true } })
    {
        answer ("/api/googleStart", c.status, "{}");
        EXPECT_EQ (auth::probeGoogleStart(), c.shown) << c.status;
    }

    // A redirect is the answer itself: following it would reach the 503.
    service.handle ("GET", "/api/googleStart", [] (const LoggedRequest&) { return Reply::redirect ("/elsewhere", 302); });
    log.clear();
    EXPECT_TRUE (auth::probeGoogleStart());
    EXPECT_TRUE (service.requestsTo ("/elsewhere").empty());
    EXPECT_THAT (asVector (log.lines()), ::testing::ElementsAre ("[Auth] GET googleStart (probe, no parameters)", "[Auth] googleStart probe -> 302"));
    EXPECT_EQ (service.requestsTo ("/api/googleStart").back().path, "/api/googleStart"); // no query added

    // This second override lies inside the first. Destruction runs in reverse order, so it
    // restores the test service's address before the outer one restores the original setting.
    ScopedEnv nowhere ("GOOGLE_START_URL", refusedAddress() + "/api/googleStart");
    log.clear();
    // A failed connection says nothing about the server, so the button stays.
    EXPECT_TRUE (auth::probeGoogleStart());
    EXPECT_TRUE (log.lines().contains ("[Auth] googleStart probe -> transport failure (button DRAWN: only 503 is a sentence about the server)"));
}
