/*
 * Drives platform::http::send against real sockets and checks what goes out, what comes back and
 * how each failure is reported. A fixture test registers handlers or hosted bytes on its
 * DevService, builds a Request, sends it, then compares the Response with the expected one and,
 * where the sent form matters, with the requests the service logged. Error kind and status are
 * checked apart, because a transfer that fails after the headers still carries its status. When a
 * RecordingSink is passed, the body goes to it and not into the Response. The defaults and address
 * tests need no server, and a few failure cases open their own loopback sockets.
 */
#include "devservice/DevService.h"
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace brisel::orvolite;
using platform::http::ErrorKind;
using platform::http::Request;
using platform::http::Response;
using devservice::DevService;
using devservice::FileFault;
using devservice::FileOptions;
using devservice::Reply;

namespace
{
    // Keeps the logged order and any repeats, so comparing the result with a list checks order and
    // completeness at once.
    std::vector<juce::String> headerNames (const devservice::LoggedRequest& logged)
    {
        std::vector<juce::String> names;

        for (auto& header : logged.headers)
            names.push_back (header.first);

        return names;
    }

    // Fills byte i with (7i + i/251) mod 256. The i/251 term keeps the sequence from repeating
    // every 256 bytes: index 0 gives 0, but index 256 gives 1792 + 1 = 1793, which is 1 after the
    // mask. A block that is lost, doubled or shifted therefore shows up in a comparison.
    std::string patternBytes (size_t size)
    {
        std::string bytes (size, '\0');

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char) ((i * 7 + i / 251) & 0xff);

        return bytes;
    }

    // Takes the length from the block and not from a terminator, because pattern bodies contain
    // zero bytes, the first one at index 0.
    std::string bodyOf (const Response& response)
    {
        return std::string (static_cast<const char*> (response.body.getData()), response.body.getSize());
    }

    /** Records what the client hands to a sink. */
    struct RecordingSink : platform::http::BodySink
    {
        bool begin (const Response& head) override
        {
            ++begins;
            beginStatus = head.status;
            // Holds only if no write came before this call, which is how a test proves that the
            // head reaches the sink ahead of the body.
            beganBeforeBytes = received.empty();
            return acceptBegin;
        }

        bool write (const void* data, size_t numBytes) override
        {
            // The data is stored before the verdict is returned, so a block refused through
            // acceptWrites still ends up in received.
            received.append (static_cast<const char*> (data), numBytes);

            // Calling an empty std::function throws, so the hook is optional and tested first.
            if (onWrite)
                onWrite();

            return acceptWrites;
        }

        int begins = 0;
        int beginStatus = 0;
        bool beganBeforeBytes = false;
        bool acceptBegin = true;
        bool acceptWrites = true;
        // Runs inside write, on whichever thread delivers the body, so anything it shares with
        // another thread must be synchronised.
        std::function<void()> onWrite;
        std::string received;
    };

    // Googletest builds a new fixture for each test, so handlers, hosted bytes and the request log
    // do not carry over from one test to the next. A failed start in SetUp is fatal and keeps the
    // test body from running.
    class HttpClient : public ::testing::Test
    {
    protected:
        void SetUp() override    { ASSERT_TRUE (service.start()); }

        juce::String url (const juce::String& path) const { return service.baseUrl() + path; }
        Request get (const juce::String& path) const      { return Request().withUrl (url (path)).withConnectTimeoutMs (5000); }

        DevService service;
    };
} // namespace

TEST_F (HttpClient, SendsOnlyTheGivenHeadersAndBody)
{
    // One handler serves all the methods in the table below, from GET to HEAD.
    service.handle ("*", "/echo", [] (const devservice::LoggedRequest&) { return Reply::text ("ok"); });

    const std::string twoMegabytes (2 * 1024 * 1024, 'x'); // big enough that curl would ask for 100-continue

    struct Case
    {
        const char* method;
        std::vector<std::pair<juce::String, juce::String>> headers;
        std::string body;
        // Names in the exact order they must arrive, including those the client adds by itself,
        // such as Host.
        std::vector<juce::String> expectedNames;
    };

    // Three rules show in this table: the caller's headers follow Host in the order given, an
    // empty value is still sent, and Content-Length appears for POST, PUT and DELETE even when the
    // body is empty, but not for GET or HEAD. An Expect header set by the caller is dropped while
    // its neighbour X-After stays.
    const std::vector<Case> cases {
        { "GET", { { "X-Trace", "abc" }, { "Authorization", "Bearer t0k" }, { "X-Empty", "" } }, "",
          { "Host", "X-Trace", "Authorization", "X-Empty" } },
        { "POST", { { "Content-Type", "application/json" } }, R"({"email":"a@b.c"})",
          { "Host", "Content-Type", "Content-Length" } },
        { "POST", {}, "", { "Host", "Content-Length" } },
        { "PUT", { { "X-Order", "1" } }, twoMegabytes, { "Host", "X-Order", "Content-Length" } },
        { "POST", { { "Expect", "100-continue" }, { "X-After", "1" } }, twoMegabytes, { "Host", "X-After", "Content-Length" } },
        { "DELETE", {}, "", { "Host", "Content-Length" } },
        { "HEAD", { { "Accept", "application/json" } }, "", { "Host", "Accept" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.method + juce::String (" ") + juce::String (c.body.size()));
        // The log grows across cases, so without this the second case would find two requests to
        // /echo and fail the count of one.
        service.clearRequests();

        auto request = get ("/echo?q=1").withMethod (c.method).withBody (juce::MemoryBlock (c.body.data(), c.body.size()));

        // The with... calls return a new Request, so the result has to be assigned back or the
        // header is lost.
        for (auto& [name, value] : c.headers)
            request = request.withHeader (name, value);

        auto response = platform::http::send (request);
        ASSERT_TRUE (response.complete()) << response.errorText;
        EXPECT_EQ (200, response.status);

        // Looked up by the bare path, although the logged path keeps its query.
        auto logged = service.requestsTo ("/echo");
        ASSERT_EQ (1u, logged.size());
        EXPECT_EQ (juce::String (c.method), logged[0].method);
        EXPECT_EQ (juce::String ("/echo?q=1"), logged[0].path);
        // The whole lists are compared, so a header nobody asked for, such as the Accept line
        // libcurl adds by default, fails the test just as a missing or reordered one does.
        EXPECT_EQ (c.expectedNames, headerNames (logged[0]));
        EXPECT_EQ (c.body, logged[0].body);

        // Expect is left out because it must not have been sent, so there is no logged value to
        // compare.
        for (auto& [name, value] : c.headers)
        {
            if (! name.equalsIgnoreCase ("Expect"))
            {
                EXPECT_EQ (value, logged[0].header (name));
            }
        }

        // An empty body must be announced as "0" for these methods, not left without a length.
        if (juce::String (c.method) != "GET" && juce::String (c.method) != "HEAD")
        {
            EXPECT_EQ (juce::String (c.body.size()), logged[0].header ("Content-Length"));
        }
    }
}

TEST_F (HttpClient, HeaderLinesCannotBeSmuggledIntoTheRequest)
{
    service.handle ("GET", "/echo", [] (const devservice::LoggedRequest&) { return Reply::text ("ok"); });

    auto response = platform::http::send (get ("/echo").withHeader ("X-Name", "value\r\nX-Injected: 1"));
    ASSERT_TRUE (response.complete());

    auto logged = service.requestsTo ("/echo");
    ASSERT_EQ (1u, logged.size());
    EXPECT_EQ (juce::String (""), logged[0].header ("X-Injected"));
    // Only the CR and LF are removed. The rest stays joined in one value, so "value", CR, LF,
    // "X-Injected: 1" arrives as "valueX-Injected: 1" under X-Name.
    EXPECT_EQ (juce::String ("valueX-Injected: 1"), logged[0].header ("X-Name"));
}

TEST_F (HttpClient, StatusesArriveWithTheirBodiesAndReasons)
{
    struct Case { int status; const char* reason; const char* body; };

    const Case cases[] {
        { 200, "OK", R"({"ok":true})" },
        { 204, "No Content", "" },
        { 401, "Unauthorized", R"({"ok":false,"reason":"unauthorized"})" },
        { 404, "Not Found", "missing" },
        { 500, "Internal Server Error", "boom" },
        { 503, "Service Unavailable", "later" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // Each round registers the same path again and relies on the newest handler answering. The
        // case is captured by value, so the handler does not depend on the loop variable.
        service.handle ("GET", "/status", [c] (const devservice::LoggedRequest&)
        {
            auto reply = Reply::text (c.body, c.status, "application/json");
            // The padding must be gone when the value is read back as "Value", and the lookups
            // below use other letter cases on purpose, as header names are case-insensitive.
            reply.headers.emplace_back ("X-Mixed-Case", "  Value ");
            return reply;
        });

        auto response = platform::http::send (get ("/status"));
        ASSERT_TRUE (response.complete()) << response.errorText;
        EXPECT_EQ (c.status, response.status);
        EXPECT_EQ (juce::String (c.reason), response.reasonPhrase);
        EXPECT_EQ (std::string (c.body), bodyOf (response));
        EXPECT_EQ ((juce::int64) std::strlen (c.body), response.bodyBytes);
        EXPECT_EQ (juce::String ("Value"), response.headers.get ("x-MIXED-case"));
        EXPECT_TRUE (response.headers.contains ("X-MIXED-CASE"));
        EXPECT_FALSE (response.headers.contains ("X-Absent"));
        // An absent header reads as an empty string, so only contains can tell it from a header
        // sent with an empty value.
        EXPECT_EQ (juce::String (""), response.headers.get ("X-Absent"));

        // A 204 answer has no content, so its Content-Type is not checked.
        if (c.status != 204)
        {
            EXPECT_EQ (juce::String ("application/json"), response.headers.get ("CONTENT-TYPE"));
        }
    }
}

TEST_F (HttpClient, RedirectsAreFollowedUpToTheLimit)
{
    service.handle ("GET", "/old", [] (const devservice::LoggedRequest&)
    {
        auto reply = Reply::redirect ("/new?x=1");
        reply.headers.emplace_back ("X-Hop", "old");
        return reply;
    });
    service.handle ("GET", "/new", [] (const devservice::LoggedRequest&)
    {
        auto reply = Reply::text ("arrived");
        reply.headers.emplace_back ("X-Final", "yes");
        return reply;
    });

    {
        auto followed = platform::http::send (get ("/old"));
        ASSERT_TRUE (followed.complete()) << followed.errorText;
        EXPECT_EQ (200, followed.status);
        EXPECT_EQ (juce::String ("arrived"), followed.bodyText());
        // effectiveUrl is the address that gave the final answer, query included, not the one
        // first asked for.
        EXPECT_EQ (url ("/new?x=1"), followed.effectiveUrl);
        EXPECT_EQ (juce::String ("yes"), followed.headers.get ("X-Final"));
        EXPECT_FALSE (followed.headers.contains ("Location")); // only the final answer's headers
        EXPECT_FALSE (followed.headers.contains ("X-Hop"));
    }

    {
        // The block above already fetched /new, so the check that /new was not requested only
        // works on a fresh log.
        service.clearRequests();
        // A limit of 0 turns following off: the 302 itself is the answer, complete, with its
        // Location readable by the caller.
        auto notFollowed = platform::http::send (get ("/old").withMaxRedirects (0));
        ASSERT_TRUE (notFollowed.complete());
        EXPECT_EQ (302, notFollowed.status);
        EXPECT_EQ (juce::String ("/new?x=1"), notFollowed.headers.get ("Location"));
        EXPECT_EQ (url ("/old"), notFollowed.effectiveUrl);
        EXPECT_TRUE (service.requestsTo ("/new").empty());
    }

    // A chain longer than the limit ends with the last 3xx as the answer, never as a 2xx.
    for (int hop = 1; hop <= 4; ++hop)
        service.handle ("GET", "/hop" + juce::String (hop), [hop] (const devservice::LoggedRequest&)
        {
            // Each hop points to the next, /hop1 to /hop2 and so on, which makes the chain longer
            // than the limit used below.
            return Reply::redirect ("/hop" + juce::String (hop + 1), 307);
        });

    service.clearRequests();
    RecordingSink sink;
    // With a limit of 2 the client goes from /hop1 to /hop2 to /hop3 and stops there. That makes
    // three requests, and the 307 from /hop3, pointing to /hop4, is the answer.
    auto tooLong = platform::http::send (get ("/hop1").withMaxRedirects (2), &sink);
    EXPECT_EQ (ErrorKind::none, tooLong.error) << tooLong.errorText;
    EXPECT_EQ (307, tooLong.status);
    EXPECT_EQ (juce::String ("/hop4"), tooLong.headers.get ("Location"));
    EXPECT_EQ (url ("/hop3"), tooLong.effectiveUrl);
    // The sink is opened for the final answer only; the two redirects that were followed must not
    // reach it, or a file sink would start on the wrong head.
    EXPECT_EQ (1, sink.begins);
    EXPECT_EQ (307, sink.beginStatus);
    EXPECT_EQ (3u, service.requests().size());
    EXPECT_TRUE (service.requestsTo ("/hop4").empty());
}

TEST_F (HttpClient, RangeRequestIsAnsweredWithPartialContent)
{
    service.hostBytes ("/file.bin", patternBytes (100));

    // The open range from 40 of a 100-byte file covers bytes 40 to 99, so 60 bytes come back and
    // the total of 100 shows only in Content-Range.
    auto partial = platform::http::send (get ("/file.bin").withHeader ("Range", "bytes=40-"));
    ASSERT_TRUE (partial.complete());
    EXPECT_EQ (206, partial.status);
    EXPECT_EQ (juce::String ("bytes 40-99/100"), partial.headers.get ("Content-Range"));
    EXPECT_EQ (patternBytes (100).substr (40), bodyOf (partial));
}

TEST_F (HttpClient, SinkReceivesTheBodyWithProgress)
{
    // 3,145,745 bytes: large enough to come in many pieces, with 17 bytes over so that the last
    // piece is not a round size.
    const auto bytes = patternBytes (3 * 1024 * 1024 + 17);
    service.hostBytes ("/big.bin", bytes);

    RecordingSink sink;
    std::vector<std::pair<juce::int64, juce::int64>> reports;
    // Returning true lets the transfer go on; returning false cancels it, as
    // CancelStopsASlowBodyMidway shows.
    auto response = platform::http::send (get ("/big.bin"), &sink,
                                          [&] (juce::int64 received, juce::int64 total) { reports.emplace_back (received, total); return true; });

    ASSERT_TRUE (response.complete()) << response.errorText;
    EXPECT_EQ (1, sink.begins);
    EXPECT_TRUE (sink.beganBeforeBytes);
    EXPECT_EQ (200, sink.beginStatus);
    // Compared as a bool, because EXPECT_EQ would print both strings of three megabytes on a
    // failure.
    EXPECT_TRUE (sink.received == bytes);
    EXPECT_EQ (0u, response.body.getSize()); // went to the sink, not collected
    EXPECT_EQ ((juce::int64) bytes.size(), response.bodyBytes);

    ASSERT_FALSE (reports.empty());
    // The last report must have received equal to total, so a progress display driven by it ends
    // at 100 percent.
    EXPECT_EQ (std::make_pair ((juce::int64) bytes.size(), (juce::int64) bytes.size()), reports.back());

    // Equal neighbours are allowed, as a report may come without new bytes, but the count must not
    // go back.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE (reports[i - 1].first, reports[i].first);
}

TEST_F (HttpClient, SinkOutcomes)
{
    service.hostBytes ("/data.bin", patternBytes (200000));
    service.handle ("GET", "/empty", [] (const devservice::LoggedRequest&) { return Reply::text ("", 204); });

    {
        SCOPED_TRACE ("an empty body still opens the sink once");
        RecordingSink sink;
        auto response = platform::http::send (get ("/empty"), &sink);
        EXPECT_EQ (ErrorKind::none, response.error);
        EXPECT_EQ (1, sink.begins);
        EXPECT_EQ (204, sink.beginStatus);
    }
    {
        SCOPED_TRACE ("a sink that declines at begin ends the request without reading the body");
        RecordingSink sink;
        // Declining is the sink's choice and not a failure: the error stays none and the status
        // stays 200, with no body bytes counted.
        sink.acceptBegin = false;
        auto response = platform::http::send (get ("/data.bin"), &sink);
        EXPECT_EQ (ErrorKind::none, response.error);
        EXPECT_EQ (200, response.status);
        EXPECT_EQ (0, response.bodyBytes);
        EXPECT_TRUE (sink.received.empty());
    }
    {
        SCOPED_TRACE ("a refused write");
        RecordingSink sink;
        // Unlike declining at begin, refusing data in the middle of the body is an error,
        // sinkFailed, and the response is not complete.
        sink.acceptWrites = false;
        auto response = platform::http::send (get ("/data.bin"), &sink);
        EXPECT_EQ (ErrorKind::sinkFailed, response.error);
        EXPECT_FALSE (response.complete());
    }
    {
        SCOPED_TRACE ("the connection is usable after an aborted body");
        // Follows two transfers that were broken off, so bytes left over from either of them would
        // spoil the status or the size here.
        auto response = platform::http::send (get ("/data.bin"));
        EXPECT_TRUE (response.complete());
        EXPECT_EQ (200000u, response.body.getSize());
    }
}

TEST_F (HttpClient, CancelStopsASlowBodyMidway)
{
    FileOptions slow;
    slow.fault = FileFault::slowBody;
    slow.bytesPerSecond = 20000;
    service.hostBytes ("/slow.bin", patternBytes (1000000), slow); // 50 s if not cancelled

    {
        SCOPED_TRACE ("the progress callback says stop");
        RecordingSink sink;
        // Returns true while nothing has arrived and false at the first report with bytes. That is
        // why bodyBytes must be above zero yet below the full size.
        auto response = platform::http::send (get ("/slow.bin"), &sink,
                                              [] (juce::int64 received, juce::int64) { return received == 0; });
        EXPECT_EQ (ErrorKind::cancelled, response.error);
        EXPECT_EQ (200, response.status);
        EXPECT_GT (response.bodyBytes, 0);
        EXPECT_LT (response.bodyBytes, 1000000);
    }
    {
        SCOPED_TRACE ("the cancel flag is set from another thread while the body arrives");
        std::atomic<bool> cancel { false };
        std::atomic<bool> firstBytes { false };
        RecordingSink sink;
        sink.onWrite = [&] { firstBytes = true; };

        // Waits for the first bytes for at most 2000 steps of 5 ms, about 10 s, then sets the flag
        // anyway. If no byte ever arrives, send is still cancelled and the join below still
        // returns.
        std::thread canceller ([&]
        {
            for (int i = 0; i < 2000 && ! firstBytes; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            cancel = true;
        });

        auto response = platform::http::send (get ("/slow.bin"), &sink, {}, &cancel);
        // Must come before the end of the block: the thread uses cancel and firstBytes by
        // reference, and destroying a thread that was not joined ends the process.
        canceller.join();
        EXPECT_EQ (ErrorKind::cancelled, response.error);
        EXPECT_LT (response.bodyBytes, 1000000);
    }
    {
        SCOPED_TRACE ("a flag set before the call sends nothing");
        service.clearRequests();
        // The flag is looked at before anything is sent, so the empty request log is the real
        // proof here, not just the error kind.
        std::atomic<bool> cancel { true };
        auto response = platform::http::send (get ("/slow.bin"), nullptr, {}, &cancel);
        EXPECT_EQ (ErrorKind::cancelled, response.error);
        EXPECT_TRUE (service.requests().empty());
    }
}

TEST_F (HttpClient, CollectedBodyLimit)
{
    service.hostBytes ("/thousand.bin", patternBytes (1000));

    struct Case { juce::int64 limit; ErrorKind expected; };
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. Zero means that
    // no body byte is allowed, while a negative value such as -1 switches the limit off.
    const Case cases[] { { 999, ErrorKind::tooLarge }, { 1000, ErrorKind::none }, { 0, ErrorKind::tooLarge }, { -1, ErrorKind::none } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.limit);
        auto response = platform::http::send (get ("/thousand.bin").withMaxBodyBytes (c.limit));
        EXPECT_EQ (c.expected, response.error) << platform::http::errorKindWord (response.error);

        if (c.expected == ErrorKind::none)
        {
            EXPECT_EQ (patternBytes (1000), bodyOf (response));
        }
    }
}

TEST_F (HttpClient, RefusedConnectionHasNoAnswer)
{
    // A port that was free a moment ago and has no listener now.
    int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which makes bind choose a free port; getsockname then tells
    // which one it was.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (0, ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)));
    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    const int port = ntohs (address.sin_port);
    ::close (fd);

    auto response = platform::http::send (Request().withUrl ("http://127.0.0.1:" + juce::String (port) + "/x"));
    EXPECT_EQ (ErrorKind::noAnswer, response.error);
    // Status 0 means that no status line arrived, in contrast to failures that come after the
    // headers.
    EXPECT_EQ (0, response.status);
    EXPECT_FALSE (response.answered());
    EXPECT_TRUE (response.errorText.isNotEmpty());
}

TEST_F (HttpClient, StalledServerTimesOut)
{
    service.handle ("GET", "/silent", [] (const devservice::LoggedRequest&)
    {
        auto reply = Reply::text ("too late");
        // A hundred times the 300 ms stall time-out used below, so the client has to give up long
        // before this answer starts.
        reply.delayMs = 30000;
        return reply;
    });

    FileOptions stalled;
    stalled.fault = FileFault::slowBody;
    stalled.bytesPerSecond = 0; // headers, then nothing
    service.hostBytes ("/stalled.bin", patternBytes (1000), stalled);

    {
        SCOPED_TRACE ("no status line ever comes");
        auto response = platform::http::send (get ("/silent").withStallTimeoutMs (300));
        EXPECT_EQ (ErrorKind::timeout, response.error);
        EXPECT_EQ (0, response.status);
    }
    {
        SCOPED_TRACE ("the body stops after the headers");
        auto response = platform::http::send (get ("/stalled.bin").withStallTimeoutMs (300));
        EXPECT_EQ (ErrorKind::timeout, response.error);
        // The headers had already arrived when the body stalled, so the status is kept, whereas
        // the silent case above reports 0.
        EXPECT_EQ (200, response.status);
        EXPECT_EQ (0, response.bodyBytes);
    }
}

namespace
{
    /** A server of one connection that answers every request with "100 Continue", again and
        again, and never with a final answer. */
    class EndlessContinue
    {
    public:
        // Listens first and starts the worker last, so listener and port are set before the thread
        // or url() uses them. The worker does not read the request; it starts sending as soon as a
        // connection is accepted.
        EndlessContinue()
        {
            listener = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
            ::listen (listener, 4);
            socklen_t length = sizeof (address);
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
            port = ntohs (address.sin_port);

            worker = std::thread ([this]
            {
                const int connection = ::accept (listener, nullptr, nullptr);

                // accept fails when the destructor shuts the listener down before a client came,
                // and the worker then just ends.
                if (connection < 0)
                    return;

                static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";

                // Bounded, so a client that never gives up cannot hold the test for ever.
                for (int i = 0; i < 400 && ! stop.load(); ++i)
                {
                    // The minus 1 leaves out the string's terminating zero, which is not part of
                    // the HTTP message. MSG_NOSIGNAL turns a write to a closed connection into an
                    // error return; without it SIGPIPE would kill the test process.
                    if (::send (connection, interim, sizeof (interim) - 1, MSG_NOSIGNAL) < 0)
                        break;

                    // 400 rounds of 25 ms limit the worker to about 10 s. The gap is far shorter
                    // than the client's 300 ms time-out, so the connection never looks idle.
                    std::this_thread::sleep_for (std::chrono::milliseconds (25));
                }

                ::close (connection);
            });
        }

        // The order matters. The flag ends the send loop, the shutdown wakes an accept that is
        // still waiting, and only after the join is the descriptor closed, so the worker cannot
        // touch a number that was closed or reused.
        ~EndlessContinue()
        {
            stop = true;
            ::shutdown (listener, SHUT_RDWR);
            worker.join();
            ::close (listener);
        }

        juce::String url() const { return "http://127.0.0.1:" + juce::String (port) + "/x"; }

    private:
        int listener = -1;
        int port = 0;
        // Atomic because the destructor sets it while the worker polls it.
        std::atomic<bool> stop { false };
        std::thread worker;
    };
} // namespace

TEST_F (HttpClient, ATrickleOfBytesDoesNotKeepATransferAlive)
{
    const std::string forty (40, 'd');

    auto drip = Reply::text (forty);
    drip.pace = devservice::BodyPace::drip;
    // Forty bytes at one every 40 ms take about 1.6 s, four times the 400 ms window. The passing
    // case thus also shows that the stall time-out does not limit the length of the whole
    // transfer.
    drip.dripEveryMs = 40;
    service.handle ("GET", "/drip", [drip] (const devservice::LoggedRequest&) { return drip; });

    struct Case { const char* what; int lowSpeed; ErrorKind expected; };
    const Case cases[] {
        // 25 bytes a second is below 100: a window of 400 ms ends it, long before the last byte.
        { "below the low-speed limit", 100, ErrorKind::timeout },
        // The same bytes are enough for a limit of 1 byte a second; no gap reaches the stall time-out.
        { "above the low-speed limit", 1, ErrorKind::none },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto response = platform::http::send (get ("/drip").withStallTimeoutMs (400).withLowSpeedLimit (c.lowSpeed));
        EXPECT_EQ (c.expected, response.error) << response.errorText;
        EXPECT_EQ (200, response.status);

        if (c.expected == ErrorKind::none)
        {
            EXPECT_EQ (forty, bodyOf (response));
        }
        else
        {
            // In a window of 400 ms only about 10 of the 40 bytes can arrive, so the body must be
            // cut short.
            EXPECT_LT (response.bodyBytes, (juce::int64) forty.size());
        }
    }
}

TEST_F (HttpClient, AnEndlessRunOfContinueAnswersStalls)
{
    EndlessContinue server;
    // Bytes keep coming, but interim answers must not count as progress, so the stall time-out has
    // to end the request all the same.
    auto response = platform::http::send (Request().withUrl (server.url()).withStallTimeoutMs (300));
    EXPECT_EQ (ErrorKind::timeout, response.error) << response.errorText;
    EXPECT_FALSE (response.complete());
}

TEST_F (HttpClient, HeadersThenSilenceFromAScriptedAnswer)
{
    auto silent = Reply::text ("never sent");
    silent.pace = devservice::BodyPace::silentAfterHeaders;
    service.handle ("POST", "/quiet", [silent] (const devservice::LoggedRequest&) { return silent; });

    // Has to exist before the Request is built, because the default is read when a Request is
    // constructed. The request below sets no stall time-out of its own.
    platform::http::ScopedStallTimeoutDefault shorter (300);
    auto response = platform::http::send (Request().withMethod ("POST").withUrl (url ("/quiet")).withBody (juce::String ("{}")));
    EXPECT_EQ (ErrorKind::timeout, response.error) << response.errorText;
    EXPECT_EQ (200, response.status);
    // The length of "never sent": the headers promise ten bytes, and none of them arrive.
    EXPECT_EQ (juce::String ("10"), response.headers.get ("Content-Length"));
    EXPECT_EQ (0, response.bodyBytes);
}

TEST (HttpRequestDefaults, EveryRequestStartsSafe)
{
    const Request plain;
    EXPECT_EQ (platform::http::defaultConnectTimeoutMs, plain.connectTimeoutMs);
    EXPECT_EQ (30000, plain.stallTimeoutMs);
    EXPECT_GT (plain.lowSpeedBytesPerSecond, 0);
    EXPECT_GT (plain.maxRedirects, 0);
    EXPECT_GT (plain.maxBodyBytes, 0);
    EXPECT_EQ (juce::String ("http,https"), plain.schemes);

    {
        platform::http::ScopedStallTimeoutDefault shorter (250);
        EXPECT_EQ (250, Request().stallTimeoutMs);
        EXPECT_EQ (9000, Request().withStallTimeoutMs (9000).stallTimeoutMs); // a caller's own value stays
    }

    // The guard's end has put the default back, so a shortened time-out does not leak into later
    // tests.
    EXPECT_EQ (30000, Request().stallTimeoutMs);
}

TEST_F (HttpClient, AHugeAnswerIsTooLargeByDefault)
{
    // One byte over the default limit, the smallest body that must be refused.
    service.hostBytes ("/huge.bin", std::string ((size_t) platform::http::defaultMaxBodyBytes + 1, 'h'));

    auto response = platform::http::send (get ("/huge.bin"));
    EXPECT_EQ (ErrorKind::tooLarge, response.error) << response.errorText;
    EXPECT_EQ (200, response.status);
    // The caller gets no truncated piece that could be mistaken for the whole body.
    EXPECT_EQ (0u, response.body.getSize());
}

TEST_F (HttpClient, OnlyWebSchemesUnlessTheCallerNamesOthers)
{
    const auto file = juce::File::createTempFile (".txt");
    ASSERT_TRUE (file.replaceWithText ("local bytes"));
    const auto fileUrl = juce::URL (file).toString (false);

    service.handle ("GET", "/to-file", [fileUrl] (const devservice::LoggedRequest&) { return Reply::redirect (fileUrl); });

    // Asking for a file address directly fails as noAnswer, since no request could be made.
    auto refused = platform::http::send (Request().withUrl (fileUrl));
    EXPECT_EQ (ErrorKind::noAnswer, refused.error);
    EXPECT_EQ (0u, refused.body.getSize());

    // The scheme rule must hold for redirect targets as well, or a server could point the client
    // at a local file. Only the presence of an error is required here, not its kind.
    auto redirected = platform::http::send (get ("/to-file"));
    EXPECT_NE (ErrorKind::none, redirected.error);
    EXPECT_EQ (0u, redirected.body.getSize());

    // Shows that the earlier refusals came from the scheme list and not from an unreadable file.
    auto named = platform::http::send (Request().withUrl (fileUrl).withSchemes ("file"));
    EXPECT_EQ (juce::String ("local bytes"), named.bodyText()) << named.errorText;

    file.deleteFile();
}

TEST (HttpResolveAddress, RelativeReferencesAgainstTheRequest)
{
    struct Case { const char* base; const char* reference; const char* expected; };
    // A plain name replaces the last path segment and drops the base's query, so
    // /api/downloadPack?product=a with a.zip gives /api/a.zip. A reference starting with // keeps
    // only the base's scheme, and outer spaces are trimmed. An empty result means refusal: a
    // scheme other than http or https, an empty reference, a line break inside it, or a base that
    // is no address.
    const Case cases[] {
        { "https://api.m.example/api/downloadPack?product=a&intent=download", "/files/a.zip?sig=1", "https://api.m.example/files/a.zip?sig=1" },
        { "https://api.m.example/api/downloadPack?product=a", "a.zip", "https://api.m.example/api/a.zip" },
        { "https://api.m.example/api/x", "../files/b.zip", "https://api.m.example/files/b.zip" },
        { "http://127.0.0.1:8080/api/x", "//cdn.m.example/c.zip", "http://cdn.m.example/c.zip" },
        { "https://api.m.example/api/x", "https://cdn.m.example/d.zip", "https://cdn.m.example/d.zip" },
        { "https://api.m.example/api/x", "  /padded.zip  ", "https://api.m.example/padded.zip" },
        { "https://api.m.example/api/x", "file:///etc/passwd", "" },
        { "https://api.m.example/api/x", "javascript:alert(1)", "" },
        { "https://api.m.example/api/x", "", "" },
        { "https://api.m.example/api/x", "/a\r\nX-Injected: 1", "" },
        { "not an address", "/files/a.zip", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (juce::String (c.expected), platform::http::resolveAddress (c.base, c.reference)) << c.base << " + " << c.reference;
}

TEST_F (HttpClient, ConnectTimeOutWhenNobodyAccepts)
{
    // A listener whose accept queue is full drops further connection attempts, so connect hangs.
    int listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (0, ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)));
    // The smallest backlog, so that a few connections are enough to fill the queue.
    ASSERT_EQ (0, ::listen (listener, 0));
    socklen_t length = sizeof (address);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);

    std::vector<int> fillers;

    for (int i = 0; i < 4; ++i)
    {
        // Non-blocking, because once the queue is full a blocking connect would hang here before
        // the client under test had even started. The result is ignored, as a connect still in
        // progress counts as an error.
        int filler = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect (filler, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        fillers.push_back (filler);
    }

    auto response = platform::http::send (Request().withUrl ("http://127.0.0.1:" + juce::String (ntohs (address.sin_port)) + "/x")
                                              .withConnectTimeoutMs (300));
    EXPECT_EQ (ErrorKind::timeout, response.error) << response.errorText;
    EXPECT_EQ (0, response.status);

    // Closed only after send has returned, so the queue stays full for the whole attempt.
    for (auto filler : fillers)
        ::close (filler);

    ::close (listener);
}

TEST_F (HttpClient, ShortBodyIsATransferError)
{
    FileOptions shortBody;
    shortBody.fault = FileFault::shortBody;
    service.hostBytes ("/short.bin", patternBytes (100000), shortBody);

    auto response = platform::http::send (get ("/short.bin"));
    // The connection ended before the announced length was reached: 100,000 bytes promised, 50,000
    // received. The status and the bytes counted so far stay readable, but the response must not
    // pass as complete.
    EXPECT_EQ (ErrorKind::transfer, response.error) << response.errorText;
    EXPECT_FALSE (response.complete());
    EXPECT_EQ (200, response.status);
    EXPECT_EQ (juce::String ("100000"), response.headers.get ("Content-Length"));
    EXPECT_EQ (50000, response.bodyBytes);
}

TEST_F (HttpClient, ManyRequestsInParallel)
{
    service.handle ("GET", "/echo", [] (const devservice::LoggedRequest& r) { return Reply::text ("n=" + r.query ("n")); });
    service.hostBytes ("/blob.bin", patternBytes (300000));

    static constexpr int threads = 8, perThread = 25;
    // The workers only count successes, and the assertions run on the main thread after the joins.
    std::atomic<int> good { 0 };
    std::vector<std::thread> workers;

    // t is captured by value, since the loop changes it while earlier threads are running. The
    // other captures are references, valid because all the threads are joined before the test
    // returns.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            for (int i = 0; i < perThread; ++i)
            {
                // Unique across threads because i stays below 1000: thread 3, round 7 sends 3007.
                // An answer delivered to the wrong request would not match its own number.
                const auto n = juce::String (t * 1000 + i);
                auto echo = platform::http::send (get ("/echo?n=" + n));
                auto blob = platform::http::send (get ("/blob.bin"));

                if (echo.complete() && echo.bodyText() == "n=" + n && blob.complete() && blob.body.getSize() == 300000)
                    ++good;
            }
        });

    for (auto& w : workers)
        w.join();

    EXPECT_EQ (threads * perThread, good.load());
    // 8 threads times 25 rounds make 200 log entries, so a request that was lost or sent twice
    // changes the count.
    EXPECT_EQ ((size_t) (threads * perThread), service.requestsTo ("/echo").size());
}
