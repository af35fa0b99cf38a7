/*
 * Runs requestDownloadAddress over real HTTP against a DevService started by the fixture, whose
 * base URL is put into API_BASE_URL before any request is made. Each test registers a canned reply
 * for /api/downloadPack, makes the call, and checks the returned status and the address left in
 * the out parameter. Failures are also checked by the log line they leave.
 */
#include "install/DownloadAddress.h"
#include "platform/http/HttpClient.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;
using devservice::LoggedRequest;
using devservice::Reply;

namespace
{

struct DownloadAddressFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (service.start());
        base = std::make_unique<support::ScopedEnv> ("API_BASE_URL", service.baseUrl());
    }

    void serve (const Reply& reply)
    {
        // The handler keeps its own copy of the reply, because it runs after serve() has returned.
        service.handle ("GET", "/api/downloadPack", [reply] (const LoggedRequest&) { return reply; });
    }

    devservice::DevService service;
    std::unique_ptr<support::ScopedEnv> base;
    support::LogCapture log;
};

TEST_F (DownloadAddressFixture, ARelativeLocationIsTakenRelativeToTheAddressAsked)
{
    struct Case { const char* location; juce::String expected; bool ok; };
    const juce::String origin = service.baseUrl();
    // A leading slash replaces the whole path of the request, while "files/b.zip" replaces only
    // its last segment, so /api/downloadPack becomes /api/files/b.zip.
    const Case cases[] {
        { "/storage/a.zip?sig=1", origin + "/storage/a.zip?sig=1", true },
        { "files/b.zip", origin + "/api/files/b.zip", true },
        { "https://cdn.m.example/c.zip", "https://cdn.m.example/c.zip", true },
        { "file:///etc/passwd", {}, false },
        { "ftp://cdn.m.example/d.zip", {}, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.location);
        serve (Reply::redirect (c.location));
        juce::String address;

        const auto result = requestDownloadAddress ("/api/downloadPack?product=a", 0, "t", address);
        EXPECT_EQ (c.ok, result.ok);
        // A refused scheme still reports 302, so callers must look at ok and not at the status.
        EXPECT_EQ (302, result.status);
        EXPECT_EQ (c.expected, address);
    }
}

TEST_F (DownloadAddressFixture, AStalledServerEndsTheRequestAsUnreachable)
{
    platform::http::ScopedStallTimeoutDefault shorter (300);

    for (auto pace : { devservice::BodyPace::silentAfterHeaders, devservice::BodyPace::drip })
    {
        SCOPED_TRACE ((int) pace);
        log.clear();
        auto reply = Reply::redirect ("/storage/a.zip");
        reply.body = std::string (4096, ' ');
        reply.pace = pace;
        // The gap between drips is longer than the stall limit set above, so a trickle counts as a
        // stall too.
        reply.dripEveryMs = 1000;
        serve (reply);

        juce::String address;
        const auto result = requestDownloadAddress ("/api/downloadPack?product=a", 0, "t", address);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (0, result.status);
        EXPECT_TRUE (address.isEmpty());
        EXPECT_EQ (1, log.count ("[API] downloadPack -> transport failure (no stream)"));
    }

    // Nothing at all after the request: no status line.
    auto silent = Reply::text ("late", 200);
    silent.delayMs = 20000;
    serve (silent);
    juce::String address;
    EXPECT_EQ (0, requestDownloadAddress ("/api/downloadPack?product=a", 0, "t", address).status);
}

TEST_F (DownloadAddressFixture, ADeeplyNestedRefusalIsReadAsNoJson)
{
    // Over five million open brackets would exhaust the stack of a parser that recurses without a
    // limit.
    serve (Reply::text (juce::String::repeatedString ("[", 5 * 1024 * 1024), 403, "application/json"));
    juce::String address;

    const auto result = requestDownloadAddress ("/api/downloadPack?product=a", 0, "t", address);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (403, result.status);
    EXPECT_TRUE (result.json.isVoid());
    EXPECT_TRUE (result.reason.isEmpty());
    EXPECT_EQ (1, log.count ("[API] downloadPack intent=download -> 403"));
}

} // namespace
