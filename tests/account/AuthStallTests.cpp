#include "account/AuthClient.h"
#include "platform/http/HttpClient.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::devservice;
using namespace brisel::orvolite::testing;

namespace
{
    const char* const networkSentence = "Network error. Check your connection and try again.";
} // namespace

// A server that takes the sign-in request and then stops talking ends the request within its
// stall time-out, and the user reads the network sentence, not one about the code.
TEST_F (StandInFixture, StalledSignInRequestsEndWithTheNetworkSentence)
{
    // Stays far below the 20000 of the silent case, so the client gives up before that answer
    // could arrive.
    platform::http::ScopedStallTimeoutDefault shorter (300);

    struct Case { const char* what; Reply reply; };
    Reply silent = Reply::text ("{\"ok\":true}", 200, "application/json");
    silent.delayMs = 20000;
    Reply headersOnly = Reply::text ("{\"ok\":true,\"data\":{\"token\":\"t\",\"email\":\"a@b.co\"}}", 200, "application/json");
    // The body would be a successful sign-in, so the failure expected below shows that status 200
    // and headers alone do not count as an answer.
    headersOnly.pace = BodyPace::silentAfterHeaders;

    const Case cases[] { { "no answer at all", silent }, { "headers, then nothing", headersOnly } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reply = c.reply;
        service.handle ("POST", "/api/sendOrvoLoginCode", [reply] (const LoggedRequest&) { return reply; });
        service.handle ("POST", "/api/verifyOrvoLoginCode", [reply] (const LoggedRequest&) { return reply; });
        // Without this, the line logged in the first case would satisfy the log check of the
        // second.
        log.clear();

        EXPECT_EQ (auth::sendLoginCode ("a@b.co").message, networkSentence);
        const auto verified = auth::verifyLoginCode ("a@b.co", "123456", "1", false, {}, false);
        EXPECT_FALSE (verified.ok);
        EXPECT_EQ (verified.message, networkSentence);
        EXPECT_TRUE (log.lines().contains ("[Auth] /api/sendOrvoLoginCode -> transport failure (no stream)"));
    }
}
