#include "service/ApiClient.h"
#include "platform/Json.h"
#include "service/RedactQuery.h"
#include "tests/service/ServiceTestSupport.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::devservice;
using namespace brisel::orvolite::testing;

namespace
{
    using ApiClientTest = StandInFixture;
} // namespace

TEST_F (ApiClientTest, SendsExactlyTheHeaderLinesAndOneLineBodyOfEachRequestShape)
{
    // The star lets one handler take GET and POST alike, so the recorded method alone shows which
    // of them was sent.
    service.handle ("*", "/api/echo", [] (const LoggedRequest&) { return Reply::json (juce::var (new juce::DynamicObject())); });

    auto body = juce::var (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("product", "braxo");
    body.getDynamicObject()->setProperty ("ratio", 0.5);

    using Headers = std::vector<std::pair<juce::String, juce::String>>;
    // Headers are compared as an ordered list: a header in another place fails just as a missing
    // one does. sentBody is compared byte for byte, with its spaces after colons and commas.
    struct Case { const char* method; juce::var body; const char* token; const char* sentMethod; Headers headers; std::string sentBody; };
    const Case cases[] {
        { "GET", {}, "tok.en.sig", "GET", { { "Accept", "application/json" }, { "Authorization", "Bearer tok.en.sig" } }, "" },
        { "GET", {}, "", "GET", { { "Accept", "application/json" } }, "" },
        // A void body makes a GET whatever the method says.
        { "POST", {}, "", "GET", { { "Accept", "application/json" } }, "" },
        { "POST", body, "", "POST", { { "Accept", "application/json" }, { "Content-Type", "application/json" } },
          R"({"product": "braxo", "ratio": 0.5})" },
        { "POST", body, "t", "POST", { { "Accept", "application/json" }, { "Content-Type", "application/json" }, { "Authorization", "Bearer t" } },
          R"({"product": "braxo", "ratio": 0.5})" },
    };

    for (const auto& c : cases)
    {
        // Recorded requests add up over the cases; without this the second case would see two and
        // fail the size check.
        service.clearRequests();
        const auto result = callApi (service.baseUrl() + "/api/echo", c.method, c.body, c.token);
        SCOPED_TRACE (juce::String (c.method) + " token=" + c.token);

        EXPECT_TRUE (result.ok);
        const auto seen = service.requestsTo ("/api/echo");
        // Asserted rather than expected, because the lines below index seen[0].
        ASSERT_EQ (seen.size(), 1u);
        EXPECT_EQ (seen[0].method, c.sentMethod);
        EXPECT_EQ (callerHeaders (seen[0]), c.headers);
        EXPECT_EQ (seen[0].body, c.sentBody);
    }
}

TEST_F (ApiClientTest, TurnsEveryKindOfAnswerIntoItsResult)
{
    // A success needs both a good status and no refusing "ok" field: 500 with ok true fails, and
    // so does 200 with ok 0 or {}. Text that is not JSON leaves the status to decide. The reason
    // is passed on for successes too, as "fine" shows.
    struct Case { int status; std::string body; bool ok; juce::String reason; bool jsonIsObject; };
    const Case cases[] {
        { 200, R"({"ok":false,"reason":"not_today"})", false, "not_today", true },
        { 200, R"({"products":[]})", true, "", true },
        { 200, R"({"ok":true,"reason":"fine"})", true, "fine", true },
        { 201, R"([1,2])", true, "", false },
        { 404, R"({"reason":"unknown_product"})", false, "unknown_product", true },
        { 500, R"({"ok":true})", false, "", true },
        { 200, "<html>not json</html>", true, "", false },
        { 200, R"({"ok":0})", false, "", true },
        { 200, R"({"ok":{}})", false, "", true },
        { 200, R"({"ok":tru)", true, "", false },  // truncated: not JSON
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        // The same path is scripted anew for each case and the newest script has to win, or the
        // second case would still read "not_today". The handler copies c, so it does not depend on
        // the loop variable.
        service.handle ("GET", "/api/answer", [c] (const LoggedRequest&) { Reply r; r.status = c.status; r.body = c.body; return r; });

        const auto result = callApi (service.baseUrl() + "/api/answer", "GET", {}, {});
        EXPECT_EQ (result.ok, c.ok);
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.reason, c.reason);
        EXPECT_EQ (isJsonObject (result.json), c.jsonIsObject);
    }

    const auto refused = refusedAddress() + "/api/answer";
    // The table above has logged its own calls, and ElementsAre below accepts exactly two lines.
    log.clear();
    const auto result = callApi (refused, "GET", {}, {});
    EXPECT_FALSE (result.ok);
    // Status 0 tells a call that got no HTTP answer from one the service refused.
    EXPECT_EQ (result.status, 0);
    EXPECT_TRUE (result.reason.isEmpty());
    EXPECT_TRUE (result.json.isVoid());
    EXPECT_THAT (asVector (log.lines()), ::testing::ElementsAre ("[API] GET " + refused,
                                                     "[API] GET " + refused + " -> transport failure (no stream)"));
}

TEST_F (ApiClientTest, LogsTheCallRedactedWithTheFirst300CharactersOfTheAnswer)
{
    // Longer than the 300 characters that are logged, so the cut falls inside the padding.
    const std::string longText (400, 'x');
    service.handle ("GET", "/api/long", [&] (const LoggedRequest&)
    {
        Reply r;
        r.status = 403;
        r.body = R"({"reason":"nope","token":"abc","pad":")" + longText + "\"}";
        return r;
    });

    const auto url = service.baseUrl() + "/api/long?email=someone@example.com";
    callApi (url, "GET", {}, "secret-token");

    const auto lines = log.linesStartingWith ("[API]");
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "[API] GET " + service.baseUrl() + "/api/long?<redacted>");

    // The 300 characters are counted on the raw answer, before the token is masked. This prefix is
    // 38 long, which leaves 262 x's; with "abc" replaced by the longer mark the logged text comes
    // to 307.
    const std::string shownPrefix = R"({"reason":"nope","token":"abc","pad":")";
    const auto expectedBody = juce::String (R"({"reason":"nope","token":"<redacted>","pad":")")
                              + juce::String (std::string (300 - shownPrefix.size(), 'x'));
    EXPECT_EQ (lines[1], "[API] GET " + service.baseUrl() + "/api/long?<redacted> -> 403 reason=nope body: " + expectedBody);
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("secret-token"));
}

TEST_F (ApiClientTest, TheOwnedProductsAnswerIsNeverWrittenToTheLog)
{
    service.handle ("GET", "/api/getOwnedProducts", [&] (const LoggedRequest&)
    {
        return Reply::json (juce::JSON::parse (R"({"owned_products":[{"product_id":"braxo-private"}]})"));
    });

    callApi (service.baseUrl() + "/api/getOwnedProducts", "GET", {}, "t");

    const auto lines = log.linesStartingWith ("[API]");
    ASSERT_EQ (lines.size(), 2);
    // The text after "body: " opens with a parenthesis where the answer's own brace would
    // otherwise stand.
    EXPECT_TRUE (lines[1].startsWith ("[API] GET " + service.baseUrl() + "/api/getOwnedProducts -> 200 body: ("));
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("braxo-private"));
}

TEST (ApiHelpers, UnwrapDataIsHttpUrlAndRedactQuery)
{
    EXPECT_EQ (unwrapData (juce::JSON::parse (R"({"data":5})")), juce::var (5));
    // A "data" key that holds null still counts as a wrapper: the result is void, not the whole
    // object. Arrays and objects without the key come back as they are.
    EXPECT_TRUE (unwrapData (juce::JSON::parse (R"({"data":null,"x":1})")).isVoid());
    EXPECT_TRUE (unwrapData (juce::JSON::parse (R"([{"data":1}])")).isArray());
    EXPECT_EQ (unwrapData (juce::JSON::parse (R"({"x":1})"))["x"], juce::var (1));

    struct Case { const char* text; bool http; };
    // Only the start of the trimmed text matters, in either case, so a bare "http" already passes.
    for (const auto& c : { Case { "  https://a.example/x  ", true }, Case { "HTTP://A", true }, Case { "http", true },
                           Case { "#", false }, Case { "", false }, Case { "   ", false }, Case { "ftp://a.example", false } })
        EXPECT_EQ (isHttpUrl (c.text), c.http) << c.text;

    // The cut is at the first question mark; a second one belongs to the query and goes with it.
    EXPECT_EQ (redactQuery ("https://a/x?y=1?z=2"), "https://a/x?<redacted>");
    EXPECT_EQ (redactQuery ("https://a/x"), "https://a/x");
}

TEST (ApiHelpers, CompareVersions)
{
    struct Case { const char* a; const char* b; int expected; };
    // Parts compare as numbers, so 1.2.10 is above 1.2.9. Missing, empty or wordy parts count as
    // 0, text after the digits is ignored ("3-beta" is 3), and a minus sign is honoured, which
    // puts 1.-1 below 1.0.
    const Case cases[] {
        { "", "0", 0 }, { "", "1", -1 }, { "1.2.10", "1.2.9", 1 }, { "  V2.0 ", "2", 0 }, { "1.2", "1.2.0", 0 },
        { "v1.10", "1.9", 1 }, { "vv1.2", "1.2", 0 }, { "1.3-beta", "1.3", 0 }, { "1.rc1", "1.0", 0 }, { "1..2", "1.0.2", 0 },
        { "1.-1", "1.0", -1 }, { "0.9", "0.10", -1 }, { "99999999999999999999999", "1", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, as any ordering built on this needs.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (ApiHelpers, RefusesAnswersThatNestTooDeepInsteadOfRunningOutOfStack)
{
    // A parser that recurses per bracket would need a million nested calls here.
    const auto deep = juce::String::repeatedString ("[", 1000000);
    EXPECT_TRUE (parseJsonAnswer (deep).isVoid());

    // Brackets inside strings are text, not nesting.
    const auto inString = "{\"a\":\"" + juce::String::repeatedString ("[", 1000) + "\"}";
    EXPECT_TRUE (parseJsonAnswer (inString).isObject());

    // The limit is inclusive: exactly maxJsonNesting levels still parse.
    const auto allowed = juce::String::repeatedString ("[", maxJsonNesting) + juce::String::repeatedString ("]", maxJsonNesting);
    EXPECT_TRUE (parseJsonAnswer (allowed).isArray());
}

TEST_F (ApiClientTest, AnAnswerThatBreaksOffHalfWayIsNeverASuccess)
{
    // A 200 whose body stops early would otherwise read as "not JSON, so ok".
    FileOptions options;
    options.fault = FileFault::shortBody;
    options.contentType = "application/json";
    // The full text says ok true, so a success here could not be blamed on the service's own
    // answer.
    service.hostBytes ("/api/cut", R"({"products":[{"id":"braxo"},{"id":"glima"}],"ok":true})", options);

    const auto result = callApi (service.baseUrl() + "/api/cut", "GET", {}, {});
    EXPECT_FALSE (result.ok);
    // The status came in before the break and is kept, so a caller must go by ok and not by the
    // status.
    EXPECT_EQ (result.status, 200);
    EXPECT_TRUE (result.json.isVoid());
}
