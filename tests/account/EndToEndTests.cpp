#include "account/AuthClient.h"
#include "account/DeepLink.h"
#include "account/Pkce.h"
#include "account/SessionStore.h"
#include "service/ApiClient.h"
#include "catalog/OrvoCatalog.h"
#include "catalog/VersionRow.h"
#include "devservice/api/DemoApi.h"
#include "platform/Crypto.h"
#include "platform/ProtectedStore.h"
#include "platform/http/HttpClient.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::devservice;
using namespace brisel::orvolite::testing;

namespace
{
    struct EndToEndTest : StandInFixture
    {
        void SetUp() override
        {
            StandInFixture::SetUp();
            api = installDemoApi (service, juce::File (ORVO_DEMO_FOLDER));
            // The call hands back the store it replaces; TearDown needs it to undo the change.
            previousStore = platform::installProtectedStore (
                std::make_unique<platform::UserKeyProtectedStore> (folders.root.getChildFile ("keys"), "machine-a", "1000"));
            // Held as a member so that the override lasts through the test body and not just
            // through SetUp.
            google = std::make_unique<ScopedEnv> ("GOOGLE_START_URL", service.baseUrl() + "/api/googleStart");
        }

        void TearDown() override { platform::installProtectedStore (std::move (previousStore)); }

        ApiResult ownedProducts (const juce::String& token)
        {
            // The address stays ada's whatever the token: calls with bo's or the Google user's
            // valid token succeed too, so the outcome in these tests turns on the token.
            return callApi (service.baseUrl() + "/api/getOwnedProducts?email=ada%40example.com", "GET", {}, token);
        }

        auth::AuthResult signIn (const juce::String& email)
        {
            // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile
            // in a function that returns one.
            EXPECT_TRUE (auth::sendLoginCode (email).ok);
            const auto code = api->lastLoginCode (email);
            const auto legal = auth::fetchLegalVersions();
            // Consent is given with the stamp just fetched, so an address seen for the first time
            // is accepted.
            return auth::verifyLoginCode (email, code, "0.13.23", true, legal.stamp, false);
        }

        std::shared_ptr<DemoApi> api;
        std::unique_ptr<platform::ProtectedStore> previousStore;
        std::unique_ptr<ScopedEnv> google;
    };
} // namespace

TEST_F (EndToEndTest, LoginCodeToTokenToOwnedProducts)
{
    ASSERT_TRUE (auth::sendLoginCode (" Ada@Example.com ").ok);
    // The code was requested with spaces and capitals but is filed under the trimmed, lower-case
    // address.
    const auto code = api->lastLoginCode ("ada@example.com");
    ASSERT_EQ (code.length(), 6);
    EXPECT_TRUE (api->consoleLines().contains ("login code for ada@example.com: " + code));

    // Without consent to the current terms a new account is refused.
    auto result = auth::verifyLoginCode ("ada@example.com", code, "0.13.23", false, {}, false);
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.consentRequired);

    const auto legal = auth::fetchLegalVersions();
    ASSERT_TRUE (legal.hasStamp);
    EXPECT_TRUE (legal.termsUrl.startsWith (service.baseUrl()));

    // The same code works here, so the refusal for missing consent did not use it up.
    result = auth::verifyLoginCode ("ada@example.com", code, "0.13.23", true, legal.stamp, true);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.email, "ada@example.com");

    const auto now = juce::Time::currentTimeMillis() / 1000;
    // The exp claim counts seconds, hence the division of the milliseconds above by 1000.
    const auto exp = session::jwtExpiry (result.token);
    EXPECT_GT (exp, now);

    ASSERT_TRUE (session::writeStoredSession (result.email, result.token));
    EXPECT_EQ (session::readStoredSession().expiresAt, exp);

    const auto owned = ownedProducts (session::readStoredSession().token);
    ASSERT_TRUE (owned.ok);
    const auto* list = unwrapData (owned.json)["owned_products"].getArray();
    // ASSERT stops the test here, since the lines below dereference the pointer.
    ASSERT_NE (list, nullptr);
    EXPECT_FALSE (list->isEmpty());
    EXPECT_EQ ((*list)[0]["product_id"].toString(), "braxo");

    // A tampered payload (a later expiry) breaks the signature.
    auto tampered = result.token;
    // Gives header, payload and signature as parts 0, 1 and 2. Only the payload is replaced below,
    // so the old signature no longer matches it.
    const auto parts = juce::StringArray::fromTokens (tampered, ".", {});
    const juce::String payload = "{\"sub\":\"ada@example.com\",\"email\":\"ada@example.com\",\"exp\":" + juce::String (exp + 999999) + "}";
    tampered = parts[0] + "." + auth::base64UrlNoPad (payload.toRawUTF8(), payload.getNumBytesAsUTF8()) + "." + parts[2];

    // Four ways to fail: a changed payload, no token, text that is no token, and a genuine token
    // with one character too many. The server gives the same status and reason for them all.
    for (const auto& bad : { tampered, juce::String(), juce::String ("nonsense"), result.token + "x" })
    {
        const auto refused = ownedProducts (bad);
        EXPECT_EQ (refused.status, 401) << bad;
        EXPECT_EQ (refused.reason, "unauthorized");
    }

    // A used code does not sign in twice.
    EXPECT_FALSE (auth::verifyLoginCode ("ada@example.com", code, "0.13.23", true, legal.stamp, false).ok);
}

TEST_F (EndToEndTest, TokensExpireAndCodesLock)
{
    // A negative lifetime makes the token expired from the moment it is issued. Sign-in itself
    // still succeeds; only the use of the token is refused.
    api->setTokenLifetimeSeconds (-1);
    const auto stale = signIn ("bo@example.com");
    ASSERT_TRUE (stale.ok);
    EXPECT_EQ (ownedProducts (stale.token).status, 401);

    api->setTokenLifetimeSeconds (3600);
    const auto fresh = signIn ("bo@example.com");
    EXPECT_TRUE (ownedProducts (fresh.token).ok);
    // The token was accepted one line earlier, so the 401 that follows comes from this call alone.
    api->expireIssuedTokens();
    EXPECT_EQ (ownedProducts (fresh.token).status, 401);

    ASSERT_TRUE (auth::sendLoginCode ("cy@example.com").ok);
    const auto code = api->lastLoginCode ("cy@example.com");
    // The guess has to differ from the real code: if that happens to be 000000, 111111 is tried
    // instead.
    const auto wrong = code == "000000" ? juce::String ("111111") : juce::String ("000000");

    // Even the failure that reaches the limit is reported as an incorrect code. The lock shows on
    // the next attempt, which is refused although its code is right.
    for (int i = 0; i < DemoApi::maxCodeFailures; ++i)
        EXPECT_EQ (auth::verifyLoginCode ("cy@example.com", wrong, "0.13.23", true, "x", false).message,
                   "The login code is incorrect. Check the code and try again.");

    EXPECT_EQ (auth::verifyLoginCode ("cy@example.com", code, "0.13.23", true, "x", false).message,
               "The login code has expired or is locked. Send a new code and try again.");

    // Comes last because it applies to codes issued from here on; with 0 seconds a code has
    // expired by the time it is tried.
    api->setCodeLifetimeSeconds (0);
    ASSERT_TRUE (auth::sendLoginCode ("dee@example.com").ok);
    EXPECT_EQ (auth::verifyLoginCode ("dee@example.com", api->lastLoginCode ("dee@example.com"), "0.13.23", true, "x", false).message,
               "The login code has expired or is locked. Send a new code and try again.");
}

TEST_F (EndToEndTest, GoogleSignInChecksTheVerifierAgainstTheChallenge)
{
    EXPECT_TRUE (auth::probeGoogleStart());
    api->setGoogleEnabled (false);
    EXPECT_FALSE (auth::probeGoogleStart());
    // The rest of the test needs the start page again.
    api->setGoogleEnabled (true);

    juce::uint8 raw[32];
    ASSERT_TRUE (platform::randomBytes (raw, sizeof (raw)));
    // 32 bytes are 256 bits, which at 6 bits a character give a verifier of 43 characters.
    const auto verifier = auth::base64UrlNoPad (raw, sizeof (raw));
    const auto challenge = auth::pkceChallenge (verifier);

    // The browser's part: the start page must end by opening the program's own link.
    auto openStartPage = [&] (const juce::String& state)
    {
        // The challenge goes into the query unescaped, which works because base64url uses only
        // letters, digits, "-" and "_".
        const auto page = platform::http::send (platform::http::Request().withUrl (
            service.baseUrl() + "/api/googleStart?challenge=" + challenge + "&state=" + state)).bodyText();
        // The link sits in an HTML attribute, where "&" is written "&amp;". Left as it is, the
        // second parameter would be named "amp;state" and the state would come back empty.
        const auto link = page.fromFirstOccurrenceOf ("href=\"", false, false).upToFirstOccurrenceOf ("\"", false, false)
                              .replace ("&amp;", "&");
        EXPECT_TRUE (page.contains ("window.location.href"));
        return auth::parseDeepLink (link);
    };

    auto link = openStartPage ("st8");
    ASSERT_TRUE (link.isAuth);
    EXPECT_EQ (link.state, "st8");
    ASSERT_TRUE (link.code.isNotEmpty());

    // A wrong verifier fails, and the code is spent with it.
    auto result = auth::googleFinish (link.code, verifier + "x", "0.13.23", true, auth::fetchLegalVersions().stamp, false);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "Sign in could not be completed. Try again.");
    EXPECT_FALSE (auth::googleFinish (link.code, verifier, "0.13.23", true, auth::fetchLegalVersions().stamp, false).ok);

    // The earlier code is spent, so a new one is needed. The verifier is right this time, which
    // leaves the missing consent as the reason for refusal.
    link = openStartPage ("again");
    result = auth::googleFinish (link.code, verifier, "0.13.23", false, {}, false);
    EXPECT_TRUE (result.consentRequired);

    // Another new code, so this step does not depend on whether the refusal above spent the last
    // one.
    link = openStartPage ("third");
    result = auth::googleFinish (link.code, verifier, "0.13.23", true, auth::fetchLegalVersions().stamp, false);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.email, "google.user@brisel.example");
    EXPECT_TRUE (ownedProducts (result.token).ok);
}

TEST_F (EndToEndTest, DemoCatalogueAndVersionRowsReadCleanly)
{
    juce::Array<CatalogProduct> products;
    ASSERT_TRUE (OrvoCatalog::fetchProductsManifest (products).ok);

    juce::StringArray ids;
    for (const auto& p : products)
        ids.add (p.id);

    // Checks presence only: further products and a different order are fine.
    for (const auto* id : { "braxo", "glima", "skarde", "ostrel", "zurmo", "bridge", "vantor", "toven-free", "sorvik", "talmo" })
        EXPECT_TRUE (ids.contains (id)) << id;

    for (const auto& p : products)
        if (p.imageURL.isNotEmpty())
        {
            const auto picture = platform::http::send (platform::http::Request().withUrl (p.imageURL));
            EXPECT_EQ (picture.status, 200) << p.imageURL;
            EXPECT_TRUE (p.imageURL.startsWith (service.baseUrl()));
        }

    for (const auto* id : { "orvo", "talmo", "braxo", "glima", "skarde" })
    {
        VersionRow row;
        EXPECT_TRUE (fetchVersionRow (id, row).ok) << id;
        EXPECT_TRUE (row.answered) << id;
        EXPECT_TRUE (row.latestVersion.isNotEmpty()) << id;
        EXPECT_TRUE (row.windowsDownloadURL.startsWith (service.baseUrl() + "/files/")) << id;
    }

    // An id without a row is told apart by status 404, and the row stays marked as unanswered.
    VersionRow unknown;
    EXPECT_EQ (fetchVersionRow ("nothing-here", unknown).status, 404);
    EXPECT_FALSE (unknown.answered);
}
