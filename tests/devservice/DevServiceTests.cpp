/*
 * Runs a DevService on a loopback port and checks it from the client's side. The fixture tests get
 * a freshly started service, register handlers or host bytes on it, send requests, and compare the
 * answers with what was hosted and with the service's own request log. Requests go through the
 * project's HTTP client, except where exact wire bytes or a cut-off body matter; those use a plain
 * socket. The lifetime tests build their own services, and the final test runs the real executable
 * as a child process and ends it with a signal.
 */
#include "devservice/DevService.h"
#include "platform/http/HttpClient.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace brisel::orvolite;
using devservice::DevService;
using devservice::FileFault;
using devservice::FileOptions;
using devservice::LoggedRequest;
using devservice::Reply;
using platform::http::Request;
using platform::http::Response;

namespace
{
    // Repeatable test data in which a wrong offset shows up. The step of 13 alone would repeat
    // after 256 bytes; adding i / 509 shifts the sequence by one every 509 bytes, so later
    // stretches differ from earlier ones. Index 1 gives 13, index 20 gives 260 & 0xff = 4, and
    // index 509 gives 6618 & 0xff = 218.
    std::string patternBytes (size_t size)
    {
        std::string bytes (size, '\0');

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char) ((i * 13 + i / 509) & 0xff);

        return bytes;
    }

    std::string bodyOf (const Response& response)
    {
        // The size is passed explicitly because the pattern contains zero bytes, the first one at
        // index 0, and a C-string constructor would stop there.
        return std::string (static_cast<const char*> (response.body.getData()), response.body.getSize());
    }

    /** Sends literal bytes and reads until the server closes (or 5 s pass), so the test sees
        exactly what went over the wire. */
    std::string exchangeRaw (int port, const std::string& requestText)
    {
        int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            return {};
        }

        ::send (fd, requestText.data(), requestText.size(), MSG_NOSIGNAL);

        std::string received;
        char buffer[65536];

        for (;;)
        {
            // The 5 s limit applies to each wait, so it starts again whenever data arrives. A slow
            // answer is read to its end; only silence cuts it off.
            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, 5000) <= 0)
                break;

            auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            // Zero means the server closed and a negative value means an error. Both end the loop,
            // and whatever arrived before is still returned.
            if (n <= 0)
                break;

            received.append (buffer, (size_t) n);
        }

        ::close (fd);
        return received;
    }

    // Both helpers need text that contains a complete head. The + 4 keeps the blank line on the
    // head's side, so a search for a header line including its "\r\n" also finds the last header,
    // and the body starts exactly at its first byte.
    std::string headOf (const std::string& raw)  { return raw.substr (0, raw.find ("\r\n\r\n") + 4); }
    std::string bodyAfterHead (const std::string& raw) { return raw.substr (raw.find ("\r\n\r\n") + 4); }

    // Polls for something that another thread brings about. The 2000 rounds with 2 ms pauses give
    // it at least 4 s, and the check after the loop covers a change during the last pause. The
    // condition runs many times on the calling thread, so it must do its own locking and have no
    // side effects.
    template <typename Condition>
    bool waitUntil (Condition condition)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return condition();
    }

    class StandIn : public ::testing::Test
    {
    protected:
        // A fatal failure here makes the test framework skip the test body, so the tests can rely
        // on a running service and a valid port.
        void SetUp() override { ASSERT_TRUE (service.start()); }

        // An empty range sends no Range header at all, which lets a table row ask for the plain
        // file. The connect timeout covers only reaching the server, not the time the answer
        // takes.
        Response get (const juce::String& path, const juce::String& range = {}, const juce::String& method = "GET")
        {
            auto request = Request().withUrl (service.baseUrl() + path).withMethod (method).withConnectTimeoutMs (5000);

            if (range.isNotEmpty())
                request = request.withHeader ("Range", range);

            return platform::http::send (request);
        }

        // The framework builds a new fixture object for each test, so the request log, handlers
        // and hosted files start out empty and exact log counts can be checked.
        DevService service;
    };
} // namespace

// Written as raw text so that header spelling, header order and the trailing space reach the
// server untouched. "Connection: close" lets the read finish when the answer is done instead of
// waiting out the 5 s of silence.
TEST_F (StandIn, LogsEveryRequestAsItWasSent)
{
    service.handle ("POST", "/api/echo", [] (const LoggedRequest& r) { return Reply::text (r.body); });

    const auto raw = exchangeRaw (service.port(),
                                  "POST /api/echo?code=a%2Fb&state=x+y&empty= HTTP/1.1\r\n"
                                  "Host: stand-in\r\n"
                                  "X-First: 1\r\n"
                                  "x-lower: two words \r\n"
                                  "Content-Length: 5\r\n"
                                  "Connection: close\r\n"
                                  "\r\n"
                                  "hello");
    // Position 0 means the answer starts with this status line, not merely that it appears
    // somewhere.
    EXPECT_EQ (0u, raw.find ("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ ("hello", bodyAfterHead (raw));

    auto logged = service.requests();
    ASSERT_EQ (1u, logged.size());
    EXPECT_EQ (juce::String ("POST"), logged[0].method);
    // The logged path keeps its escapes and its query, while query() decodes: "a%2Fb" becomes
    // "a/b" and "x+y" becomes "x y". An empty parameter and an absent one both give an empty
    // string, so query() cannot tell them apart.
    EXPECT_EQ (juce::String ("/api/echo?code=a%2Fb&state=x+y&empty="), logged[0].path);
    EXPECT_EQ (juce::String ("/api/echo"), logged[0].pathOnly());
    EXPECT_EQ (juce::String ("a/b"), logged[0].query ("code"));
    EXPECT_EQ (juce::String ("x y"), logged[0].query ("state"));
    EXPECT_EQ (juce::String (), logged[0].query ("empty"));
    EXPECT_EQ (juce::String (), logged[0].query ("absent"));
    EXPECT_EQ ("hello", logged[0].body);

    // A list of pairs rather than a map, so the comparison covers order and spelling as well. The
    // space after "two words" on the wire is expected to be gone, and the lookup below ignores
    // case.
    const std::vector<std::pair<juce::String, juce::String>> expectedHeaders {
        { "Host", "stand-in" }, { "X-First", "1" }, { "x-lower", "two words" }, { "Content-Length", "5" }, { "Connection", "close" }
    };
    EXPECT_EQ (expectedHeaders, logged[0].headers);
    EXPECT_EQ (juce::String ("two words"), logged[0].header ("X-LOWER"));
    EXPECT_EQ (juce::String (), logged[0].header ("X-Absent"));

    // requestsTo() compares the whole path without its query: "/api/echo" finds the request
    // although it carried parameters, and "/api" does not match as a prefix.
    EXPECT_EQ (1u, service.requestsTo ("/api/echo").size());
    EXPECT_TRUE (service.requestsTo ("/api").empty());

    service.clearRequests();
    EXPECT_TRUE (service.requests().empty());
}

// Handlers are added, replaced and removed without restarting the service, and each step must show
// in the next answer. A handler for the exact method wins over "*", which still answers the other
// methods.
TEST_F (StandIn, HandlersCanChangeWhileServing)
{
    auto missing = get ("/api/thing");
    EXPECT_EQ (404, missing.status);
    EXPECT_EQ (juce::var (false), parseJsonAnswer (missing.bodyText())["ok"]);
    EXPECT_EQ (juce::var ("not_found"), parseJsonAnswer (missing.bodyText())["reason"]);
    EXPECT_EQ (1u, service.requestsTo ("/api/thing").size()); // unknown paths are logged too

    service.handle ("*", "/api/thing", [] (const LoggedRequest& r) { return Reply::text ("any " + r.method); });
    EXPECT_EQ (juce::String ("any GET"), get ("/api/thing").bodyText());
    EXPECT_EQ (juce::String ("any PATCH"), get ("/api/thing", {}, "PATCH").bodyText());

    service.handle ("GET", "/api/thing", [] (const LoggedRequest&) { return Reply::json (juce::JSON::parse (R"({"n":1})"), 201); });
    // The query plays no part in choosing the handler, so "?v=2" still reaches the one registered
    // for "/api/thing".
    auto specific = get ("/api/thing?v=2");
    EXPECT_EQ (201, specific.status);
    EXPECT_EQ (juce::String ("application/json"), specific.headers.get ("Content-Type"));
    EXPECT_EQ (juce::var (1), parseJsonAnswer (specific.bodyText())["n"]);
    EXPECT_EQ (juce::String ("any DELETE"), get ("/api/thing", {}, "DELETE").bodyText());

    // Registering the same method and path again replaces the earlier handler; the 201 answer must
    // not come back.
    service.handle ("GET", "/api/thing", [] (const LoggedRequest&) { return Reply::text ("replaced"); });
    EXPECT_EQ (juce::String ("replaced"), get ("/api/thing").bodyText());

    // Both registrations have to go before the path is unknown again. With only the GET handler
    // removed, "*" would answer GET requests.
    service.removeHandler ("GET", "/api/thing");
    service.removeHandler ("*", "/api/thing");
    EXPECT_EQ (404, get ("/api/thing").status);
}

TEST_F (StandIn, HostedBytesHonourRange)
{
    const auto bytes = patternBytes (100);
    service.hostBytes ("/file.bin", bytes);

    struct Case { const char* range; int status; const char* contentRange; size_t first, count; };

    // The file has 100 bytes, so valid positions are 0 to 99. An end past the file is cut:
    // "bytes=95-500" gives 95 to 99, five bytes. A suffix counts from the end: "bytes=-5" gives
    // the same five, and "bytes=-500" gives the whole file but still as 206. Starting at 100, or
    // asking for the last zero bytes, leaves nothing to send and gives 416 with only the total
    // size.
    const Case cases[] {
        { "",              200, "",               0, 100 },
        { "bytes=10-19",   206, "bytes 10-19/100", 10, 10 },
        { "bytes=90-",     206, "bytes 90-99/100", 90, 10 },
        { "bytes=95-500",  206, "bytes 95-99/100", 95, 5 },
        { "bytes=-5",      206, "bytes 95-99/100", 95, 5 },
        { "bytes=-500",    206, "bytes 0-99/100",  0, 100 },
        { "bytes=99-99",   206, "bytes 99-99/100", 99, 1 },
        { "bytes=100-",    416, "bytes */100",     0, 0 },
        { "bytes=-0",      416, "bytes */100",     0, 0 },
        { "bytes=0-1,5-6", 200, "",                0, 100 }, // several ranges: the whole file
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        auto response = get ("/file.bin", c.range);
        ASSERT_TRUE (response.complete()) << response.errorText;
        EXPECT_EQ (c.status, response.status);
        // A missing header reads as an empty string, so the rows with an empty contentRange also
        // check that a 200 answer carries no Content-Range.
        EXPECT_EQ (juce::String (c.contentRange), response.headers.get ("Content-Range"));
        EXPECT_EQ (juce::String (c.count), response.headers.get ("Content-Length"));
        EXPECT_EQ (bytes.substr (c.first, c.count), bodyOf (response));
    }

    // HEAD must announce the same length as GET would, 100, while sending no body bytes.
    auto head = get ("/file.bin", {}, "HEAD");
    EXPECT_EQ (200, head.status);
    EXPECT_EQ (juce::String ("100"), head.headers.get ("Content-Length"));
    EXPECT_EQ (juce::String ("bytes"), head.headers.get ("Accept-Ranges"));
    EXPECT_EQ (0, head.bodyBytes);

    // An empty file has no valid position, so even "bytes=0-" is refused with 416, although a
    // plain GET succeeds with length 0.
    service.hostBytes ("/empty.bin", {});
    auto empty = get ("/empty.bin");
    EXPECT_EQ (200, empty.status);
    EXPECT_EQ (juce::String ("0"), empty.headers.get ("Content-Length"));
    EXPECT_EQ (416, get ("/empty.bin", "bytes=0-").status);
}

TEST_F (StandIn, RangeFaultModes)
{
    const auto bytes = patternBytes (100);

    // With ignoreRange the answer looks as if no Range had been sent: status 200, the whole file,
    // no Content-Range. A client that resumes has to notice this from the status.
    FileOptions ignoring;
    ignoring.fault = FileFault::ignoreRange;
    service.hostBytes ("/ignores.bin", bytes, ignoring);

    auto whole = get ("/ignores.bin", "bytes=50-");
    EXPECT_EQ (200, whole.status);
    EXPECT_FALSE (whole.headers.contains ("Content-Range"));
    EXPECT_EQ (bytes, bodyOf (whole));

    service.hostBytes ("/refuses.bin", bytes);
    // The fault is switched on a file that is already hosted. It affects only requests with a
    // Range, so the plain GET below still gets all the bytes, and setting it back to none restores
    // normal 206 answers.
    service.setFileFault ("/refuses.bin", FileFault::alwaysRangeNotSatisfiable);

    auto refused = get ("/refuses.bin", "bytes=0-9");
    EXPECT_EQ (416, refused.status);
    EXPECT_EQ (juce::String ("bytes */100"), refused.headers.get ("Content-Range"));
    EXPECT_EQ (bytes, bodyOf (get ("/refuses.bin")));

    service.setFileFault ("/refuses.bin", FileFault::none);
    EXPECT_EQ (206, get ("/refuses.bin", "bytes=0-9").status);
}

// The head announces the full length but only half of it follows. The whole file announces 1000
// and sends 500; from offset 600 it announces 400 and sends bytes 600 to 799. The raw socket shows
// both numbers side by side.
TEST_F (StandIn, ShortBodyAnnouncesAllAndClosesHalfway)
{
    const auto bytes = patternBytes (1000);
    FileOptions shortBody;
    shortBody.fault = FileFault::shortBody;
    service.hostBytes ("/short.bin", bytes, shortBody);

    const auto raw = exchangeRaw (service.port(), "GET /short.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE (std::string::npos, headOf (raw).find ("Content-Length: 1000\r\n"));
    EXPECT_EQ (bytes.substr (0, 500), bodyAfterHead (raw)); // then the connection closed

    const auto ranged = exchangeRaw (service.port(), "GET /short.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=600-\r\n\r\n");
    EXPECT_NE (std::string::npos, headOf (ranged).find ("Content-Length: 400\r\n"));
    EXPECT_EQ (bytes.substr (600, 200), bodyAfterHead (ranged));
}

// The first answer carries the hosted bytes, later ones different bytes of equal length. The third
// request starts at 100, so it is compared with the earlier bodies from that same offset; it must
// differ from both.
TEST_F (StandIn, ChangingFileServesOtherBytesOfTheSameLength)
{
    const auto bytes = patternBytes (4096);
    FileOptions changing;
    changing.fault = FileFault::changesBetweenRequests;
    service.hostBytes ("/moving.bin", bytes, changing);

    auto first = bodyOf (get ("/moving.bin"));
    auto second = bodyOf (get ("/moving.bin"));
    auto third = bodyOf (get ("/moving.bin", "bytes=100-"));

    EXPECT_EQ (bytes, first);
    ASSERT_EQ (bytes.size(), second.size());
    EXPECT_NE (bytes, second);
    ASSERT_EQ (bytes.size() - 100, third.size());
    EXPECT_NE (bytes.substr (100), third);
    EXPECT_NE (second.substr (100), third);

    // Comparing whole strings would pass with a single changed byte. This loop demands a
    // difference at each position.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_NE (bytes[i], second[i]) << "byte " << i; // a resumed download can never line up by chance
}

TEST_F (StandIn, FilesAreStreamedFromDisk)
{
    auto file = juce::File::createTempFile (".bin");
    const auto bytes = patternBytes (3 * 1024 * 1024 + 5); // several provider chunks
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    service.hostFile ("/disk/file.bin", file);
    EXPECT_EQ (bytes, bodyOf (get ("/disk/file.bin")));

    // The file is 3145733 bytes long, so this range covers the last 145733 and makes the server
    // start reading deep inside the file.
    auto tail = get ("/disk/file.bin", "bytes=3000000-");
    EXPECT_EQ (206, tail.status);
    EXPECT_EQ (bytes.substr (3000000), bodyOf (tail));

    FileOptions slow;
    slow.fault = FileFault::slowBody;
    // At this rate the 20000 bytes requested take about 0.05 s. The slow path is exercised without
    // slowing the test noticeably.
    slow.bytesPerSecond = 400000;
    service.hostFile ("/disk/slow.bin", file, slow);
    auto slowTail = get ("/disk/slow.bin", "bytes=-20000");
    EXPECT_EQ (206, slowTail.status);
    EXPECT_EQ (bytes.substr (bytes.size() - 20000), bodyOf (slowTail));

    file.deleteFile();
}

TEST_F (StandIn, StopEndsRequestsInFlight)
{
    // Neither request can finish by itself in useful time: this answer is held back for 60 s, and
    // the stalled file below has a rate of 0 bytes per second.
    service.handle ("GET", "/api/slow", [] (const LoggedRequest&)
    {
        auto reply = Reply::text ("late");
        reply.delayMs = 60000;
        return reply;
    });

    FileOptions stalled;
    stalled.fault = FileFault::slowBody;
    stalled.bytesPerSecond = 0;
    service.hostBytes ("/stalled.bin", patternBytes (100), stalled);

    // An idle keep-alive connection must not hold stop() up either.
    ASSERT_EQ (404, get ("/warm").status);

    Response slowAnswer, stalledAnswer;
    std::thread a ([&] { slowAnswer = get ("/api/slow"); });
    std::thread b ([&] { stalledAnswer = get ("/stalled.bin"); });

    // stop() must meet both requests while they are being served, so the test waits until the log
    // shows them. Stopping earlier could refuse the connections instead, which is a different
    // case.
    ASSERT_TRUE (waitUntil ([&] { return service.requestsTo ("/api/slow").size() == 1 && service.requestsTo ("/stalled.bin").size() == 1; }));
    service.stop();
    a.join();
    b.join();

    // The threads write these objects, so they are read only after both joins. The calls returned,
    // but without complete answers.
    EXPECT_FALSE (slowAnswer.complete());
    EXPECT_FALSE (stalledAnswer.complete());
    EXPECT_EQ (platform::http::ErrorKind::noAnswer, get ("/warm").error);
}

// Two services run side by side on ports of their own, and a request straight after start() needs
// no retry.
TEST (StandInLifetime, PortsAreOwnAndStartIsReady)
{
    DevService one, two;
    ASSERT_TRUE (one.start());
    ASSERT_TRUE (two.start());
    EXPECT_NE (one.port(), two.port());
    EXPECT_EQ ("http://127.0.0.1:" + juce::String (one.port()), one.baseUrl());

    // A fixed port already in use cannot be taken.
    DevService three;
    EXPECT_FALSE (three.start (one.port()));

    one.handle ("GET", "/x", [] (const LoggedRequest&) { return Reply::text ("one"); });
    auto response = platform::http::send (Request().withUrl (one.baseUrl() + "/x"));
    EXPECT_EQ (juce::String ("one"), response.bodyText());
}

TEST (StandInLifetime, AnswerObserverSeesEveryStatus)
{
    DevService service;
    std::mutex lock;
    std::vector<juce::String> lines;
    // The observer runs on the service's side while the test thread reads the list, so both take
    // the lock.
    service.onAnswer ([&] (const LoggedRequest& r, int status)
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.push_back (r.method + " " + r.pathOnly() + " -> " + juce::String (status));
    });
    ASSERT_TRUE (service.start());
    service.hostBytes ("/f", "abc");

    platform::http::send (Request().withUrl (service.baseUrl() + "/f?x=1"));
    platform::http::send (Request().withUrl (service.baseUrl() + "/f").withHeader ("Range", "bytes=1-"));
    platform::http::send (Request().withUrl (service.baseUrl() + "/nothing"));
    // A Range the library refuses before our dispatcher still reaches the log and the observer.
    platform::http::send (Request().withUrl (service.baseUrl() + "/f").withHeader ("Range", "bytes=5-2"));

    // The client can have its answer before the observer has run, so the test waits for the fourth
    // line. No request is left after that, which is why the list can then be compared without the
    // lock.
    ASSERT_TRUE (waitUntil ([&] { const std::lock_guard<std::mutex> guard (lock); return lines.size() == 4; }));
    // pathOnly() drops "?x=1" from the first line. "bytes=1-" of "abc" is a valid part, while
    // "bytes=5-2" ends before it starts and is refused.
    const std::vector<juce::String> expected { "GET /f -> 200", "GET /f -> 206", "GET /nothing -> 404", "GET /f -> 416" };
    EXPECT_EQ (expected, lines);
    EXPECT_EQ (4u, service.requests().size());
}

TEST (StandInExecutable, ServesTheDataFolderAndStopsOnTerm)
{
    auto data = juce::File::createTempFile ("");
    ASSERT_TRUE (data.getChildFile ("files/sub").createDirectory());
    ASSERT_TRUE (data.getChildFile ("files/sub/item.txt").replaceWithText ("item text"));

    int pipeFds[2];
    ASSERT_EQ (0, ::pipe (pipeFds));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child's standard output becomes the pipe's write end. The parent closes its own copy
    // after the spawn; otherwise a child that died early would never show as end of file here.
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);

    const std::string program (ORVO_DEVSERVICE_EXECUTABLE), folder = data.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> ("--data"), const_cast<char*> (folder.c_str()), nullptr };

    pid_t child = 0;
    ASSERT_EQ (0, ::posix_spawn (&child, program.c_str(), &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeFds[1]);

    std::string output;
    char buffer[256];

    // The line may arrive in pieces, so reading goes on until the first newline, 10 s of silence,
    // or the end of the pipe.
    while (output.find ('\n') == std::string::npos)
    {
        pollfd p { pipeFds[0], POLLIN, 0 };

        if (::poll (&p, 1, 10000) <= 0)
            break;

        auto n = ::read (pipeFds[0], buffer, sizeof (buffer));

        if (n <= 0)
            break;

        output.append (buffer, (size_t) n);
    }

    const juce::String line (output);
    const juce::String prefix ("orvo-devservice listening on http://127.0.0.1:");
    EXPECT_TRUE (line.startsWith (prefix)) << output;
    EXPECT_TRUE (line.endsWith ("\n") && line.trimEnd().fromFirstOccurrenceOf (prefix, false, false).containsOnly ("0123456789")) << output;

    // What follows "listening on ", without the newline, is the base address including the port
    // the child chose.
    const auto base = line.trim().fromFirstOccurrenceOf ("listening on ", false, false);
    auto response = platform::http::send (Request().withUrl (base + "/files/sub/item.txt").withConnectTimeoutMs (5000));
    EXPECT_EQ (200, response.status);
    EXPECT_EQ (juce::String ("item text"), response.bodyText());
    EXPECT_EQ (404, platform::http::send (Request().withUrl (base + "/files/missing.txt")).status);

    // The demo packs are built before the line is printed, whatever the data folder holds.
    auto directory = platform::http::send (Request().withUrl (base + "/api/packDirectory").withConnectTimeoutMs (5000));
    EXPECT_EQ (200, directory.status);
    EXPECT_EQ (3, parseJsonAnswer (directory.bodyText())["data"]["packs"].size());

    ::kill (child, SIGTERM);
    int status = 0;
    ::waitpid (child, &status, 0);
    // A process killed by an unhandled SIGTERM would not count as exited. Both checks together
    // show that the program caught the signal and returned 0.
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (0, WEXITSTATUS (status));

    ::close (pipeFds[0]);
    data.deleteRecursively();
}
