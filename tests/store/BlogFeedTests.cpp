/*
 * Tests the blog feed in two layers: parsing and date text work on plain strings, while the fetch
 * tests run against a local service. The fixture starts that service and points BLOG_FEED_URL at
 * it, and each fetch test registers its reply before the request starts. Fetching happens on
 * another thread and its outcome arrives through the message loop, so the tests pump messages
 * until a change or a log line appears. To show that nothing happened, they pump a little longer
 * and then check that the counts are still zero.
 */
#include "model/BlogFeed.h"
#include "platform/http/HttpClient.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;
using Post = blog::Feed::Post;

namespace
{

// Declare it after the broadcaster it watches, so that it is destroyed first and can still remove
// itself. Change messages that are pending together may arrive as one callback, so tests wait for
// a count above zero.
struct ChangeCount : juce::ChangeListener
{
    explicit ChangeCount (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCount() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

TEST (BlogFeedParse, KeepsUsablePostsInOrder)
{
    support::LogCapture log;
    // Four of the eleven entries survive. The others lack a usable title or address, have a scheme
    // other than lower-case http or https, or are not objects. A bad entry is skipped without
    // ending the list, which is why "Last" is still found.
    const auto posts = blog::Feed::parse (R"({ "other": 1, "posts": [
        { "title": " First ", "url": " https://maker.example/a ", "coverURL": "https://c/1.jpg", "cover_url": "https://c/x.jpg",
          "publishedAt": "2025-03-07T10:00:00Z", "readingMinutes": 4 },
        { "title": "Snake", "url": "http://maker.example/b", "coverURL": "  ", "cover_url": "https://c/2.jpg",
          "published_at": "2024-12-24", "readingMinutes": null, "reading_minutes": 9 },
        { "title": "Text minutes", "url": "https://maker.example/c", "readingMinutes": "6" },
        { "title": "Upper scheme", "url": "HTTP://maker.example/d" },
        { "title": "Other scheme", "url": "ftp://maker.example/e" },
        { "title": "No address", "url": "" },
        { "title": "   ", "url": "https://maker.example/f" },
        "not an object", 7, null,
        { "title": "Last", "url": "https://maker.example/g" } ] })");

    ASSERT_EQ (posts.size(), 4u);
    // The title and the address are trimmed before they are judged, so a title of three spaces
    // counts as missing.
    EXPECT_EQ (posts[0].title, "First");
    EXPECT_EQ (posts[0].url, "https://maker.example/a");
    EXPECT_EQ (posts[0].coverURL, "https://c/1.jpg");   // camel case wins when present
    EXPECT_EQ (posts[0].readingMinutes, 4);
    EXPECT_EQ (posts[1].coverURL, "https://c/2.jpg");   // camel case empty after trimming
    EXPECT_EQ (posts[1].publishedAt, "2024-12-24");
    EXPECT_EQ (posts[1].readingMinutes, 9);              // null camel case falls back
    // Minutes given as text are converted to a number.
    EXPECT_EQ (posts[2].readingMinutes, 6);
    EXPECT_EQ (posts[3].title, "Last");
    // A post without minutes is kept and gets 0.
    EXPECT_EQ (posts[3].readingMinutes, 0);
    // Skipped entries leave no trace in the log.
    EXPECT_TRUE (log.linesStartingWith ("[Blog]").isEmpty());
}

TEST (BlogFeedParse, DocumentsWithoutPostsSayWhy)
{
    // There are two kinds of failure: text that is not a JSON object at its top level, which
    // includes a valid array, and an object whose "posts" is missing or not an array.
    const std::pair<const char*, const char*> cases[] = {
        { "", "[Blog] the feed could not be read" },
        { "<html>oops</html>", "[Blog] the feed could not be read" },
        { "[1, 2]", "[Blog] the feed could not be read" },
        { R"({ "posts": { "title": "x" } })", "[Blog] the feed carries no posts array" },
        { R"({ "posts": "none" })", "[Blog] the feed carries no posts array" },
        { R"({ "items": [] })", "[Blog] the feed carries no posts array" },
    };

    for (const auto& [body, line] : cases)
    {
        support::LogCapture log;
        EXPECT_TRUE (blog::Feed::parse (body).empty()) << body;
        // Comparing the whole log proves that exactly one line was written for each body.
        EXPECT_EQ (support::asVector (log.lines()), std::vector<juce::String> { line }) << body;
    }
}

TEST (BlogFeedPost, DateText)
{
    // The day loses its leading zero and whatever follows the date is ignored. Text that is too
    // short, a month outside 1 to 12, a day of 0 or a year of 0 gives an empty string and not a
    // partial date.
    const std::pair<const char*, const char*> cases[] = {
        { "2025-03-07T10:00:00Z", "7 MAR 2025" },
        { "2025-12-31", "31 DEC 2025" },
        { "2025-02-30", "30 FEB 2025" },   // days are only checked to be 1..31
        { "2025/01/15", "15 JAN 2025" },   // separators are not checked
        { "2025-13-01", "" },
        { "2025-00-10", "" },
        { "2025-02", "" },
        { "2025-02-00", "" },
        { "0000-02-10", "" },
        { "", "" },
    };

    for (const auto& [published, text] : cases)
    {
        Post post;
        post.publishedAt = published;
        EXPECT_EQ (post.dateText(), juce::String (text)) << published;
    }
}

struct BlogFeedFetch : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (service.start());
        // The address is known only once the service has started, so the variable is set here and
        // not in a member initialiser. A fatal failure above keeps the test body from running.
        env = std::make_unique<support::ScopedEnv> ("BLOG_FEED_URL", service.baseUrl() + "/api/orvo-feed.json");
    }

    void serve (devservice::Reply reply)
    {
        // The reply is copied into the handler, which is called long after serve() has returned.
        service.handle ("GET", "/api/orvo-feed.json", [reply] (const devservice::LoggedRequest&) { return reply; });
    }

    // Members are destroyed from the bottom up, so the environment variable is restored before the
    // service it points to stops.
    support::ScopedDataFolders folders;
    devservice::DevService service;
    std::unique_ptr<support::ScopedEnv> env;
    support::LogCapture log;
};

TEST_F (BlogFeedFetch, AGoodFeedFillsThePostsAndTellsListeners)
{
    serve (devservice::Reply::text (R"({ "posts": [ { "title": "One", "url": "https://m.example/1" },
                                                    { "title": "Two", "url": "https://m.example/2" },
                                                    { "title": "", "url": "https://m.example/3" } ] })",
                                    200, "application/json"));
    blog::Feed feed;
    ChangeCount changes (feed);
    feed.startFetch();

    ASSERT_TRUE (support::pumpUntil ([&] { return changes.count > 0; }));
    // The third post has an empty title and is dropped, so the log line counts the posts kept and
    // not those received.
    ASSERT_EQ (feed.posts.size(), 2u);
    EXPECT_EQ (feed.posts[1].title, "Two");
    EXPECT_TRUE (log.contains ("[Blog] feed -> 200, 2 post(s) kept, 2 drawn per launch"));

    const auto requests = service.requestsTo ("/api/orvo-feed.json");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].header ("Accept"), "application/json");
}

TEST_F (BlogFeedFetch, AnEmptySuccessIsReadAsZeroPosts)
{
    // A 204 has no body. The empty text fails to parse, which logs the first line, yet the fetch
    // still counts as a success: it is logged as 200 and the listeners are told.
    serve (devservice::Reply::text ("", 204));
    blog::Feed feed;
    ChangeCount changes (feed);
    feed.startFetch();

    ASSERT_TRUE (support::pumpUntil ([&] { return changes.count > 0; }));
    EXPECT_TRUE (feed.posts.empty());
    EXPECT_EQ (support::asVector (log.linesStartingWith ("[Blog]")),
               (std::vector<juce::String> { "[Blog] the feed could not be read",
                                            "[Blog] feed -> 200, 0 post(s) kept, 2 drawn per launch" }));
}

TEST_F (BlogFeedFetch, ErrorStatusesAndNoAnswerLeaveThePostsAlone)
{
    serve (devservice::Reply::text ("{ \"posts\": [] }", 503));
    blog::Feed feed;
    // The body above is a valid feed with no posts. If it were parsed despite the 503, this post
    // would be gone.
    feed.posts.push_back ({ "Kept", "https://m.example/k", {}, {}, 0 });
    ChangeCount changes (feed);
    feed.startFetch();

    ASSERT_TRUE (support::pumpUntil ([&] { return log.countStartingWith ("[Blog]") > 0; }));
    EXPECT_TRUE (log.contains ("[Blog] feed -> 503 (the shelf stays hidden)"));

    // Overrides the fixture's address until the end of the test. The same feed object picks it up,
    // so the variable is read for each fetch and not once at construction.
    support::ScopedEnv unreachable ("BLOG_FEED_URL", support::refusedAddress() + "/api/orvo-feed.json");
    feed.startFetch();
    ASSERT_TRUE (support::pumpUntil ([&] { return log.countStartingWith ("[Blog]") > 1; }));
    EXPECT_TRUE (log.contains ("[Blog] feed -> 0 (the shelf stays hidden)"));

    // Gives a wrongly sent change message time to arrive before the count is checked.
    support::pumpBriefly();
    EXPECT_EQ (changes.count, 0);
    ASSERT_EQ (feed.posts.size(), 1u);
    EXPECT_EQ (feed.posts[0].title, "Kept");
}

TEST_F (BlogFeedFetch, AResultForADestroyedFeedIsDropped)
{
    auto reply = devservice::Reply::text (R"({ "posts": [ { "title": "Late", "url": "https://m.example/l" } ] })");
    reply.delayMs = 300;
    serve (reply);

    auto feed = std::make_unique<blog::Feed>();
    // fetch() runs on a thread the feed does not own, so the destructor cannot wait for it. A
    // thread from startFetch() would be stopped and joined, and the late result could not be
    // produced.
    std::thread worker ([target = feed.get()] { target->fetch(); });

    // Once the service has logged the request, its 300 ms delay is running, so the feed is
    // destroyed while the answer is outstanding.
    ASSERT_TRUE (support::pumpUntil ([&] { return ! service.requestsTo ("/api/orvo-feed.json").empty(); }));
    feed.reset();   // the model goes while the request runs
    // The worker must have finished before the pumping starts, or its result might be posted after
    // the last check.
    worker.join();

    support::pumpBriefly (100);   // the posted result is delivered, and must do nothing
    EXPECT_EQ (log.countStartingWith ("[Blog]"), 0);
}

} // namespace

namespace
{

// Linux lists each thread of the process as a folder under /proc/self/task, with the thread's name
// in "comm". That name is cut to 15 characters, which "Blog feed" fits, and ends in a line break
// that trim() removes.
int feedThreadsOfThisProcess()
{
    int count = 0;

    for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (task.getFile().getChildFile ("comm").loadFileAsString().trim() == "Blog feed")
            ++count;

    return count;
}

TEST_F (BlogFeedFetch, AStalledFeedEndsAsNoAnswer)
{
    // Declared before the feed, so the short time-out is in force for the request and outlives the
    // feed's thread.
    platform::http::ScopedStallTimeoutDefault shorter (300);
    auto reply = devservice::Reply::text (R"({ "posts": [ { "title": "Never", "url": "https://m.example/n" } ] })");
    reply.pace = devservice::BodyPace::silentAfterHeaders;
    serve (reply);

    blog::Feed feed;
    ChangeCount changes (feed);
    feed.startFetch();

    ASSERT_TRUE (support::pumpUntil ([&] { return log.countStartingWith ("[Blog]") > 0; }));
    // The service had already sent its headers, but a body that never comes turns the whole fetch
    // into status 0, logged once.
    EXPECT_EQ (support::asVector (log.linesStartingWith ("[Blog]")),
               (std::vector<juce::String> { "[Blog] feed -> 0 (the shelf stays hidden)" }));
    support::pumpBriefly();
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (feed.posts.empty());
}

TEST_F (BlogFeedFetch, DestroyingTheFeedDuringAStalledFetchStopsAndJoinsIt)
{
    auto reply = devservice::Reply::text (R"({ "posts": [] })");
    reply.pace = devservice::BodyPace::silentAfterHeaders;   // with the full 30 s stall time-out
    serve (reply);

    // A thread left over from an earlier test would spoil the counts below.
    ASSERT_EQ (feedThreadsOfThisProcess(), 0);
    auto feed = std::make_unique<blog::Feed>();
    feed->startFetch();
    // Waits until the request has reached the service, so the destructor meets a thread that is
    // blocked in the transfer and not one that is still starting.
    ASSERT_TRUE (support::pumpUntil ([&] { return ! service.requestsTo ("/api/orvo-feed.json").empty(); }));
    EXPECT_EQ (feedThreadsOfThisProcess(), 1);

    const auto started = juce::Time::getMillisecondCounter();
    feed.reset();
    const auto tookMs = juce::Time::getMillisecondCounter() - started;

    EXPECT_LT (tookMs, 5000u);   // far below the stall time-out: the request was cancelled, not waited out

    // The framework's thread object reports its end a moment before the system thread is gone
    // (slower under the sanitizers), so the count is given a short bound to reach 0.
    EXPECT_TRUE (support::pumpUntil ([] { return feedThreadsOfThisProcess() == 0; }, 2000));

    support::pumpBriefly (100);
    // A cancelled fetch ends silently; it is not reported as a failure with status 0.
    EXPECT_EQ (log.countStartingWith ("[Blog]"), 0);
}

TEST (BlogFeedParseHostile, ADeeplyNestedDocumentIsNotRead)
{
    support::LogCapture log;
    // The brackets are never closed, so the text is invalid as well as deep. A parser that
    // recursed once per bracket without a limit could exhaust the stack here instead of returning.
    const auto body = "{\"posts\":" + juce::String::repeatedString ("[", 100000);
    EXPECT_TRUE (blog::Feed::parse (body).empty());
    EXPECT_TRUE (log.contains ("[Blog] the feed could not be read"));
}

} // namespace
