// Login codes of the stand-in against someone who guesses: resending must not buy new guesses,
// and the lock their wrong tries set must not keep the address's owner out for long.

#include "devservice/DevService.h"
#include "devservice/api/DemoApi.h"
#include "platform/http/HttpClient.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace brisel::orvolite;
using devservice::DevService;
using platform::http::Request;

namespace
{
    struct Answer
    {
        int status = 0;
        juce::String reason;
        bool ok = false;
    };

    class LoginCodeGuard : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (service.start());
            api = devservice::installDemoApi (service, cache.getChildFile ("no-demo-data"), cache);
        }

        void TearDown() override
        {
            service.stop();
            cache.deleteRecursively();
        }

        Answer post (const juce::String& path, const juce::String& body)
        {
            const auto response = platform::http::send (Request().withUrl (service.baseUrl() + path).withMethod ("POST")
                                                            .withHeader ("Content-Type", "application/json")
                                                            .withBody (body).withConnectTimeoutMs (5000));
            const auto json = parseJsonAnswer (response.bodyText());
            return { response.status, json["reason"].toString(), (bool) json["ok"] };
        }

        Answer send (const juce::String& email)
        {
            return post ("/api/sendOrvoLoginCode", "{\"email\":\"" + email + "\"}");
        }

        Answer verify (const juce::String& email, const juce::String& code)
        {
            return post ("/api/verifyOrvoLoginCode", "{\"email\":\"" + email + "\",\"code\":\"" + code
                                                         + "\",\"accept_terms_version\":\"2024-05-01\"}");
        }

        /** A six-digit code that is not the one sent. */
        juce::String wrongCodeFor (const juce::String& email) const
        {
            const auto right = api->lastLoginCode (email);
            return right == "000000" ? "000001" : "000000";
        }

        juce::File cache = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("orvo-login-codes-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        DevService service;
        std::shared_ptr<devservice::DemoApi> api;
    };
} // namespace

// A fresh code used to forgive every wrong try, so five guesses per send became twenty-five a minute.
TEST_F (LoginCodeGuard, ResendingBuysNoNewGuesses)
{
    const juce::String victim ("owner@brisel.example");
    int compared = 0;

    for (int round = 0; round < 5; ++round)
    {
        if (! send (victim).ok)
            continue;

        for (int guess = 0; guess < 5; ++guess)
            if (verify (victim, wrongCodeFor (victim)).reason == "invalid_code")
                ++compared;
    }

    EXPECT_EQ (compared, devservice::DemoApi::maxCodeFailures);

    // Locked, the address answers with words the client shows as "wait, then send a new code".
    const auto resent = send (victim);
    EXPECT_EQ (resent.status, 429);
    EXPECT_EQ (resent.reason, "too_many_requests");
    const auto tried = verify (victim, api->lastLoginCode (victim));
    EXPECT_EQ (tried.status, 410);
    EXPECT_EQ (tried.reason, "code_locked");
}

TEST_F (LoginCodeGuard, OneClientCanSendOnlySoManyCodes)
{
    int sent = 0;
    Answer refused;

    for (int i = 0; i < 100; ++i)
    {
        const auto answer = send ("someone" + juce::String (i) + "@brisel.example");

        if (! answer.ok)
        {
            refused = answer;
            break;
        }

        ++sent;
    }

    EXPECT_GT (sent, 0);
    EXPECT_LT (sent, 100);
    EXPECT_EQ (refused.status, 429);
    EXPECT_EQ (refused.reason, "too_many_requests");
}

// A stranger's wrong tries lock the address only for the cool-down; then its owner signs in.
TEST_F (LoginCodeGuard, AStrangersLockEndsAfterTheCoolDown)
{
    std::atomic<juce::int64> now { 1'800'000'000 };
    api->setLoginCodeClock ([&now] { return now.load(); });
    const auto coolDown = devservice::LoginCodes::Limits().lockSeconds;
    const juce::String owner ("owner@brisel.example");

    ASSERT_TRUE (send (owner).ok);

    for (int guess = 0; guess < devservice::DemoApi::maxCodeFailures; ++guess)
        EXPECT_EQ (verify (owner, wrongCodeFor (owner)).reason, "invalid_code");

    // Trying on during the lock does not stretch it.
    for (int guess = 0; guess < 20; ++guess)
        EXPECT_EQ (verify (owner, wrongCodeFor (owner)).reason, "code_locked");

    now += coolDown - 1;
    EXPECT_EQ (send (owner).status, 429);
    EXPECT_EQ (verify (owner, api->lastLoginCode (owner)).reason, "code_locked");

    now += 1;
    ASSERT_TRUE (send (owner).ok);
    const auto signedIn = verify (owner, api->lastLoginCode (owner));
    EXPECT_EQ (signedIn.status, 200);
    EXPECT_TRUE (signedIn.ok);

    // The right code forgave the tries, and it is used up.
    EXPECT_EQ (verify (owner, api->lastLoginCode (owner)).reason, "invalid_email_or_code");
}

TEST_F (LoginCodeGuard, ACodeAnsweredWithConsentRequiredStaysUsable)
{
    const juce::String owner ("new@brisel.example");
    ASSERT_TRUE (send (owner).ok);
    const auto code = api->lastLoginCode (owner);

    const auto asked = post ("/api/verifyOrvoLoginCode", "{\"email\":\"" + owner + "\",\"code\":\"" + code + "\"}");
    EXPECT_EQ (asked.status, 403);
    EXPECT_EQ (asked.reason, "consent_required");
    EXPECT_TRUE (verify (owner, code).ok);
}

// A failing random source used to send "000000" to everyone.
TEST_F (LoginCodeGuard, NoCodeIsSentWithoutARandomSource)
{
    struct FailingSource
    {
        FailingSource()  { platform::setRandomSourceForTesting ([] (void*, size_t) { return false; }); }
        ~FailingSource() { platform::setRandomSourceForTesting ({}); }
    };

    const juce::String owner ("owner@brisel.example");

    {
        const FailingSource failing;
        const auto answer = send (owner);
        EXPECT_FALSE (answer.ok);
        EXPECT_EQ (answer.status, 503);
    }

    EXPECT_EQ (api->lastLoginCode (owner), "");
    EXPECT_EQ (verify (owner, "000000").reason, "invalid_email_or_code");
}
