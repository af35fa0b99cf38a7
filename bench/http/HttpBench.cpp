// 50 sequential loopback GETs of a small JSON endpoint: our client against the curl command line.
// curl gets the 50 addresses in one invocation (it reuses its connection, as our client does).
// Target: our client no slower than curl.

#include "devservice/DevService.h"
#include "platform/http/HttpClient.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace brisel::orvolite;

namespace
{
    static constexpr int requestsPerRound = 50;
    static constexpr int rounds = 7; // the best round of each side is compared

    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    /** One round through our client, on a fresh thread so it opens its connection anew like curl does. */
    double ourRound (const juce::String& url, bool& allGood)
    {
        double elapsed = 0;

        std::thread runner ([&]
        {
            const auto request = platform::http::Request().withUrl (url);
            const auto start = Clock::now();

            for (int i = 0; i < requestsPerRound; ++i)
            {
                auto response = platform::http::send (request);
                allGood = allGood && response.complete() && response.status == 200;
            }

            elapsed = millisecondsSince (start);
        });

        runner.join();
        return elapsed;
    }

    /** The same requests, each on a thread of its own: a new handle and a new connection every time. */
    double unpooledRound (const juce::String& url, bool& allGood)
    {
        const auto request = platform::http::Request().withUrl (url);
        const auto start = Clock::now();

        for (int i = 0; i < requestsPerRound; ++i)
        {
            std::thread single ([&] { allGood = platform::http::send (request).complete() && allGood; });
            single.join();
        }

        return millisecondsSince (start);
    }

    /** One curl run with all the addresses; returns the wall time and curl's own summed transfer times. */
    std::pair<double, double> curlRound (const juce::String& url, bool& allGood)
    {
        juce::StringArray args { "curl", "-s", "-w", "%{http_code} %{time_total}\\n" };

        for (int i = 0; i < requestsPerRound; ++i)
            args.addArray ({ url, "-o", "/dev/null" });

        juce::ChildProcess curl;
        const auto start = Clock::now();

        if (! curl.start (args, juce::ChildProcess::wantStdOut))
        {
            allGood = false;
            return { 0.0, 0.0 };
        }

        auto output = curl.readAllProcessOutput();
        curl.waitForProcessToFinish (60000);
        const auto wall = millisecondsSince (start);

        double transfers = 0;
        int ok = 0;

        for (auto& line : juce::StringArray::fromLines (output))
        {
            if (line.startsWith ("200 "))
                ++ok;

            transfers += line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue() * 1000.0;
        }

        allGood = allGood && ok == requestsPerRound && curl.getExitCode() == 0;
        return { wall, transfers };
    }
} // namespace

int main()
{
    devservice::DevService service;
    service.handle ("GET", "/api/ping", [] (const devservice::LoggedRequest&)
    {
        return devservice::Reply::text (R"({"ok":true,"service":"stand-in","version":"0.13.23.31"})", 200, "application/json");
    });

    if (! service.start())
    {
        std::fprintf (stderr, "could not start the stand-in service\n");
        return 1;
    }

    const auto url = service.baseUrl() + "/api/ping";
    bool allGood = true;
    double bestOurs = 1e300, bestUnpooled = 1e300, bestCurlWall = 1e300, bestCurlTransfers = 1e300;

    for (int round = 0; round < rounds; ++round)
    {
        bestOurs = std::min (bestOurs, ourRound (url, allGood));
        bestUnpooled = std::min (bestUnpooled, unpooledRound (url, allGood));
        auto [wall, transfers] = curlRound (url, allGood);
        bestCurlWall = std::min (bestCurlWall, wall);
        bestCurlTransfers = std::min (bestCurlTransfers, transfers);
    }

    std::printf ("%d sequential loopback GETs of %s, best of %d rounds\n", requestsPerRound, url.toRawUTF8(), rounds);
    std::printf ("  our client (platform::http::send):            %8.2f ms\n", bestOurs);
    std::printf ("  our client, new connection per request:       %8.2f ms (what the per-thread connection reuse saves)\n", bestUnpooled);
    std::printf ("  curl command line, one invocation, wall time: %8.2f ms (includes starting the process)\n", bestCurlWall);
    std::printf ("  curl command line, sum of its transfer times: %8.2f ms\n", bestCurlTransfers);
    std::printf ("  ratio ours / curl wall:      %.2f\n", bestOurs / bestCurlWall);
    std::printf ("  ratio ours / curl transfers: %.2f\n", bestOurs / bestCurlTransfers);
    std::printf ("  target: no slower than curl (ratio <= 1.00): %s\n",
                 bestOurs <= bestCurlWall ? "met" : "NOT met");
    std::fflush (stdout);

    if (! allGood)
    {
        std::printf ("  some requests failed\n");
        return 1;
    }

    return 0;
}
