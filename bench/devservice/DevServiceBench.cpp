// The stand-in executable under a hostile client: how fast a health request is answered while
// 40 clients drip their heads, whether 1,000 requests at once are all answered, and how much the
// process grows after 100 MB bodies. Prints figures; run by hand, never by ctest.
//   orvo_devservice_bench

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    using Clock = std::chrono::steady_clock;

    static constexpr int slowClients = 40;
    static constexpr int dripEveryMs = 3000;          // one header byte this often, as the probe did
    static constexpr int healthProbes = 8;            // one a second while the drippers hold on
    static constexpr int parallelRequests = 1000;
    // 104,857,600 bytes, a whole multiple of the 1 MiB piece that postBig sends, so its loop ends
    // exactly on this size after 100 pieces.
    static constexpr long long bigBody = 100LL * 1024 * 1024;
    // "Connection: close" is what lets readAnswer finish as soon as the answer is complete; on a
    // connection kept open it would sit out its whole quiet time. This is an array, so sizeof
    // minus one gives the length without the terminating zero.
    static constexpr char healthRequest[] = "GET /api/legalVersions HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    int connectTo (int port)
    {
        // A failed socket() gives -1, which connect then rejects, so both failures leave through
        // the same return below.
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            return -1;
        }

        return fd;
    }

    // Sends all bytes or reports false. The socket is blocking, so this waits whenever the peer
    // reads more slowly than we write.
    bool sendAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            // send may accept just part of the data, hence the loop. Without MSG_NOSIGNAL, writing
            // to a connection the peer has closed would raise SIGPIPE and end the bench; with it
            // the call returns -1.
            const auto n = ::send (fd, data, size, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            data += n;
            size -= (size_t) n;
        }

        return true;
    }

    /** Reads until the peer closes or waitMs pass without a byte. */
    std::string readAnswer (int fd, int waitMs)
    {
        std::string answer;
        char buffer[16384];

        for (;;)
        {
            pollfd p { fd, POLLIN, 0 };

            // The wait starts afresh for each read, so waitMs bounds one silence and not the whole
            // answer.
            if (::poll (&p, 1, waitMs) <= 0)
                break;

            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            // Zero is an orderly close and a negative value an error such as a reset; both hand
            // back what has arrived so far.
            if (n <= 0)
                break;

            answer.append (buffer, (size_t) n);
        }

        return answer;
    }

    int statusOf (const std::string& answer)
    {
        // rfind with position 0 is a starts-with test. The prefix is 9 characters long, so for
        // "HTTP/1.1 200 OK" atoi begins at "200 OK" and stops at the space. An empty or foreign
        // answer gives 0.
        return answer.rfind ("HTTP/1.1 ", 0) == 0 ? std::atoi (answer.c_str() + 9) : 0;
    }

    /** Status of one health request and how long its whole answer took. */
    std::pair<int, double> health (int port)
    {
        // The clock starts before the connect, so time spent waiting to be accepted counts as
        // well.
        const auto start = Clock::now();
        const int fd = connectTo (port);

        if (fd < 0)
            return { 0, msSince (start) };

        // The result of the send is not looked at: the status is judged by what comes back, and a
        // broken connection brings nothing.
        sendAll (fd, healthRequest, sizeof (healthRequest) - 1);
        const auto status = statusOf (readAnswer (fd, 30000));
        ::close (fd);
        return { status, msSince (start) };
    }

    /** Resident and peak sizes of a process, in KiB, from /proc. */
    std::pair<long, long> memoryOf (pid_t pid)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;
        // Both stay at -1 when the file can't be opened or lacks the line. VmHWM is the kernel's
        // high-water mark, which does not fall when memory is given back.
        long rss = -1, peak = -1;

        while (std::getline (status, line))
        {
            if (line.rfind ("VmRSS:", 0) == 0)
                rss = std::atol (line.c_str() + 6);
            else if (line.rfind ("VmHWM:", 0) == 0)
                peak = std::atol (line.c_str() + 6);
        }

        return { rss, peak };
    }

    // Owns the child process: one start() is paired with one explicit stop(). The pid is 0 before
    // the first and after the second.
    struct StandIn
    {
        pid_t pid = 0;
        int port = 0;

        bool start()
        {
            int out[2];

            if (::pipe (out) != 0)
                return false;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // The child's stdout becomes the write end of the pipe, and the read end stays with
            // the bench alone.
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
            posix_spawn_file_actions_addclose (&actions, out[0]);
            // Its one line per answer would drown the figures.
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

            const std::string program (ORVO_DEVSERVICE_EXECUTABLE);
            std::vector<char*> argv { const_cast<char*> (program.c_str()), nullptr };
            // posix_spawn returns the error number itself, so anything but 0 is a failure. The
            // bench closes its own write end right afterwards: while it held one, a child that
            // died before printing would not show up as end of stream in readAnswerLine.
            const auto spawned = ::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy (&actions);
            ::close (out[1]);

            if (spawned != 0)
                return false;

            const auto line = readAnswerLine (out[0]);
            ::close (out[0]);
            const auto colon = line.rfind (':');
            port = colon == std::string::npos ? 0 : std::atoi (line.c_str() + colon + 1);
            return port > 0;
        }

        void stop()
        {
            // kill with pid 0 would signal the bench's own process group, so this guard is needed
            // when nothing runs.
            if (pid <= 0)
                return;

            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
            pid = 0;
        }

        bool alive() const { return pid > 0 && ::kill (pid, 0) == 0; }

        // Returns what it has when the child closes the pipe or stays silent for 120 seconds;
        // start() then finds no port in it.
        static std::string readAnswerLine (int fd)
        {
            std::string line;
            char c = 0;

            // The demo packs are built before the line comes: give it time on a cold cache.
            while (line.find ('\n') == std::string::npos)
            {
                pollfd p { fd, POLLIN, 0 };

                if (::poll (&p, 1, 120000) <= 0 || ::read (fd, &c, 1) != 1)
                    break;

                line += c;
            }

            return line;
        }
    };

    void slowClientsFigure (int port)
    {
        std::vector<int> drippers;

        for (int i = 0; i < slowClients; ++i)
        {
            const int fd = connectTo (port);

            // The empty line that ends a head is missing, so the server has to keep waiting for
            // the rest of the request.
            const std::string partialHead ("GET /api/legalVersions HTTP/1.1\r\nHost: bench\r\n");

            if (fd >= 0 && sendAll (fd, partialHead.data(), partialHead.size()))
                drippers.push_back (fd);
        }

        std::atomic<bool> dripping { true };
        std::atomic<int> stillOpen { 0 };
        // The thread reads drippers without a lock, which works because the vector is complete
        // before it starts and is left alone until after the join. The two atomics carry the rest.
        std::thread drip ([&]
        {
            while (dripping)
            {
                int open = 0;

                for (auto fd : drippers)
                    if (sendAll (fd, "X", 1))
                        ++open;

                stillOpen = open;

                // The pause is cut into steps of 50 ms so that the join below waits about that
                // long at most, not the whole 3 seconds.
                for (int waited = 0; dripping && waited < dripEveryMs; waited += 50)
                    ::poll (nullptr, 0, 50);
            }
        });

        double worst = 0, total = 0;
        int answered = 0;

        for (int i = 0; i < healthProbes; ++i)
        {
            const auto [status, ms] = health (port);
            // A failed probe counts with its time too: one that ran into the 30 second wait raises
            // both the worst and the mean.
            worst = std::max (worst, ms);
            total += ms;
            answered += status == 200 ? 1 : 0;
            ::poll (nullptr, 0, 1000);
        }

        dripping = false;
        // The join has to come before the closes; otherwise the thread could write to a descriptor
        // number that is already closed or in use for something else.
        drip.join();

        for (auto fd : drippers)
            ::close (fd);

        std::printf ("health while %d clients drip a header byte every %d ms: %d/%d answered, mean %.1f ms, worst %.1f ms"
                     " (target < 1000 ms); drippers still connected at the last drip: %d\n",
                     (int) drippers.size(), dripEveryMs, answered, healthProbes, total / healthProbes, worst, stillOpen.load());
    }

    // Opens all connections first, then sends on all, then reads them in turn. An answer that
    // comes early waits in its socket's buffer, so reading one by one does not hold the server to
    // one request at a time.
    void parallelFigure (int port)
    {
        const auto start = Clock::now();
        std::vector<int> sockets;

        for (int i = 0; i < parallelRequests; ++i)
        {
            const int fd = connectTo (port);

            if (fd >= 0)
                sockets.push_back (fd);
        }

        const auto connected = sockets.size();

        for (auto fd : sockets)
            sendAll (fd, healthRequest, sizeof (healthRequest) - 1);

        int ok = 0;

        for (auto fd : sockets)
        {
            ok += statusOf (readAnswer (fd, 30000)) == 200 ? 1 : 0;
            ::close (fd);
        }

        const auto after = health (port);
        std::printf ("%d parallel requests: %zu connected, %d answered 200 in %.0f ms; a health request after: %d in %.1f ms\n",
                     parallelRequests, connected, ok, msSince (start), after.first, after.second);
    }

    /** Posts 100 MB (announced, or chunked without a length) and reads the answer. */
    std::pair<int, long long> postBig (int port, bool chunked)
    {
        const int fd = connectTo (port);

        if (fd < 0)
            return { 0, 0 };

        const std::string head = std::string ("POST /api/verifyOrvoLoginCode HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n")
                                 + (chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string (bigBody) + "\r\n\r\n");
        sendAll (fd, head.data(), head.size());

        const std::string piece (1024 * 1024, 'b');
        // Hexadecimal 100000 is 1,048,576, the size of piece. The two must change together, or the
        // chunk framing no longer fits the data.
        const std::string chunkLine = "100000\r\n"; // 1 MiB in hex
        long long sent = 0;

        while (sent < bigBody)
        {
            if (chunked && ! sendAll (fd, chunkLine.data(), chunkLine.size()))
                break;

            // A failed send means the server has closed the connection, as it may when it refuses
            // a body of this size. The loop ends there and the answer is still read.
            if (! sendAll (fd, piece.data(), piece.size()) || (chunked && ! sendAll (fd, "\r\n", 2)))
                break;

            // Counts whole pieces handed to the kernel, which may be more than the server has
            // read.
            sent += (long long) piece.size();
        }

        // The zero-length chunk ends a chunked body and is sent when all the data went out.
        if (chunked && sent >= bigBody)
            sendAll (fd, "0\r\n\r\n", 5);

        const auto status = statusOf (readAnswer (fd, 5000));
        ::close (fd);
        return { status, sent };
    }

    void memoryFigure (const StandIn& standIn)
    {
        // Taken once for both posts, so the growth printed for the chunked body includes what the
        // first post left behind.
        const auto before = memoryOf (standIn.pid);

        for (const bool chunked : { false, true })
        {
            const auto [status, sent] = postBig (standIn.port, chunked);
            const auto after = memoryOf (standIn.pid);
            std::printf ("100 MB body (%s): answered %d after %lld MiB sent; resident %ld -> %ld KiB (+%ld), peak +%ld KiB"
                         " (limits: body 8192 KiB, logged bodies 32768 KiB)\n",
                         chunked ? "chunked" : "Content-Length", status, sent / (1024 * 1024),
                         before.first, after.first, after.first - before.first, after.second - before.second);
        }
    }
} // namespace

int main()
{
    // A thousand sockets at once, here and in the stand-in (which inherits the limit).
    rlimit files {};

    if (::getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        // Raising the soft limit up to the hard one needs no privilege. It must happen before
        // start(), since a child takes its limits over when it is spawned.
        files.rlim_cur = files.rlim_max;
        ::setrlimit (RLIMIT_NOFILE, &files);
    }

    StandIn standIn;

    if (! standIn.start())
    {
        std::printf ("the stand-in did not start\n");
        return 1;
    }

    std::printf ("stand-in pid %d on port %d\n", (int) standIn.pid, standIn.port);
    const auto start = memoryOf (standIn.pid);

    slowClientsFigure (standIn.port);
    parallelFigure (standIn.port);
    memoryFigure (standIn);

    // Read while the child still runs: its /proc entry goes away once stop() has collected it.
    const auto end = memoryOf (standIn.pid);
    const auto last = health (standIn.port);
    std::printf ("after all: stand-in %s, health %d; resident %ld -> %ld KiB over the whole run\n",
                 standIn.alive() ? "alive" : "gone", last.first, start.first, end.first);
    standIn.stop();
    return 0;
}
