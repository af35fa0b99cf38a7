// The stand-in facing clients that drip, flood or never finish: it must keep answering everyone else.

#include "devservice/DevService.h"
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace brisel::orvolite;
using devservice::DevService;
using devservice::LoggedRequest;
using devservice::Reply;
using devservice::ServiceLimits;
using platform::http::Request;

namespace
{
    /** A raw loopback connection, closed with the object. */
    struct RawClient
    {
        // A failed connection leaves fd at -1, which send() and the destructor check, so the test
        // sees a failed send rather than a stray descriptor.
        explicit RawClient (int port)
        {
            fd = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            {
                ::close (fd);
                fd = -1;
            }
        }

        ~RawClient()
        {
            if (fd >= 0)
                ::close (fd);
        }

        // True only when the system took all the bytes; a partial send counts as failure.
        // MSG_NOSIGNAL matters because the server may close first, and the resulting signal would
        // otherwise end the whole test process.
        bool send (const std::string& bytes) const
        {
            return fd >= 0 && ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size();
        }

        /** Waits up to ms for the server to answer or close; true when it did either. */
        bool serverSpokeOrClosed (int ms, std::string* received = nullptr) const
        {
            // poll() also wakes up for a close or an error, so returning true covers those as well
            // as data. At most 4096 bytes are taken, and they are dropped when the caller passes
            // no string.
            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, ms) <= 0)
                return false;

            char buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);

            if (n > 0 && received != nullptr)
                received->append (buffer, (size_t) n);

            return true;
        }

        /** Sends one byte of text every everyMs until the server answers or closes, or the text runs out.
            True when the server ended it first. */
        bool dripUntilServerEnds (const std::string& text, int everyMs) const
        {
            // The wait for the server is also the pause between bytes. A send that fails counts as
            // the server having ended the connection. After the last byte it gets one more wait.
            for (auto c : text)
            {
                if (serverSpokeOrClosed (everyMs) || ! send (std::string (1, c)))
                    return true;
            }

            return serverSpokeOrClosed (everyMs);
        }

        /** Reads until the server closes or stays silent for 5 s. */
        std::string readAll() const
        {
            std::string received;

            for (;;)
            {
                // Each wait gets a new 5 s, so a long answer is read completely as long as it
                // keeps coming.
                pollfd p { fd, POLLIN, 0 };

                if (::poll (&p, 1, 5000) <= 0)
                    break;

                char buffer[65536];
                const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

                if (n <= 0)
                    break;

                received.append (buffer, (size_t) n);
            }

            return received;
        }

        int fd = -1;
    };

    // Numbered names keep the headers distinct. A line with a one-digit number takes 94 bytes: 12
    // for the name and colon, 80 of filler and 2 for the line end.
    std::string manyHeaderLines (int count)
    {
        std::string lines;

        for (int i = 0; i < count; ++i)
            lines += "X-Filler-" + std::to_string (i) + ": " + std::string (80, 'f') + "\r\n";

        return lines;
    }

    class HostileClient : public ::testing::Test
    {
    protected:
        // Each test picks its own limits, so the service is built here and not in a set-up step.
        // "/echo" answers with the body's size and counts its calls on the service's side, hence
        // the atomic counter. "/health" leaves the counter alone, so checking that the service
        // still answers does not disturb the expected counts.
        void startWith (ServiceLimits limits)
        {
            service = std::make_unique<DevService> (limits);
            service->handle ("*", "/echo", [this] (const LoggedRequest& request)
            {
                ++handled;
                return Reply::text (juce::String ((juce::int64) request.body.size()));
            });
            service->handle ("GET", "/health", [] (const LoggedRequest&) { return Reply::text ("ok"); });
            ASSERT_TRUE (service->start());
        }

        // Both timeouts are set so that a service that no longer answers ends this call instead of
        // hanging the test.
        int healthStatus() const
        {
            return platform::http::send (Request().withUrl (service->baseUrl() + "/health")
                                             .withConnectTimeoutMs (5000).withStallTimeoutMs (5000)).status;
        }

        std::unique_ptr<DevService> service;
        std::atomic<int> handled { 0 };
    };
} // namespace

// Forty connections that each keep a head open by dripping used to hold every worker, so nobody
// else was answered for as long as they kept dripping.
TEST_F (HostileClient, SlowHeadsDoNotKeepOthersOut)
{
    // The head deadline is far longer than the test needs, so the health request cannot succeed
    // merely because the drippers were cut off.
    startWith (ServiceLimits().withHeadDeadlineMs (60000));

    // Held by pointer, so a growing vector never copies a client; a copy's destructor would close
    // a descriptor that is still in use.
    std::vector<std::unique_ptr<RawClient>> drippers;

    for (int i = 0; i < 40; ++i)
    {
        drippers.push_back (std::make_unique<RawClient> (service->port()));
        // The blank line that ends a head is missing, and the "X" bytes sent later only lengthen
        // an unfinished header line. These requests never become complete, which is why the
        // handler count must stay 0.
        ASSERT_TRUE (drippers.back()->send ("GET /echo HTTP/1.1\r\nHost: x\r\n"));
    }

    std::atomic<bool> dripping { true };
    std::thread drip ([&]
    {
        // The flag normally ends the loop; 300 rounds of 100 ms cap it at about 30 s.
        for (int round = 0; dripping && round < 300; ++round)
        {
            for (auto& d : drippers)
                d->send ("X");

            ::poll (nullptr, 0, 100); // the drip's pace, not a wait for a result
        }
    });

    // The listener takes connections in order, so the health request queues behind every dripper.
    EXPECT_EQ (healthStatus(), 200);
    // The thread uses the drippers, so it has to be joined before they are destroyed.
    dripping = false;
    drip.join();
    EXPECT_EQ (handled.load(), 0);
}

TEST_F (HostileClient, ConnectionsPastTheWorkersWaitTheirTurn)
{
    // Twelve clients meet three workers. Those that find no free worker must be queued and
    // answered, not turned away, so all twelve have to report 200.
    startWith (ServiceLimits().withMaxWorkers (3));

    std::atomic<int> ok { 0 };
    std::vector<std::thread> clients;

    for (int i = 0; i < 12; ++i)
        clients.emplace_back ([&] { ok += healthStatus() == 200 ? 1 : 0; });

    for (auto& c : clients)
        c.join();

    EXPECT_EQ (ok.load(), 12);
}

TEST_F (HostileClient, HeadAndBodyHaveDeadlines)
{
    // The limits cover the whole head and the whole body, not the gap between bytes. With a byte
    // every 50 ms the connection is never silent for long, so a limit on silence of 300 ms would
    // not end it.
    startWith (ServiceLimits().withHeadDeadlineMs (300).withBodyDeadlineMs (300));

    struct Case { const char* name; std::string sentAtOnce; std::string dripped; };
    // Four header lines and the blank line make 378 bytes, about 19 s at 50 ms each; the 200 body
    // bytes take 10 s. Had the service waited for either request to finish, the handler count
    // would no longer be 0.
    const Case cases[] = {
        { "head", "GET /echo HTTP/1.1\r\n", manyHeaderLines (4) + "\r\n" },
        { "body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 200\r\n\r\n", std::string (200, 'b') },
    };

    for (const auto& c : cases)
    {
        RawClient client (service->port());
        ASSERT_TRUE (client.send (c.sentAtOnce)) << c.name;
        // About 20 s of dripping at this pace; the deadline ends it long before.
        EXPECT_TRUE (client.dripUntilServerEnds (c.dripped, 50)) << c.name;
    }

    EXPECT_EQ (handled.load(), 0);
    EXPECT_EQ (healthStatus(), 200);
}

TEST_F (HostileClient, OversizedHeadIsRefusedWithoutReachingAHandler)
{
    startWith (ServiceLimits().withMaxHeadBytes (4096));

    RawClient client (service->port());
    // 2000 filler lines come to 192890 bytes against a limit of 4096. The result of the send is
    // not checked, because the service may close before it has taken everything.
    client.send ("GET /echo HTTP/1.1\r\nHost: x\r\n" + manyHeaderLines (2000) + "\r\n");
    const auto answer = client.readAll();

    EXPECT_EQ (handled.load(), 0) << answer.substr (0, 40);
    EXPECT_EQ (healthStatus(), 200);
}

TEST_F (HostileClient, BodiesOverTheLimitAreAnswered413)
{
    startWith (ServiceLimits().withMaxBodyBytes (1000));

    struct Case { const char* name; std::string request; const char* statusLine; int handledAfter; };
    // "7d0" is 2000 in hexadecimal, so a single chunk already exceeds the limit of 1000. chunked
    // ends properly with a zero-length chunk, while manyChunks holds 200000 bytes and no end, so
    // its answer must come before the body is complete.
    const std::string chunk = "7d0\r\n" + std::string (2000, 'c') + "\r\n";
    const std::string chunked = chunk + "0\r\n\r\n";
    std::string manyChunks;

    for (int i = 0; i < 100; ++i)
        manyChunks += chunk;

    // handledAfter is a running total: only the first case reaches the handler, and the others
    // leave the count at 1. The "announced huge" case sends 5000 of its 104857600 bytes, so the
    // 413 has to follow from the announced length alone.
    const Case cases[] = {
        { "at the limit", "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n" + std::string (1000, 'a'),
          "HTTP/1.1 200", 1 },
        { "one byte over", "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1001\r\n\r\n" + std::string (1001, 'a'),
          "HTTP/1.1 413", 1 },
        { "announced huge", "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 104857600\r\n\r\n" + std::string (5000, 'a'),
          "HTTP/1.1 413", 1 },
        { "chunked over", "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
          "HTTP/1.1 413", 1 },
        { "chunked far over", "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n" + manyChunks,
          "HTTP/1.1 413", 1 },
    };

    for (const auto& c : cases)
    {
        RawClient client (service->port());
        client.send (c.request);
        const auto answer = client.readAll();
        // Twelve characters cover "HTTP/1.1 413", the protocol and status without the reason text.
        EXPECT_EQ (answer.substr (0, 12), c.statusLine) << c.name;
        EXPECT_EQ (handled.load(), c.handledAfter) << c.name;
    }

    EXPECT_EQ (healthStatus(), 200);
}

// Every request and its whole body used to be kept for good: ten large posts grew the process by a gigabyte.
TEST_F (HostileClient, RequestLogKeepsTheLatestAndCutsBodies)
{
    // Five posts with bodies of 100 to 104 bytes meet a log of three entries with 10 body bytes
    // each.
    startWith (ServiceLimits().withLoggedRequests (3).withLoggedBodyBytes (10));

    for (int i = 0; i < 5; ++i)
    {
        const auto response = platform::http::send (Request().withUrl (service->baseUrl() + "/echo?n=" + juce::String (i))
                                                        .withMethod ("POST").withBody (juce::String::repeatedString ("x", 100 + i)));
        EXPECT_EQ (response.bodyText(), juce::String (100 + i)); // the handler saw the whole body
    }

    const auto log = service->requests();
    ASSERT_EQ (log.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        // Entries run from oldest to newest: n = 0 and 1 are gone, and index 0 holds n = 2. Its
        // body is cut to 10 bytes, while bodyBytes still gives the real size, 102.
        EXPECT_EQ (log[(size_t) i].query ("n"), juce::String (i + 2));
        EXPECT_EQ (log[(size_t) i].body, std::string (10, 'x'));
        EXPECT_EQ (log[(size_t) i].bodyBytes, (size_t) (102 + i));
        EXPECT_EQ (log[(size_t) i].client, "127.0.0.1");
    }
}

TEST_F (HostileClient, RequestLogDropsTheOldestPastItsBodyBudget)
{
    // Two bodies of 100 bytes fit into 250, a third would make 300, so the oldest entry leaves
    // each time. After five posts n = 3 and n = 4 remain, with their bodies uncut.
    startWith (ServiceLimits().withLoggedBodyBytesTotal (250));

    for (int i = 0; i < 5; ++i)
        platform::http::send (Request().withUrl (service->baseUrl() + "/echo?n=" + juce::String (i))
                                  .withMethod ("POST").withBody (juce::String::repeatedString ("x", 100)));

    const auto log = service->requests();
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0].query ("n"), "3");
    EXPECT_EQ (log[1].body.size(), 100u);
}
