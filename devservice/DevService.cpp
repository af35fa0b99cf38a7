/*
 * Serves scripted answers and hosted files over HTTP, with deliberate faults where asked. Each
 * accepted socket is run by process_and_close_socket, whose ConnectionStream enforces deadlines
 * and sizes; the library parses the request and calls Impl::dispatch, which logs it and picks a
 * handler, hosted content or a 404. Afterwards the library's logger calls answered, which informs
 * the observer. Thread-local variables link stream, dispatcher and logger for the request in hand.
 * One mutex guards the handler and content maps, the log and the set of connections. A service
 * that has been stopped cannot be started again.
 */
#include "devservice/DevService.h"
#include "devservice/ConnectionPool.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace brisel::orvolite::devservice
{

//==============================================================================
juce::String LoggedRequest::header (const juce::String& name) const
{
    // Header names are compared without case, and the first of several equal names wins.
    for (auto& [key, value] : headers)
        if (key.equalsIgnoreCase (name))
            return value;

    return {};
}

juce::String LoggedRequest::query (const juce::String& name) const
{
    auto queryText = path.fromFirstOccurrenceOf ("?", false, false);

    for (auto& pair : juce::StringArray::fromTokens (queryText, "&", ""))
    {
        // The key is unescaped before it is compared, so "?a%20b=1" answers query ("a b") with
        // "1". The first match wins; a key without "=" gives empty text, just like an absent one.
        auto key = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));

        if (key == name)
            return juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false));
    }

    return {};
}

Reply Reply::json (const juce::var& value, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = juce::JSON::toString (value, true).toStdString();
    return reply;
}

Reply Reply::text (const juce::String& text, int status, const juce::String& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = text.toStdString();
    reply.contentType = contentType;
    return reply;
}

Reply Reply::redirect (const juce::String& location, int status)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    reply.headers.emplace_back ("Location", location);
    return reply;
}

//==============================================================================
namespace
{
    static constexpr int listenBacklog = 1024;        // the library's own is 5; bursts of connections wait, not retry
    static constexpr int keepAliveIdleMs = 5000;
    static constexpr int keepAliveMaxRequests = 1000;
    static constexpr int socketTimeoutMs = 5000;      // a client that stops reading or writing
    static constexpr size_t chunkBytes = 128 * 1024;
    static constexpr size_t chunkLineMargin = 64 * 1024;  // read past the body limit for chunk lines
    static constexpr int slowBodyTicksPerSecond = 20;
    static constexpr size_t longBodyExtraBytes = 512;  // what a lengthened body carries past its range

    // The head of the request being processed on this worker, captured as it was read, so the
    // log keeps the header lines in their order and spelling.
    thread_local std::string* currentHead = nullptr;
    thread_local bool bodyOverLimit = false;  // the request in hand sent more body than the limit
    // It is -1 while the worker has no connection in hand, which makes peerGone answer false.
    thread_local int currentSocket = -1;
    // The address of the request that dispatch last saw. answered compares it to recognise
    // requests the library answered alone; it is not dereferenced.
    thread_local const httplib::Request* dispatchedRequest = nullptr;

    bool waitFor (int fd, short events, int timeoutMs)
    {
        pollfd p { fd, events, 0 };

        for (;;)
        {
            auto r = ::poll (&p, 1, timeoutMs);

            // A signal that interrupts poll is not a time-out, so the wait starts again.
            if (r < 0 && errno == EINTR)
                continue;

            // Also true for a hang-up or socket error, which poll reports unasked; the recv or
            // send that follows then shows the failure.
            return r > 0;
        }
    }

    /** The peer closed its side (a cancelled download): stop sending to it. */
    bool peerGone()
    {
        if (currentSocket < 0)
            return false;

        // The zero time-out makes this a look without waiting. POLLRDHUP has to be requested, and
        // it also fires when the client has shut down only its sending side.
        pollfd p { currentSocket, POLLRDHUP, 0 };
        return ::poll (&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    using SteadyClock = std::chrono::steady_clock;

    /** The Content-Length of a complete head, or -1 when it names none. */
    long long announcedLength (const std::string& head)
    {
        auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (head.data(), (int) head.size()));

        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("Content-Length"))
            {
                auto value = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
                // Plain digits are required: "12" gives 12, while "+12" or an empty value gives
                // -1, as if no length had been named.
                return value.containsOnly ("0123456789") && value.isNotEmpty() ? value.getLargeIntValue() : -1;
            }

        return -1;
    }

    /** One accepted connection, read through a small buffer (the library reads the head byte by byte).
        Each request's head and body must arrive within their deadlines and sizes; a read past them
        fails, which ends the connection. */
    class ConnectionStream final : public httplib::Stream
    {
    public:
        ConnectionStream (int socketFd, const ServiceLimits& l) : fd (socketFd), limits (l) {}

        using httplib::Stream::write;

        // Bytes left over after one request may be the start of the next. The connection loop asks
        // here before it polls, because poll cannot see bytes that were already received.
        bool hasBuffered() const { return readPos < readEnd; }

        /** A new request starts: its head is captured into head as it is read. */
        void beginRequest (std::string& head)
        {
            // The string must outlive the reading of the head; capture drops the pointer at the
            // blank line. The read buffer is kept as it is, since it may already hold the first
            // bytes of this request.
            capturedHead = &head;
            phase = Phase::head;
            phaseEnds = SteadyClock::now() + std::chrono::milliseconds (limits.headDeadlineMs);
            bodyRead = 0;
            bodyOverLimit = false;
        }

        bool is_readable() const override { return hasBuffered() || waitFor (fd, POLLIN, readWaitMs()); }
        bool is_writable() const override { return waitFor (fd, POLLOUT, socketTimeoutMs); }

        // The phase decides how bytes are accounted for: head bytes go through capture, body bytes
        // are added to bodyRead. Because the library takes the head one byte at a time, the phase
        // changes exactly at the blank line and no body byte is counted as head.
        ssize_t read (char* ptr, size_t size) override
        {
            // Past the deadline even bytes already here are refused, or a fast drip would go on.
            if (phase == Phase::refused || SteadyClock::now() >= phaseEnds)
                return -1;

            if (phase == Phase::body)
            {
                // A body the library is only skipping still holds the worker: stop reading it.
                if (bodyRead >= bodyReadLimit)
                {
                    bodyOverLimit = true;
                    return -1;
                }

                // Cut to what is left, so bodyRead can reach bodyReadLimit but not pass it and the
                // subtraction cannot wrap around.
                size = std::min (size, bodyReadLimit - bodyRead);
            }

            if (! hasBuffered())
            {
                if (! waitFor (fd, POLLIN, readWaitMs()))
                    return -1;

                auto n = ::recv (fd, buffer, sizeof (buffer), 0);

                // 0 means the peer closed and a negative value is an error; both go to the library
                // unchanged.
                if (n <= 0)
                    return n;

                // The buffer is refilled only after it has been used up, so nothing unread is
                // overwritten.
                readPos = 0;
                readEnd = (size_t) n;
            }

            auto n = std::min (size, readEnd - readPos);
            std::memcpy (ptr, buffer + readPos, n);
            readPos += n;

            if (phase == Phase::body)
                bodyRead += n;
            else if (! capture (ptr, n))
                return -1;

            return (ssize_t) n;
        }

        ssize_t write (const char* ptr, size_t size) override
        {
            if (! waitFor (fd, POLLOUT, socketTimeoutMs))
                return -1;

            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE, which by default ends the process. Fewer bytes than asked may go out; the
            // count is passed back.
            return ::send (fd, ptr, size, MSG_NOSIGNAL);
        }

        void get_remote_ip_and_port (std::string& ip, int& port) const override { describe (true, ip, port); }
        void get_local_ip_and_port (std::string& ip, int& port) const override  { describe (false, ip, port); }
        socket_t socket() const override { return fd; }

    private:
        enum class Phase { head, body, refused };

        /** How long a read may wait: the idle time-out, cut to what is left of the phase's deadline. */
        int readWaitMs() const
        {
            // With 1200 ms left a read waits at most 1200 ms, with 30000 ms left at most 5000. A
            // deadline already passed gives 0, because poll would take a negative time as an
            // endless wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (phaseEnds - SteadyClock::now()).count();
            return (int) std::max<long long> (0, std::min<long long> (socketTimeoutMs, left));
        }

        bool capture (const char* data, size_t n)
        {
            if (capturedHead == nullptr)
                return true;

            capturedHead->append (data, n);

            // Tested before the search for the blank line, so a head over the limit is refused
            // even when this very read completes it.
            if (capturedHead->size() > limits.maxHeadBytes)
            {
                phase = Phase::refused;
                return false;
            }

            // Only the bytes just added can complete the blank line.
            const auto from = capturedHead->size() - std::min (capturedHead->size(), n + 3);

            // The three extra bytes catch a separator split across reads: when "\r\n\r" is already
            // held and "\n" arrives, the search starts at the first "\r".
            if (capturedHead->find ("\r\n\r\n", from) == std::string::npos)
                return true;

            // The library skips an announced body past the limit by reading it, and takes chunked
            // bodies of any size: an announced length past the limit is not read at all, any other
            // body at most to the limit and a margin for chunk lines.
            const auto announced = announcedLength (*capturedHead);
            // With a body limit of 1000, an announced 1001 gives 0, so the first body read fails
            // and sets bodyOverLimit. An announced 1000, or a chunked body, may be read up to 1000
            // + 65536 bytes.
            bodyReadLimit = announced > (long long) limits.maxBodyBytes ? 0 : limits.maxBodyBytes + chunkLineMargin;
            capturedHead = nullptr;
            phase = Phase::body;
            phaseEnds = SteadyClock::now() + std::chrono::milliseconds (limits.bodyDeadlineMs);
            return true;
        }

        void describe (bool remote, std::string& ip, int& port) const
        {
            // Large enough for either address family. When the lookup fails, ip and port keep the
            // values the caller gave them.
            sockaddr_storage address {};
            socklen_t length = sizeof (address);
            auto* raw = reinterpret_cast<sockaddr*> (&address);

            if ((remote ? ::getpeername (fd, raw, &length) : ::getsockname (fd, raw, &length)) != 0)
                return;

            char text[INET6_ADDRSTRLEN] = {};

            if (address.ss_family == AF_INET)
            {
                auto* v4 = reinterpret_cast<sockaddr_in*> (&address);
                ::inet_ntop (AF_INET, &v4->sin_addr, text, sizeof (text));
                port = ntohs (v4->sin_port);
            }
            else if (address.ss_family == AF_INET6)
            {
                auto* v6 = reinterpret_cast<sockaddr_in6*> (&address);
                ::inet_ntop (AF_INET6, &v6->sin6_addr, text, sizeof (text));
                port = ntohs (v6->sin6_port);
            }

            ip = text;
        }

        int fd;
        // Refers to the limits inside Impl, so a stream must not outlive the service.
        const ServiceLimits& limits;
        char buffer[4096];
        // The unread bytes are those from readPos up to, but not including, readEnd; equal values
        // mean the buffer is empty.
        size_t readPos = 0, readEnd = 0;
        std::string* capturedHead = nullptr;
        Phase phase = Phase::head;
        // Starts as the current time, so a read before beginRequest has set a real deadline is
        // refused.
        SteadyClock::time_point phaseEnds = SteadyClock::now();
        size_t bodyRead = 0, bodyReadLimit = 0;
    };

    // One hosted path. Requests hold it through a shared_ptr, so an entry that is replaced in the
    // map lives on until the last body using it is done.
    struct HostedContent
    {
        std::shared_ptr<const std::string> bytes; // either the bytes...
        juce::File file;                          // ...or a file read as it is sent
        // Taken once when the content is hosted; a file that changes size later is still announced
        // with this length.
        juce::int64 length = 0;
        FileOptions options;
        FileGuard guard;
        std::atomic<int> requestCount { 0 };
    };

    struct ByteRange
    {
        // Both ends are included, as in the header, so 0 to 0 is one byte.
        juce::int64 first = 0, last = 0;
    };

    // In serve, none leads to 200 with the whole content, satisfiable to 206 and unsatisfiable to
    // 416.
    enum class RangeAsk { none, satisfiable, unsatisfiable };

    /** A single "bytes=" range; several ranges or another unit are answered with the whole content. */
    RangeAsk parseRange (const juce::String& header, juce::int64 length, ByteRange& range)
    {
        auto text = header.trim();

        if (! text.startsWithIgnoreCase ("bytes="))
            return RangeAsk::none;

        auto rangeText = text.substring (6).trim();

        if (rangeText.containsChar (',') || ! rangeText.containsChar ('-'))
            return RangeAsk::none;

        auto firstText = rangeText.upToFirstOccurrenceOf ("-", false, false).trim();
        auto lastText = rangeText.fromFirstOccurrenceOf ("-", false, false).trim();

        // Empty text passes containsOnly, so "5-" and "-5" get through, while a lone "-" names no
        // number and is ignored.
        if (! firstText.containsOnly ("0123456789") || ! lastText.containsOnly ("0123456789")
            || (firstText.isEmpty() && lastText.isEmpty()))
            return RangeAsk::none;

        if (firstText.isEmpty())
        {
            // A missing start asks for the last bytes: "-100" of 1000 gives 900 to 999, and
            // "-5000" gives the whole content. "-0", or any suffix of empty content, cannot be
            // satisfied.
            auto suffix = lastText.getLargeIntValue();

            if (suffix <= 0 || length == 0)
                return RangeAsk::unsatisfiable;

            range = { std::max<juce::int64> (0, length - suffix), length - 1 };
            return RangeAsk::satisfiable;
        }

        auto first = firstText.getLargeIntValue();

        // An end before the start, such as "9-5", makes the header invalid, not unsatisfiable.
        // This comes before the length check, so "9-5" is ignored even for content of 3 bytes.
        if (lastText.isNotEmpty() && lastText.getLargeIntValue() < first)
            return RangeAsk::none;

        if (first >= length)
            return RangeAsk::unsatisfiable;

        auto last = lastText.isEmpty() ? length - 1 : lastText.getLargeIntValue();

        // An end past the content is pulled back: "900-5000" of 1000 bytes gives 900 to 999.
        range = { first, std::min (last, length - 1) };
        return RangeAsk::satisfiable;
    }

    /** The request as handlers and the log see it, with at most bodyLimit bytes of its body. */
    LoggedRequest toLogged (const httplib::Request& req, const std::string* head, size_t bodyLimit = std::string::npos)
    {
        LoggedRequest logged;
        logged.method = juce::String::fromUTF8 (req.method.c_str());
        logged.path = juce::String::fromUTF8 (req.target.c_str());
        logged.body = req.body.substr (0, bodyLimit);
        // The full size is kept even when the stored body is cut.
        logged.bodyBytes = req.body.size();
        logged.client = juce::String::fromUTF8 (req.remote_addr.c_str());

        if (logged.path.isEmpty())
            logged.path = juce::String::fromUTF8 (req.path.c_str());

        // A complete captured head gives the header lines in the order and spelling they were
        // sent. Without one the library's own header map is used, minus the four address entries
        // the library adds to it.
        if (head != nullptr && head->find ("\r\n\r\n") != std::string::npos)
        {
            auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (head->data(), (int) head->size()));

            for (int i = 1; i < lines.size(); ++i)
            {
                auto colon = lines[i].indexOfChar (':');

                // Skips the empty lines that end the head and any line without a name before the
                // colon.
                if (colon > 0)
                    logged.headers.emplace_back (lines[i].substring (0, colon), lines[i].substring (colon + 1).trim());
            }
        }
        else
        {
            for (auto& [name, value] : req.headers)
                if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                    logged.headers.emplace_back (juce::String::fromUTF8 (name.c_str()), juce::String::fromUTF8 (value.c_str()));
        }

        return logged;
    }
} // namespace

//==============================================================================
struct DevService::Impl
{
    /** The library's server, with our own connection loop: connections are tracked so that
        stop() can close idle keep-alive connections at once instead of waiting them out. */
    class Server final : public httplib::Server
    {
    public:
        explicit Server (Impl& o) : owner (o) {}

        // Calling listen again on a listening socket just changes the length of its queue, so this
        // can follow the library's bind.
        void raiseBacklog()
        {
            auto fd = svr_sock_.load();

            if (fd != INVALID_SOCKET)
                ::listen (fd, listenBacklog);
        }

    private:
        // Holds a pool worker for the whole life of one connection: register the socket, serve
        // requests until one ends the connection, then unregister and close it.
        bool process_and_close_socket (socket_t sock) override
        {
            // track refuses once stop has begun. The socket is then in no list that stop goes
            // through, so it is closed right here.
            if (! owner.track (sock))
            {
                ::close (sock);
                return false;
            }

            // Head and body go out in separate writes: without this, Nagle and the client's
            // delayed ACK hold every small body back by 40 ms.
            int noDelay = 1;
            ::setsockopt (sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));

            currentSocket = sock;
            // One stream serves all requests of the connection, because bytes received beyond one
            // request belong to the next.
            ConnectionStream stream (sock, owner.limits);
            std::string head;
            auto ok = true;

            for (int served = 0; served < keepAliveMaxRequests && ! owner.stopping; ++served)
            {
                // The idle wait between requests happens here, outside the head deadline, which
                // beginRequest starts only once bytes have arrived.
                if (! stream.hasBuffered() && ! waitFor (sock, POLLIN, keepAliveIdleMs))
                    break;

                // capture appends, so the previous request's head has to go first.
                head.clear();
                stream.beginRequest (head);
                currentHead = &head;
                // Without this reset an old address could match a new request object that happens
                // to lie in the same place.
                dispatchedRequest = nullptr;

                auto closed = false;
                // The last permitted request is marked as closing, so the client learns not to
                // send another on this connection.
                ok = process_request (stream, served + 1 == keepAliveMaxRequests, closed, [] (httplib::Request&) {});

                if (! ok || closed)
                    break;
            }

            // The worker goes on to other connections and head is about to be destroyed, so
            // neither may stay behind in the thread's variables.
            currentHead = nullptr;
            currentSocket = -1;
            owner.untrackAndClose (sock);
            return ok;
        }

        Impl& owner;
    };

    explicit Impl (ServiceLimits l) : limits (l), server (*this) {}

    bool track (int fd)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // Checked under the mutex that stop holds while it sets the flag and shuts down the
        // tracked sockets, so a new connection is either refused here or reached there.
        if (stopping)
            return false;

        connections.insert (fd);
        return true;
    }

    void untrackAndClose (int fd)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The number leaves the set before the close and under the lock. The system may reuse it
        // at once, and stop could otherwise shut down an unrelated socket.
        connections.erase (fd);
        ::shutdown (fd, SHUT_RDWR);
        ::close (fd);
    }

    /** Waits up to ms; returns early (false) when the service stops. */
    bool pause (int ms)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // wait_for returns the predicate's value, which is true when stopping, so the negation
        // gives true for a full wait. The mutex is taken here, so the caller must not hold it.
        return ! stopCondition.wait_for (lock, std::chrono::milliseconds (ms), [this] { return stopping.load(); });
    }

    /** Keeps a copy in the log, its body cut to the limit, dropping the oldest past the count. */
    void record (const LoggedRequest& logged)
    {
        // Copied field by field, so that a large body is not duplicated just to be cut afterwards.
        LoggedRequest kept;
        kept.method = logged.method;
        kept.path = logged.path;
        kept.headers = logged.headers;
        kept.body = logged.body.substr (0, limits.loggedBodyBytes);
        kept.bodyBytes = logged.bodyBytes;
        kept.client = logged.client;

        const std::lock_guard<std::mutex> lock (mutex);

        if (limits.loggedRequests == 0)
            return;

        // Old entries go for either of two limits. With a total limit of 100 bytes, bodies of 60
        // and 30 in the log and one of 50 arriving, the 60 is dropped and 80 bytes remain.
        while (! log.empty() && (log.size() >= limits.loggedRequests
                                 || logBodyTotal + kept.body.size() > limits.loggedBodyBytesTotal))
        {
            logBodyTotal -= log.front().body.size();
            log.pop_front();
        }

        // A body that alone exceeds the total has emptied the log by now and is cut, so
        // logBodyTotal stays within its limit.
        if (kept.body.size() > limits.loggedBodyBytesTotal)
            kept.body.resize (limits.loggedBodyBytesTotal);

        logBodyTotal += kept.body.size();
        log.push_back (std::move (kept));
    }

    void dispatch (const httplib::Request& req, httplib::Response& res)
    {
        // Range is answered here, per fault mode; the library must not cut our bodies again.
        const_cast<httplib::Request&> (req).ranges.clear();
        // Tells answered that this request is recorded here, so it does not enter the log twice.
        dispatchedRequest = &req;

        auto logged = toLogged (req, currentHead);
        // Recorded before the size check, so requests refused with 413 appear in the log as well.
        record (logged);

        if (req.body.size() > limits.maxBodyBytes)
        {
            res.status = 413;
            res.set_content (R"({"ok":false,"reason":"payload_too_large"})", "application/json");
            return;
        }

        const auto method = logged.method;
        // The lookup uses the library's path without the query; logged.path holds the target as it
        // was sent.
        const auto path = juce::String::fromUTF8 (req.path.c_str());

        Handler handler;
        std::shared_ptr<HostedContent> content;

        {
            const std::lock_guard<std::mutex> lock (mutex);

            // A handler for the exact method comes before a "*" handler, and both come before
            // hosted content, so a handler can cover a hosted path. Hosted content asked for with
            // a method other than GET or HEAD ends as a 404.
            if (auto it = handlers.find (method + " " + path); it != handlers.end())
                handler = it->second;
            else if (auto any = handlers.find ("* " + path); any != handlers.end())
                handler = any->second;
            else if (auto file = hosted.find (path); file != hosted.end() && (method == "GET" || method == "HEAD"))
                content = file->second;
        }

        if (handler)
        {
            // Runs on a copy and without the lock, so the handler can call back into the service,
            // and removing it meanwhile does not disturb this request.
            auto reply = handler (logged);

            if (reply.delayMs > 0)
                pause (reply.delayMs);

            answer (reply, res);
            return;
        }

        if (content != nullptr)
        {
            if (content->guard)
            {
                // A reply from the guard is sent instead of the content; an empty result lets the
                // request through.
                if (auto refusal = content->guard (logged))
                {
                    answer (*refusal, res);
                    return;
                }
            }

            serve (content, req, res);
            return;
        }

        res.status = 404;
        res.set_content (R"({"ok":false,"reason":"not_found"})", "application/json");
    }

    void answer (const Reply& reply, httplib::Response& res)
    {
        res.status = reply.status;

        for (auto& [name, value] : reply.headers)
            res.set_header (name.toStdString(), value.toStdString());

        // HTTP gives these statuses no body, so body and content type are dropped while the
        // headers above stay.
        const bool bodiless = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);

        if (bodiless)
            return;

        if (reply.pace == BodyPace::whole || reply.body.empty())
        {
            res.set_content (reply.body, reply.contentType.toStdString());
            return;
        }

        // The provider runs after this function has returned, when the reply may be gone, so it
        // shares ownership of a copy.
        auto body = std::make_shared<std::string> (reply.body);
        const auto pace = reply.pace;
        const auto everyMs = std::max (1, reply.dripEveryMs);

        // The full length is announced at once. When the provider returns false, the client is
        // left with fewer bytes than promised and a closed connection.
        res.set_content_provider (body->size(), reply.contentType.toStdString(),
            [this, body, pace, everyMs] (size_t offset, size_t, httplib::DataSink& sink)
            {
                if (pace == BodyPace::silentAfterHeaders)
                {
                    // Nothing more until the client leaves or the service stops.
                    while (! peerGone() && pause (50)) {}
                    return false;
                }

                if (stopping || offset >= body->size() || ! pause (everyMs) || peerGone())
                    return false;

                // One byte per call, each after a pause: 20 bytes at 100 ms take about two
                // seconds.
                return sink.write (body->data() + offset, 1);
            });
    }

    void serve (const std::shared_ptr<HostedContent>& content, const httplib::Request& req, httplib::Response& res)
    {
        // The first request gets 1. Requests later answered with 416 are counted too.
        const auto serial = ++content->requestCount;
        const auto fault = content->options.fault;
        const auto length = content->length;
        const auto type = content->options.contentType.toStdString();

        // The whole content by default; for empty content last is -1, which makes rangeCount 0
        // further down.
        ByteRange range { 0, length - 1 };
        auto ask = RangeAsk::none;

        if (req.has_header ("Range") && fault != FileFault::ignoreRange)
        {
            ask = parseRange (juce::String::fromUTF8 (req.get_header_value ("Range").c_str()), length, range);

            // Applies only when a Range header was sent, so a plain request for the same path
            // still gets the content.
            if (fault == FileFault::alwaysRangeNotSatisfiable)
                ask = RangeAsk::unsatisfiable;
        }

        res.set_header ("Accept-Ranges", "bytes");

        if (ask == RangeAsk::unsatisfiable)
        {
            res.status = 416;
            res.set_header ("Content-Range", "bytes */" + std::to_string (length));
            res.set_content ("", type);
            return;
        }

        if (ask == RangeAsk::satisfiable)
        {
            res.status = 206;
            res.set_header ("Content-Range", "bytes " + std::to_string (range.first) + "-" + std::to_string (range.last)
                                                 + "/" + std::to_string (length));
        }
        else
        {
            res.status = 200;
        }

        const auto rangeCount = (size_t) (range.last - range.first + 1);
        // This is the announced length. With longBody a range of 1000 bytes is announced as 1512,
        // while Content-Range above still names 1000.
        const auto count = rangeCount + (fault == FileFault::longBody ? longBodyExtraBytes : 0);

        if (length == 0 || rangeCount == 0)
        {
            res.set_content ("", type);
            return;
        }

        // Later requests of a changing file see every byte flipped by a mask of their own.
        const auto mask = (fault == FileFault::changesBetweenRequests && serial > 1) ? (uint8_t) ((serial - 1) % 255 + 1) : (uint8_t) 0;
        // A short body announces count but stops halfway: of 1000 promised bytes 500 are sent.
        const auto sendLimit = fault == FileFault::shortBody ? count / 2 : count;
        // Counted from the start of the range, not of the content: for a range of 1000 bytes it is
        // the byte at 500. The largest size_t stands for no corruption, as no piece reaches it.
        const auto corruptAt = fault == FileFault::corruptBytes ? rangeCount / 2 : std::numeric_limits<size_t>::max();
        // -1 means full speed, while 0 is a rate of its own: the headers go out and the body never
        // follows.
        const auto slowRate = fault == FileFault::slowBody ? content->options.bytesPerSecond : (juce::int64) -1;

        std::shared_ptr<juce::FileInputStream> stream;

        // Opened once per request and kept by the provider, so each request has a read position of
        // its own.
        if (content->bytes == nullptr)
            stream = std::make_shared<juce::FileInputStream> (content->file);

        auto buffer = std::make_shared<std::vector<char>> (chunkBytes);

        // The library calls this repeatedly with the offset inside the announced body. The
        // captured pointers keep content, file stream and buffer alive after serve has returned.
        res.set_content_provider (count, type,
            [this, content, stream, buffer, start = range.first, sendLimit, mask, slowRate, corruptAt] (size_t offset, size_t wanted, httplib::DataSink& sink)
            {
                if (stopping || offset >= sendLimit)
                    return false; // closes the connection: the body stays short

                auto n = std::min ({ wanted, chunkBytes, sendLimit - offset });

                if (slowRate == 0)
                {
                    // Sends nothing at all until the client leaves or the service stops.
                    while (! peerGone() && pause (50)) {}
                    return false;
                }

                if (slowRate > 0)
                {
                    // At 1000 bytes per second this sends 50 bytes after a pause of 50 ms. Rates
                    // below 20 come down to single bytes: 10 per second means one byte every 100
                    // ms.
                    n = std::min (n, (size_t) std::max<juce::int64> (1, slowRate / slowBodyTicksPerSecond));

                    if (! pause ((int) std::max<juce::int64> (1, (juce::int64) n * 1000 / slowRate)) || peerGone())
                        return false;
                }

                const auto sourceOffset = start + (juce::int64) offset;
                // A lengthened body runs on past the content's end with zeros.
                const auto fromSource = (size_t) juce::jlimit<juce::int64> (0, (juce::int64) n, content->length - sourceOffset);

                // For a long body over 1000 bytes of content, a piece of 612 bytes at offset 900
                // takes 100 from the source and 512 zeros. After a range that ends earlier, the
                // extra bytes are the content that follows it.
                if (fromSource < n)
                    std::memset (buffer->data() + fromSource, 0, n - fromSource);

                if (content->bytes != nullptr)
                {
                    if (fromSource > 0)
                        std::memcpy (buffer->data(), content->bytes->data() + sourceOffset, fromSource);
                }
                else if (fromSource > 0)
                {
                    // The headers have already gone out, so a file that cannot be opened or has
                    // become shorter can only end the body early.
                    if (stream == nullptr || stream->failedToOpen() || ! stream->setPosition (sourceOffset)
                        || stream->read (buffer->data(), (int) fromSource) != (int) fromSource)
                        return false;
                }

                // Only the piece that covers the position is changed, wherever the library happens
                // to cut the pieces.
                if (corruptAt >= offset && corruptAt < offset + n)
                    (*buffer)[corruptAt - offset] = (char) ((uint8_t) (*buffer)[corruptAt - offset] ^ 0xff);

                // The second request has mask 2, the third 3 and the 255th 255; the 256th starts
                // again at 1. The mask of a later request is never 0, so each of its bytes differs
                // from the source.
                if (mask != 0)
                    for (size_t i = 0; i < n; ++i)
                        (*buffer)[i] = (char) ((uint8_t) (*buffer)[i] ^ mask);

                return sink.write (buffer->data(), n);
            });
    }

    /** Called by the library after every answer, including the ones it gives itself (a bad request line). */
    void answered (const httplib::Request& req, const httplib::Response& res)
    {
        // Requests the library refuses by itself do not reach dispatch, so they are logged here,
        // with headers from the library's map.
        const bool dispatched = dispatchedRequest == &req;
        dispatchedRequest = nullptr;

        AnswerObserver observer;
        LoggedRequest logged;

        if (! dispatched || answerObserver)
            logged = toLogged (req, nullptr, limits.loggedBodyBytes);

        if (! dispatched)
            record (logged);

        {
            const std::lock_guard<std::mutex> lock (mutex);
            observer = answerObserver;
        }

        // Called without the lock, because an observer that asks for requests() would otherwise
        // block on the mutex its own thread holds.
        if (observer)
            observer (logged, res.status);
    }

    // Constant after construction, so workers read it without the lock. It is declared before the
    // server and so is still there while the server is destroyed.
    const ServiceLimits limits;
    Server server;
    std::thread listener;
    int boundPort = 0;
    juce::String boundHost { "127.0.0.1" };
    bool started = false;

    mutable std::mutex mutex;
    std::condition_variable stopCondition;
    // Set by stop and not cleared again. Atomic because loops read it without the mutex; it is
    // still written under the mutex, so that a worker entering pause cannot miss the wake-up.
    std::atomic<bool> stopping { false };
    // The sockets being served now. stop only shuts them down; closing is left to their workers.
    std::set<int> connections;
    // The key is the upper-case method or "*", a space and the path, as in "GET /api/x".
    std::map<juce::String, Handler> handlers;
    std::map<juce::String, std::shared_ptr<HostedContent>> hosted;
    std::deque<LoggedRequest> log;
    size_t logBodyTotal = 0;  // of the bodies in the log
    AnswerObserver answerObserver;
};

//==============================================================================
DevService::DevService() : DevService (ServiceLimits {})
{
}

DevService::DevService (ServiceLimits limits) : impl (std::make_unique<Impl> (limits))
{
    auto& server = impl->server;
    // The library takes ownership of the pool it asks for here.
    server.new_task_queue = [this] { return new ConnectionPool (impl->limits.maxWorkers); };
    server.set_payload_max_length (impl->limits.maxBodyBytes);
    // The library's default also sets SO_REUSEPORT, which lets a second server share a busy port.
    server.set_socket_options ([] (socket_t fd)
    {
        // Allows the port to be bound again while old connections on it are still timing out.
        int on = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    });
    // The connection loop above does the real counting and waiting; the same figures go to the
    // library so that what it tells clients agrees.
    server.set_keep_alive_max_count (keepAliveMaxRequests);
    server.set_keep_alive_timeout (keepAliveIdleMs / 1000);

    // Every path of every method goes to one dispatcher, so handlers can change while serving.
    static const std::string everyPath = R"([\s\S]*)";
    auto dispatch = [this] (const httplib::Request& req, httplib::Response& res) { impl->dispatch (req, res); };
    // The library sends HEAD requests through the Get handlers too, which is how dispatch comes to
    // see them.
    server.Get (everyPath, dispatch);
    server.Post (everyPath, dispatch);
    server.Put (everyPath, dispatch);
    server.Patch (everyPath, dispatch);
    server.Delete (everyPath, dispatch);
    server.Options (everyPath, dispatch);
    // A body cut off at the limit fails as a bad request inside the library; it is a 413.
    server.set_error_handler (httplib::Server::HandlerWithResponse ([] (const httplib::Request&, httplib::Response& res)
    {
        // Set by the stream on this same worker. Unhandled leaves other error answers, such as the
        // 404 from dispatch, as they are.
        if (! bodyOverLimit)
            return httplib::Server::HandlerResponse::Unhandled;

        res.status = 413;
        res.set_content (R"({"ok":false,"reason":"payload_too_large"})", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_logger ([this] (const httplib::Request& req, const httplib::Response& res) { impl->answered (req, res); });
}

DevService::~DevService()
{
    // The listener and the workers use impl, so they must have ended before it is destroyed.
    stop();
}

bool DevService::start (int port, const juce::String& host)
{
    if (impl->started || impl->stopping)
        return false;

    auto& server = impl->server;
    const auto hostText = host.toStdString();

    if (port == 0)
    {
        // Port 0 lets the system choose a free port; the number it chose is what port() and
        // baseUrl() report.
        port = server.bind_to_any_port (hostText);

        if (port < 0)
            return false;
    }
    else if (! server.bind_to_port (hostText, port))
    {
        return false;
    }

    // Has to wait for the bind, since before it there is no listening socket.
    server.raiseBacklog();
    impl->boundPort = port;
    impl->boundHost = host;
    impl->started = true;
    impl->listener = std::thread ([this] { impl->server.listen_after_bind(); });

    // stop() only reaches a server that has entered its accept loop.
    for (int i = 0; i < 5000 && ! server.is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // False after about five seconds of waiting. started is already set by then, so stop still
    // joins the listener thread.
    return server.is_running();
}

void DevService::stop()
{
    if (! impl->started)
        return;

    {
        const std::lock_guard<std::mutex> lock (impl->mutex);
        impl->stopping = true;

        // Wakes workers that are blocked on their sockets. The descriptors are not closed here,
        // because untrackAndClose does that once for each of them.
        for (auto fd : impl->connections)
            ::shutdown (fd, SHUT_RDWR);
    }

    // Ends the delays and slow bodies that are sleeping in pause.
    impl->stopCondition.notify_all();
    impl->server.stop();

    // The library's listen call returns only after the pool has joined its workers, so no handler
    // runs past this point. For the same reason stop must not be called from a handler, which
    // would be waiting for itself.
    if (impl->listener.joinable())
        impl->listener.join();

    impl->started = false;
}

const ServiceLimits& DevService::limits() const
{
    return impl->limits;
}

int DevService::port() const
{
    return impl->boundPort;
}

juce::String DevService::baseUrl() const
{
    return "http://" + impl->boundHost + ":" + juce::String (impl->boundPort);
}

void DevService::handle (const juce::String& method, const juce::String& path, Handler handler)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    // Replaces an earlier handler for the same method and path. Upper case matches the method as
    // requests carry it, so "get" can be passed as well.
    impl->handlers[method.toUpperCase() + " " + path] = std::move (handler);
}

void DevService::removeHandler (const juce::String& method, const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    impl->handlers.erase (method.toUpperCase() + " " + path);
}

void DevService::hostBytes (const juce::String& path, std::string bytes, FileOptions options)
{
    auto content = std::make_shared<HostedContent>();
    // Must come before the next statement, which moves the bytes away.
    content->length = (juce::int64) bytes.size();
    content->bytes = std::make_shared<const std::string> (std::move (bytes));
    content->options = options;

    const std::lock_guard<std::mutex> lock (impl->mutex);
    // A new entry starts counting its requests from zero, also when it replaces an older one.
    impl->hosted[path] = std::move (content);
}

void DevService::hostFile (const juce::String& path, const juce::File& file, FileOptions options)
{
    hostFile (path, file, std::move (options), {});
}

void DevService::hostFile (const juce::String& path, const juce::File& file, FileOptions options, FileGuard guard)
{
    auto content = std::make_shared<HostedContent>();
    content->file = file;
    // A file that does not exist has size 0 and is served as empty content.
    content->length = file.getSize();
    content->options = options;
    content->guard = std::move (guard);

    const std::lock_guard<std::mutex> lock (impl->mutex);
    impl->hosted[path] = std::move (content);
}

void DevService::setFileFault (const juce::String& path, FileFault fault)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);

    // A path that is not hosted is ignored.
    if (auto it = impl->hosted.find (path); it != impl->hosted.end())
    {
        // A fresh entry, so a request already being served keeps the options it started with.
        auto changed = std::make_shared<HostedContent>();
        changed->bytes = it->second->bytes;
        changed->file = it->second->file;
        changed->length = it->second->length;
        changed->options = it->second->options;
        changed->options.fault = fault;
        changed->guard = it->second->guard;
        // The count carries on: after three requests the next one is still the fourth, so
        // changesBetweenRequests alters it instead of treating it as the first.
        changed->requestCount = it->second->requestCount.load();
        it->second = std::move (changed);
    }
}

void DevService::onAnswer (AnswerObserver observer)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    // Takes the place of the previous observer; an empty one turns the notification off.
    impl->answerObserver = std::move (observer);
}

std::vector<LoggedRequest> DevService::requests() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    // A copy, oldest first, that later requests do not change.
    return { impl->log.begin(), impl->log.end() };
}

std::vector<LoggedRequest> DevService::requestsTo (const juce::String& path) const
{
    std::vector<LoggedRequest> matching;
    const std::lock_guard<std::mutex> lock (impl->mutex);

    // An entry matches by its path as sent or unescaped, so "/a%20b" is found under that spelling
    // and under "/a b".
    for (auto& r : impl->log)
        if (r.pathOnly() == path || juce::URL::removeEscapeChars (r.pathOnly()) == path)
            matching.push_back (r);

    return matching;
}

void DevService::clearRequests()
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    impl->log.clear();
    // Reset together with the log, or record would go on counting bodies that are gone and drop
    // new entries too early.
    impl->logBodyTotal = 0;
}

} // namespace brisel::orvolite::devservice
