/*
 * Runs HTTP requests through libcurl and returns status, headers, body and an error kind in one
 * Response. send() picks the thread's curl handles or temporary ones, and perform() sets the
 * options and drives the transfer in short steps. Curl's callbacks share one Exchange with that
 * loop: it gathers the answer, feeds the sink or the in-memory body, and keeps the first reason
 * for which we stopped the transfer. After the loop, that reason or curl's own code becomes the
 * error kind and text. resolveAddress() stands apart and uses curl's URL parser without sending
 * anything.
 */
#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <chrono>
#include <mutex>

namespace brisel::orvolite::platform::http
{

juce::String errorKindWord (ErrorKind kind)
{
    switch (kind)
    {
        case ErrorKind::none:       return "none";
        case ErrorKind::noAnswer:   return "no answer";
        case ErrorKind::timeout:    return "time-out";
        case ErrorKind::cancelled:  return "cancelled";
        case ErrorKind::tooLarge:   return "too large";
        case ErrorKind::sinkFailed: return "sink failed";
        case ErrorKind::transfer:   return "transfer";
    }

    // Reached only by a value outside the enum.
    return "none";
}

// Entries keep their order and duplicates are not merged, so a header such as Set-Cookie can
// appear several times.
void Headers::add (const juce::String& name, const juce::String& value)
{
    entries.emplace_back (name, value);
}

// The first match wins, whatever its case. An absent header and an empty one both give an empty
// string; contains() tells them apart.
juce::String Headers::get (const juce::String& name) const
{
    for (auto& [key, value] : entries)
        if (key.equalsIgnoreCase (name))
            return value.trim();

    return {};
}

bool Headers::contains (const juce::String& name) const
{
    for (auto& entry : entries)
        if (entry.first.equalsIgnoreCase (name))
            return true;

    return false;
}

namespace
{
    // One default for the whole process, atomic because threads may read it while a scope changes
    // it.
    std::atomic<int> stallDefaultMs { defaultStallTimeoutMs };
}

int stallTimeoutDefault()
{
    return stallDefaultMs.load (std::memory_order_relaxed);
}

// exchange() stores the new value and fetches the old in one step. The destructor puts the old one
// back, so overlapping scopes must end in reverse order.
ScopedStallTimeoutDefault::ScopedStallTimeoutDefault (int ms) : previous (stallDefaultMs.exchange (ms)) {}

ScopedStallTimeoutDefault::~ScopedStallTimeoutDefault()
{
    stallDefaultMs.store (previous);
}

namespace
{
    using SteadyClock = std::chrono::steady_clock;

    // How often the transfer loop wakes to look at the cancel flag and the stall clock.
    static constexpr int pollSliceMs = 20;
    // Large bodies arrive in fewer, larger writes (curl's own default is 16 KiB).
    static constexpr long receiveBufferBytes = 128 * 1024;

    void initialiseCurlOnce()
    {
        static std::once_flag once;
        // call_once makes threads that arrive together wait until curl's global set-up is
        // complete, which must happen before any handle is made.
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    /** One easy handle inside one multi handle per thread: the multi handle keeps the
        connection cache, so sequential requests from a thread reuse their connections. */
    struct Transport
    {
        Transport()
        {
            initialiseCurlOnce();
            easy = curl_easy_init();
            multi = curl_multi_init();
        }

        ~Transport()
        {
            // perform() has taken the easy handle out of the multi handle by now, so each can be
            // released on its own.
            if (easy != nullptr)   curl_easy_cleanup (easy);
            if (multi != nullptr)  curl_multi_cleanup (multi);
        }

        bool valid() const { return easy != nullptr && multi != nullptr; }

        CURL* easy = nullptr;
        CURLM* multi = nullptr;
        // Set while a request runs on these handles; send() reads it to notice a request made from
        // inside a callback.
        bool busy = false;
    };

    /** The state of one request, shared with curl's callbacks. */
    struct Exchange
    {
        Exchange (const Request& r, BodySink* s, const ProgressCallback& p, const std::atomic<bool>* c)
            : request (r), sink (s), progress (p), cancelFlag (c) {}

        // The request and the progress callback are held by reference, so an Exchange must not
        // outlive the perform() call that made it.
        const Request& request;
        BodySink* sink;
        const ProgressCallback& progress;
        const std::atomic<bool>* cancelFlag;

        Response response;
        bool headComplete = false;   // the blank line after the current answer's headers arrived
        bool sinkBegun = false;
        // -1 while the answer has not given a usable length.
        juce::int64 announcedLength = -1;

        // Why we stopped the transfer ourselves; noAnswer means "we did not".
        ErrorKind abortKind = ErrorKind::noAnswer;
        bool abortedByUs = false;
        // The sink said no in begin(). That is a choice and not an error, so it is kept apart from
        // abortKind.
        bool sinkDeclined = false;

        bool connected = false;
        bool interimAnswer = false;  // the header lines of a "1xx" answer are arriving
        SteadyClock::time_point lastActivity = SteadyClock::now();
        SteadyClock::time_point windowStart = SteadyClock::now();
        juce::int64 windowBytes = 0;
        // Curl reports a running total of uploaded bytes; this remembers the last one so that
        // growth can be seen.
        curl_off_t lastUploaded = 0;

        bool cancelRequested() const
        {
            return cancelFlag != nullptr && cancelFlag->load (std::memory_order_relaxed);
        }

        // The first reason sticks: if a stall stopped the transfer and a cancel follows, the
        // result is still a time-out.
        void abort (ErrorKind kind)
        {
            if (! abortedByUs)
            {
                abortedByUs = true;
                abortKind = kind;
            }
        }

        // Feeds both stall tests: the time of the last byte, and the bytes counted in the current
        // window.
        void touch (size_t numBytes)
        {
            lastActivity = SteadyClock::now();
            windowBytes += (juce::int64) numBytes;
        }

        void startClocks()
        {
            lastActivity = windowStart = SteadyClock::now();
            windowBytes = 0;
        }

        /** No byte for the stall time-out, or a whole stall window that brought less than the
            low-speed limit (a byte now and then must not keep a dead transfer alive). */
        bool stalled()
        {
            // Zero or less turns the check off. Until a connection stands, the connect time-out is
            // the limit instead.
            if (request.stallTimeoutMs <= 0 || ! connected)
                return false;

            const auto now = SteadyClock::now();
            const auto window = std::chrono::milliseconds (request.stallTimeoutMs);

            if (now - lastActivity >= window)
                return true;

            if (now - windowStart < window)
                return false;

            // Both sides are scaled by 1000 to avoid a division. At 100 bytes a second over 30000
            // ms, needed is 3000000, so 2999 bytes in the window count as stalled and 3000 do not.
            const auto needed = (juce::int64) request.lowSpeedBytesPerSecond * request.stallTimeoutMs;

            if (windowBytes * 1000 < needed)
                return true;

            // The window was fast enough, so the next starts from zero; an early burst cannot pay
            // for a later silence.
            windowStart = now;
            windowBytes = 0;
            return false;
        }

        juce::int64 totalForProgress() const { return announcedLength; }

        // A progress callback that returns false counts as a cancel, just like the flag. The flag
        // is looked at first, so the callback is not run for a request already cancelled.
        bool reportProgress()
        {
            if (cancelRequested())
            {
                abort (ErrorKind::cancelled);
                return false;
            }

            if (progress && ! progress (response.bodyBytes, totalForProgress()))
            {
                abort (ErrorKind::cancelled);
                return false;
            }

            return true;
        }

        // Curl owns the string it returns, so the text is copied into the response and nothing is
        // freed here.
        void fillEffectiveUrl (CURL* easy)
        {
            char* url = nullptr;

            if (curl_easy_getinfo (easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr)
                response.effectiveUrl = juce::String::fromUTF8 (url);
        }

        CURL* easyHandle = nullptr;
    };

    // Curl passes one complete header line per call, status lines and the closing blank line
    // included. Every path returns numBytes, because any other count would make curl fail the
    // transfer.
    size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& ex = *static_cast<Exchange*> (user);
        const auto numBytes = size * count;

        auto line = juce::String::fromUTF8 (data, (int) numBytes).trimCharactersAtEnd ("\r\n");

        if (line.startsWith ("HTTP/"))
        {
            // A new answer begins (an interim 1xx or a followed redirect): only the last one counts.
            ex.response.headers.clear();
            ex.headComplete = false;
            ex.announcedLength = -1;

            // "HTTP/1.1 404 Not Found" leaves "404 Not Found", so the status is 404 and the phrase
            // "Not Found". An answer without a phrase gives an empty string.
            auto afterVersion = line.fromFirstOccurrenceOf (" ", false, false).trimStart();
            ex.response.status = afterVersion.upToFirstOccurrenceOf (" ", false, false).getIntValue();
            ex.response.reasonPhrase = afterVersion.containsChar (' ')
                                         ? afterVersion.fromFirstOccurrenceOf (" ", false, false).trim()
                                         : juce::String();

            // An endless run of "100 Continue" is no progress: only real answers move the stall clock.
            ex.interimAnswer = ex.response.status >= 100 && ex.response.status <= 199;
        }

        if (! ex.interimAnswer)
            ex.touch (numBytes);

        if (line.startsWith ("HTTP/"))
            return numBytes;

        if (line.isEmpty())
        {
            ex.headComplete = true;

            auto length = ex.response.headers.get ("Content-Length");

            // Anything but plain digits leaves the length at -1, so a malformed value is treated
            // as unknown.
            if (length.isNotEmpty() && length.containsOnly ("0123456789"))
                ex.announcedLength = length.getLargeIntValue();

            return numBytes;
        }

        if (ex.headComplete)
            return numBytes; // trailers of a chunked body are not answer headers

        auto colon = line.indexOfChar (':');

        // A line without a colon, or with nothing before it, is skipped.
        if (colon > 0)
            ex.response.headers.add (line.substring (0, colon).trim(), line.substring (colon + 1).trim());

        return numBytes;
    }

    // Opens the sink at most once, on the first body bytes or, for an empty body, at the end of
    // perform(). Without a sink it just succeeds.
    bool beginSink (Exchange& ex)
    {
        if (ex.sinkBegun)
            return true;

        ex.sinkBegun = true;

        if (ex.sink == nullptr)
            return true;

        // Filled in now so that the sink can see the final address, after redirects, when it
        // decides in begin().
        ex.fillEffectiveUrl (ex.easyHandle);

        if (! ex.sink->begin (ex.response))
        {
            ex.sinkDeclined = true;
            return false;
        }

        return true;
    }

    // Takes one chunk of the body. Returning 0 for a chunk that holds data tells curl to stop, and
    // the reason is noted in the Exchange first, because curl itself would report a mere write
    // error.
    size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& ex = *static_cast<Exchange*> (user);
        const auto numBytes = size * count;
        ex.touch (numBytes);

        if (ex.cancelRequested())
        {
            ex.abort (ErrorKind::cancelled);
            return 0;
        }

        // A refusal sets sinkDeclined rather than abort(), which lets kindFor() report no error.
        if (! beginSink (ex))
            return 0;

        if (ex.sink != nullptr)
        {
            if (! ex.sink->write (data, numBytes))
            {
                ex.abort (ErrorKind::sinkFailed);
                return 0;
            }
        }
        else
        {
            const auto limit = ex.request.maxBodyBytes;

            // The limit guards the in-memory body; a sink is not limited. With a limit of 1000 and
            // 900 bytes held, a chunk of 200 is refused before it is stored, and an announced
            // length above 1000 stops the first chunk. A negative limit means none.
            if (limit >= 0 && (ex.announcedLength > limit || ex.response.bodyBytes + (juce::int64) numBytes > limit))
            {
                ex.abort (ErrorKind::tooLarge);
                return 0;
            }

            ex.response.body.append (data, numBytes);
        }

        // Counted after the chunk was accepted, so a refused one is not part of the total.
        ex.response.bodyBytes += (juce::int64) numBytes;
        return numBytes;
    }

    // Curl calls this regularly, even when no data moves. A non-zero result ends the transfer.
    int onTransferInfo (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto& ex = *static_cast<Exchange*> (user);

        if (uploaded != ex.lastUploaded)
        {
            // Sent bytes count as activity, or a long upload would look stalled while the server
            // is silent. If the total drops, say from 5000 to 0, the difference counts as no
            // bytes.
            ex.touch ((size_t) juce::jmax ((curl_off_t) 0, uploaded - ex.lastUploaded));
            ex.lastUploaded = uploaded;
        }

        if (ex.stalled())
        {
            ex.abort (ErrorKind::timeout);
            return 1;
        }

        return ex.reportProgress() ? 0 : 1;
    }

    // Curl calls this once a connection is ready and before the request is sent, so name lookup
    // and connecting do not use up the stall time. A followed redirect comes through here again
    // and restarts the clocks.
    int onConnected (void* user, char*, char*, int, int)
    {
        auto& ex = *static_cast<Exchange*> (user);
        ex.connected = true;
        ex.startClocks();
        return CURL_PREREQFUNC_OK;
    }

    bool isNamed (const juce::String& header, const char* name)
    {
        return header.equalsIgnoreCase (name);
    }

    // A header line is one line: a CR or LF in a name or value would start a header of its own.
    juce::String oneLine (const juce::String& text)
    {
        return text.removeCharacters ("\r\n");
    }

    // Returns a list that the caller must free once the transfer has ended, since curl keeps the
    // pointer and makes no copy.
    curl_slist* buildHeaderList (const Request& request, bool sendsBody)
    {
        curl_slist* list = nullptr;
        bool hasAccept = false, hasContentType = false;

        for (auto& [rawName, rawValue] : request.headers)
        {
            auto name = oneLine (rawName).trim();
            auto value = oneLine (rawValue).trim();

            // A name that is empty once cleaned would make a line with no header in it.
            if (name.isEmpty())
                continue;

            // "Expect: 100-continue" would let a server hold the body back with interim answers.
            if (isNamed (name, "Expect"))
                continue;

            // Remembered so that the removal lines below do not cancel a header the caller gave.
            hasAccept      = hasAccept || isNamed (name, "Accept");
            hasContentType = hasContentType || isNamed (name, "Content-Type");

            // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
            auto line = value.isEmpty() ? name + ";" : name + ": " + value;
            // curl_slist_append copies the text, so the temporary string may go.
            list = curl_slist_append (list, line.toRawUTF8());
        }

        // Only what the caller gave goes out: remove the headers curl would add on its own.
        if (! hasAccept)
            list = curl_slist_append (list, "Accept:");

        list = curl_slist_append (list, "Expect:");

        // For a body sent as POSTFIELDS curl would otherwise claim a form content type.
        if (sendsBody && ! hasContentType)
            list = curl_slist_append (list, "Content-Type:");

        return list;
    }

    ErrorKind kindFor (CURLcode code, const Exchange& ex)
    {
        // Our own reason comes first: curl knows such a stop only as a write error or a callback
        // abort, and when the loop itself breaks off it has given no code at all.
        if (ex.abortedByUs)
            return ex.abortKind;

        switch (code)
        {
            case CURLE_OK:
            case CURLE_TOO_MANY_REDIRECTS: // the last 3xx is the answer
                return ErrorKind::none;

            // Returning 0 from onBody ends up here. A sink that declined in begin() got what it
            // wanted, so the answer counts as complete.
            case CURLE_WRITE_ERROR:
                if (ex.sinkDeclined)
                    return ErrorKind::none;
                return ErrorKind::sinkFailed;

            case CURLE_OPERATION_TIMEDOUT:
                return ErrorKind::timeout;

            case CURLE_ABORTED_BY_CALLBACK:
                return ErrorKind::cancelled;

            default:
                // Refused, unresolvable, TLS failures and empty replies come before any status
                // line; a partial file or a broken receive after it leaves the body incomplete.
                return ex.response.status > 0 ? ErrorKind::transfer : ErrorKind::noAnswer;
        }
    }

    // The text follows curl's code, not the error kind: after too many redirects or a declined
    // sink it is filled although the kind is none. Callers should therefore test the kind.
    juce::String describe (CURLcode code, const Exchange& ex, const char* errorBuffer)
    {
        if (ex.abortedByUs)
        {
            switch (ex.abortKind)
            {
                case ErrorKind::timeout:    return "no data, or less than " + juce::String (ex.request.lowSpeedBytesPerSecond)
                                                   + " bytes a second, for " + juce::String (ex.request.stallTimeoutMs) + " ms";
                case ErrorKind::cancelled:  return "cancelled";
                case ErrorKind::tooLarge:   return "body larger than " + juce::String (ex.request.maxBodyBytes) + " bytes";
                case ErrorKind::sinkFailed: return "the body sink refused a write";
                case ErrorKind::none:
                case ErrorKind::noAnswer:
                case ErrorKind::transfer:
                    break;
            }
        }

        if (code == CURLE_OK)
            return {};

        // The buffer holds details of this very failure; the general text for the code is used
        // when curl wrote nothing there.
        if (errorBuffer != nullptr && errorBuffer[0] != 0)
            return juce::String::fromUTF8 (errorBuffer);

        return juce::String::fromUTF8 (curl_easy_strerror (code));
    }

    Transport& threadTransport()
    {
        // Made at the thread's first request and destroyed when the thread ends, together with its
        // cached connections.
        thread_local Transport transport;
        return transport;
    }

    // Runs one request from start to finish on handles that nothing else is using. Failures come
    // back in the Response, and the local Exchange and error buffer must stay in place until curl
    // has let go of them.
    Response perform (Transport& transport, const Request& request, BodySink* sink,
                      const ProgressCallback& progress, const std::atomic<bool>* cancelFlag)
    {
        Exchange ex (request, sink, progress, cancelFlag);
        CURL* easy = transport.easy;
        ex.easyHandle = easy;

        // A request cancelled beforehand never touches the network.
        if (ex.cancelRequested())
        {
            ex.response.error = ErrorKind::cancelled;
            ex.response.errorText = "cancelled";
            return ex.response;
        }

        // Clears the options of the previous request, with their pointers to its dead Exchange,
        // while live connections stay open for reuse.
        curl_easy_reset (easy);

        char errorBuffer[CURL_ERROR_SIZE] = {};
        const auto method = request.method.toUpperCase();
        const bool isHead = method == "HEAD";
        // A GET sends a body only if it has one, while a DELETE or POST with an empty body still
        // sends a length of 0. A HEAD never sends one.
        const bool sendsBody = ! isHead && (method != "GET" || request.body.getSize() > 0);

        curl_easy_setopt (easy, CURLOPT_URL, request.url.toRawUTF8());
        curl_easy_setopt (easy, CURLOPT_ERRORBUFFER, errorBuffer);
        // Keeps curl from using signals for its time-outs, which would not suit a process with
        // several threads.
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);
        const auto schemes = request.schemes.removeCharacters (" ").toLowerCase();
        curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, schemes.toRawUTF8());
        // The same list holds for redirects, so an answer cannot lead to a scheme the request did
        // not allow. "HTTPS, HTTP" becomes "https,http" first.
        curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, schemes.toRawUTF8());
        // At least 1, because curl takes 0 as its own default time-out.
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, request.connectTimeoutMs));

        if (request.maxRedirects > 0)
        {
            curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) request.maxRedirects);
        }
        else
        {
            // The 3xx answer itself is then returned to the caller.
            curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
        }

        if (isHead)
        {
            curl_easy_setopt (easy, CURLOPT_NOBODY, 1L);
        }
        else if (sendsBody)
        {
            // POSTFIELDS with an explicit size sends Content-Length (0 for an empty body).
            static const char emptyBody = 0;
            curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.getSize());
            // Curl reads the body from this pointer without copying it, which works because the
            // request outlives the transfer. An empty body needs a non-null pointer, or curl would
            // ask its read callback for data.
            curl_easy_setopt (easy, CURLOPT_POSTFIELDS, request.body.getSize() > 0 ? static_cast<const char*> (request.body.getData())
                                                                                   : &emptyBody);
            // POSTFIELDS implies POST; this changes just the method word and keeps the body.
            if (method != "POST")
                curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, method.toRawUTF8());
        }
        else if (method != "GET")
        {
            curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, method.toRawUTF8());
        }

        auto* headerList = buildHeaderList (request, sendsBody);
        curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList);

        curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt (easy, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, &ex);
        // Curl calls the transfer callback only when its progress meter is not switched off.
        curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        curl_easy_setopt (easy, CURLOPT_XFERINFODATA, &ex);
        curl_easy_setopt (easy, CURLOPT_PREREQFUNCTION, onConnected);
        curl_easy_setopt (easy, CURLOPT_PREREQDATA, &ex);

        CURLcode code = CURLE_OK;

        // Driven through the multi interface so that the cancel flag and the stall clock are
        // looked at every few milliseconds, even while the server sends nothing at all.
        if (curl_multi_add_handle (transport.multi, easy) != CURLM_OK)
        {
            code = CURLE_FAILED_INIT;
        }
        else
        {
            for (;;)
            {
                int running = 0;

                if (curl_multi_perform (transport.multi, &running) != CURLM_OK)
                {
                    code = CURLE_FAILED_INIT;
                    break;
                }

                int queued = 0;
                bool done = false;

                // The message belongs to curl and is gone once the handle is removed, so the
                // result is copied out here.
                while (auto* message = curl_multi_info_read (transport.multi, &queued))
                {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    {
                        code = message->data.result;
                        done = true;
                    }
                }

                // A finished transfer is noticed before the cancel flag is read again, so a late
                // cancel does not spoil a complete answer.
                if (done || ex.abortedByUs)
                    break;

                if (running == 0)
                {
                    // Finished without a message: should not happen, but never spin.
                    code = CURLE_GOT_NOTHING;
                    break;
                }

                if (ex.cancelRequested())
                {
                    ex.abort (ErrorKind::cancelled);
                    break;
                }

                if (ex.stalled())
                {
                    ex.abort (ErrorKind::timeout);
                    break;
                }

                // Wakes early when the socket has something to do, and otherwise after 20 ms,
                // which bounds how long a cancel can go unnoticed here.
                curl_multi_poll (transport.multi, nullptr, 0, pollSliceMs, nullptr);
            }

            // Needed on every way out of the loop: the easy handle can be added again only after
            // removal, and an unfinished transfer is stopped by it.
            curl_multi_remove_handle (transport.multi, easy);
        }

        // Freed after the handle has left the transfer, since curl was using the list until then.
        curl_slist_free_all (headerList);
        // The buffer is local to this call, and the handle lives on.
        curl_easy_setopt (easy, CURLOPT_ERRORBUFFER, nullptr);

        ex.fillEffectiveUrl (easy);
        ex.response.error = kindFor (code, ex);
        ex.response.errorText = describe (code, ex, errorBuffer);

        // Curl may report success without a status having arrived; the caller must not take that
        // for an answer.
        if (ex.response.error == ErrorKind::none && ! ex.response.answered())
        {
            ex.response.error = ErrorKind::noAnswer;
            if (ex.response.errorText.isEmpty())
                ex.response.errorText = "no status line";
        }

        // A whole answer with an empty body still opens the sink once.
        if (ex.response.error == ErrorKind::none && ! ex.sinkBegun && ! ex.sinkDeclined)
            beginSink (ex);

        // One last report with the final byte count. Its result is ignored, as there is nothing
        // left to cancel.
        if (ex.response.error == ErrorKind::none && ! ex.sinkDeclined && progress)
            progress (ex.response.bodyBytes, ex.totalForProgress());

        return ex.response;
    }
} // namespace

// Blocks until the request is over. The request, sink, callback and flag are used during the call
// and not kept.
Response send (const Request& request, BodySink* sink, const ProgressCallback& progress, const std::atomic<bool>* cancelFlag)
{
    auto& shared = threadTransport();

    // A sink or callback that itself sends a request gets a handle of its own.
    if (shared.busy || ! shared.valid())
    {
        // An easy handle cannot run two transfers at once. These handles and their connections are
        // closed on return, so a nested request reuses none.
        Transport own;

        if (! own.valid())
        {
            Response failed;
            failed.errorText = "the transport could not be set up";
            return failed;
        }

        return perform (own, request, sink, progress, cancelFlag);
    }

    // Held around the whole of perform(), because the sink and the progress callback run inside
    // it.
    shared.busy = true;
    auto response = perform (shared, request, sink, progress, cancelFlag);
    shared.busy = false;
    return response;
}

// Returns the absolute address, or an empty string if either part cannot be parsed or the scheme
// is not in the list. With a base path of /a/b.html, the reference c.html gives /a/c.html.
juce::String resolveAddress (const juce::String& base, const juce::String& reference, const juce::String& schemes)
{
    const auto trimmed = reference.trim();

    if (trimmed.isEmpty() || trimmed.containsAnyOf ("\r\n") || trimmed.containsChar (0))
        return {};

    initialiseCurlOnce();
    juce::String resolved;

    if (auto* handle = curl_url())
    {
        // Setting a relative address on a handle that holds an absolute one resolves it.
        if (curl_url_set (handle, CURLUPART_URL, base.trim().toRawUTF8(), 0) == CURLUE_OK
            && curl_url_set (handle, CURLUPART_URL, trimmed.toRawUTF8(), 0) == CURLUE_OK)
        {
            // Both start as null so that curl_free below is harmless when one of the two was not
            // filled.
            char* scheme = nullptr;
            char* full = nullptr;

            if (curl_url_get (handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
                && curl_url_get (handle, CURLUPART_URL, &full, 0) == CURLUE_OK)
            {
                auto allowed = juce::StringArray::fromTokens (schemes.removeCharacters (" ").toLowerCase(), ",", "");

                // The resolved address is checked, not the base: an absolute reference replaces
                // the base and may bring another scheme.
                if (allowed.contains (juce::String::fromUTF8 (scheme).toLowerCase()))
                    resolved = juce::String::fromUTF8 (full);
            }

            curl_free (scheme);
            curl_free (full);
        }

        curl_url_cleanup (handle);
    }

    return resolved;
}

} // namespace brisel::orvolite::platform::http
