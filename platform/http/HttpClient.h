#pragma once

#include "platform/Text.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace brisel::orvolite::platform::http
{

/** Why a request produced no usable answer. `none` means an answer (any status) arrived whole. */
enum class ErrorKind
{
    none,
    noAnswer,   // refused, unresolvable, TLS failure: no status line was received
    timeout,    // connection time-out or stall time-out
    cancelled,  // the cancel flag was set or the progress callback returned false
    tooLarge,   // the collected body passed Request::maxBodyBytes
    sinkFailed, // the body sink refused a write
    transfer    // the connection broke after the status line (the body is incomplete)
};

/** A short word for logs and tests: "none", "no answer", "time-out", "cancelled", "too large", "sink failed", "transfer". */
juce::String errorKindWord (ErrorKind kind);

/** Response header lines in arrival order; lookups ignore the case of the name. */
class Headers
{
public:
    void add (const juce::String& name, const juce::String& value);
    void clear()                                        { entries.clear(); }

    /** The value of the first header of that name (trimmed), or empty. */
    juce::String get (const juce::String& name) const;
    bool contains (const juce::String& name) const;

    const std::vector<std::pair<juce::String, juce::String>>& all() const { return entries; }

private:
    std::vector<std::pair<juce::String, juce::String>> entries;
};

/** The safe defaults every request starts from; a caller that wants another says so on its Request. */
static constexpr int defaultConnectTimeoutMs = 30000;
static constexpr int defaultStallTimeoutMs = 30000;
static constexpr int defaultLowSpeedBytesPerSecond = 1;
static constexpr int defaultMaxRedirects = 5;
static constexpr juce::int64 defaultMaxBodyBytes = 64 * 1024 * 1024;
static constexpr const char* defaultSchemes = "http,https";

/** The stall time-out a Request gets when its caller names none: defaultStallTimeoutMs, unless a
    ScopedStallTimeoutDefault lives. */
int stallTimeoutDefault();

/** For tests: every Request built while one lives gets this stall time-out by default, so a fetcher
    that builds its own requests can be shown ending on a stalled server without waiting 30 s. */
class ScopedStallTimeoutDefault
{
public:
    explicit ScopedStallTimeoutDefault (int ms);
    ~ScopedStallTimeoutDefault();

private:
    int previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedStallTimeoutDefault)
};

/** One request. Build with the immutable `with...` calls. */
struct Request
{
    juce::String method = "GET";
    juce::String url;
    std::vector<std::pair<juce::String, juce::String>> headers; // sent exactly as given, in order (never "Expect")
    juce::MemoryBlock body;                                      // sent when not empty (or when the method is not GET)
    int connectTimeoutMs = defaultConnectTimeoutMs;
    int stallTimeoutMs = stallTimeoutDefault(); // the transfer fails after this long without a byte; 0: no limit
    int lowSpeedBytesPerSecond = defaultLowSpeedBytesPerSecond; // and when a stall window brings less than this on average
    int maxRedirects = defaultMaxRedirects; // 0: redirects are not followed (the 3xx and its Location are the answer);
                                            // past the limit, the last 3xx received is the answer
    juce::int64 maxBodyBytes = defaultMaxBodyBytes; // limit of the collected body when no sink is given; -1: none
    juce::String schemes = defaultSchemes;  // comma-separated schemes that may be fetched, also when redirected

    Request withMethod (const juce::String& m) const                        { auto r = *this; r.method = m; return r; }
    Request withUrl (const juce::String& u) const                           { auto r = *this; r.url = u; return r; }
    Request withHeader (const juce::String& name, const juce::String& value) const { auto r = *this; r.headers.emplace_back (name, value); return r; }
    Request withBody (const juce::MemoryBlock& b) const                     { auto r = *this; r.body = b; return r; }
    Request withBody (const juce::String& text) const                       { auto r = *this; r.body = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); return r; }
    Request withConnectTimeoutMs (int ms) const                             { auto r = *this; r.connectTimeoutMs = ms; return r; }
    Request withStallTimeoutMs (int ms) const                               { auto r = *this; r.stallTimeoutMs = ms; return r; }
    Request withLowSpeedLimit (int bytesPerSecond) const                    { auto r = *this; r.lowSpeedBytesPerSecond = bytesPerSecond; return r; }
    Request withMaxRedirects (int n) const                                  { auto r = *this; r.maxRedirects = n; return r; }
    Request withMaxBodyBytes (juce::int64 n) const                          { auto r = *this; r.maxBodyBytes = n; return r; }
    Request withSchemes (const juce::String& commaSeparated) const          { auto r = *this; r.schemes = commaSeparated; return r; }
};

/** The outcome of one request. */
struct Response
{
    int status = 0;               // 0 when no status line arrived
    juce::String reasonPhrase;    // the status line's text after the code
    Headers headers;              // of the final answer (after followed redirects)
    juce::MemoryBlock body;       // collected body when no sink was given
    juce::int64 bodyBytes = 0;    // bytes of body received (to the sink or collected)
    juce::String effectiveUrl;    // the address of the final answer
    ErrorKind error = ErrorKind::noAnswer;
    juce::String errorText;       // the transport's own description, for logs

    bool answered() const         { return status > 0; }
    bool complete() const         { return error == ErrorKind::none; }
    // Bytes that are not well-formed UTF-8 are read as Windows-1252: the framework's own reading of
    // them gives texts whose copies run past their ends.
    juce::String bodyText() const { return textFromBytes (body.getData(), body.getSize()); }
};

/** Receives the body of the final answer as it arrives (on the calling thread). */
class BodySink
{
public:
    virtual ~BodySink() = default;

    /** Called once, when the final answer's status and headers are known, before any body byte.
        Return false to abort the transfer without reading the body (error stays `none` then, with bodyBytes 0). */
    virtual bool begin (const Response& head) { juce::ignoreUnused (head); return true; }

    /** Return false to abort (the request ends with ErrorKind::sinkFailed). */
    virtual bool write (const void* data, size_t numBytes) = 0;
};

/** Called from the calling thread now and then; total is -1 when unknown. Return false to cancel. */
using ProgressCallback = std::function<bool (juce::int64 received, juce::int64 total)>;

/** Sends one request and blocks until the answer is read, the time-out passes or it is cancelled.
    With a sink, the body goes to the sink; without one, it is collected into Response::body.
    Safe to call from any number of threads at once. Each calling thread keeps its open connections
    for its next requests (nothing else is kept). Only the request's schemes are fetched, also
    when redirected; CR and LF are removed from header names and values. Interim "1xx" answers
    do not count as progress for the stall time-out. */
Response send (const Request& request,
               BodySink* sink = nullptr,
               const ProgressCallback& progress = {},
               const std::atomic<bool>* cancelFlag = nullptr);

/** An address a reference (a Location, for example) points to, taken relative to the base address
    as a browser would; empty when the result is not an absolute address of one of the schemes. */
juce::String resolveAddress (const juce::String& base, const juce::String& reference,
                             const juce::String& schemes = defaultSchemes);

} // namespace brisel::orvolite::platform::http
