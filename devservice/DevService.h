#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisel::orvolite::devservice
{

/** One request as the stand-in received it. */
struct LoggedRequest
{
    juce::String method;
    juce::String path;   // with its query, as sent
    std::vector<std::pair<juce::String, juce::String>> headers;
    std::string body;    // in the request log cut to ServiceLimits::loggedBodyBytes; whole for handlers
    size_t bodyBytes = 0; // the length of the body as it was received
    juce::String client; // the peer's address

    /** First header of that name, ignoring case; empty when absent. */
    juce::String header (const juce::String& name) const;
    /** The path without its query. */
    juce::String pathOnly() const { return path.upToFirstOccurrenceOf ("?", false, false); }
    /** A query parameter, URL-decoded; empty when absent. */
    juce::String query (const juce::String& name) const;
};

/** How a scripted answer's body goes out. */
enum class BodyPace
{
    whole,               // at once
    silentAfterHeaders,  // the status line and headers (with the full Content-Length), then nothing
    drip                 // one byte every Reply::dripEveryMs
};

/** A scripted answer. */
struct Reply
{
    int status = 200;
    std::string body;
    juce::String contentType = "application/json";
    std::vector<std::pair<juce::String, juce::String>> headers;
    int delayMs = 0;   // wait before answering (slow endpoints)
    BodyPace pace = BodyPace::whole;
    int dripEveryMs = 100;

    static Reply json (const juce::var& value, int status = 200);
    static Reply text (const juce::String& text, int status = 200, const juce::String& contentType = "text/plain");
    static Reply redirect (const juce::String& location, int status = 302);
};

using Handler = std::function<Reply (const LoggedRequest&)>;

/** Told about every answer after it was written (on a worker thread): the request and the status sent. */
using AnswerObserver = std::function<void (const LoggedRequest&, int status)>;

/** How a hosted file misbehaves. */
enum class FileFault
{
    none,
    ignoreRange,      // answers 200 with the whole file to a Range request
    shortBody,        // announces the full Content-Length but closes after half of the bytes
    slowBody,         // sends slowly (FileOptions::bytesPerSecond)
    changesBetweenRequests, // every request after the first serves different bytes of the same length
    alwaysRangeNotSatisfiable, // answers every Range request with 416
    longBody,         // announces and sends more bytes than the range holds (Content-Range unchanged)
    corruptBytes      // flips the middle byte of every answered range
};

/** Looks at a request for hosted content before it is served: an answer refuses the request
    with that reply, nothing lets it through. Runs on the server's threads. */
using FileGuard = std::function<std::optional<Reply> (const LoggedRequest&)>;

struct FileOptions
{
    FileFault fault = FileFault::none;
    juce::int64 bytesPerSecond = 64 * 1024;  // for slowBody; 0 sends the headers and then nothing
    juce::String contentType = "application/octet-stream";
};

/** What one client may cost the stand-in. Defaults suit tests and the demo; tests shorten them. */
struct ServiceLimits
{
    int headDeadlineMs = 10000;             // from the first byte of a request to the end of its head
    int bodyDeadlineMs = 60000;             // from the end of the head to the end of the body
    size_t maxHeadBytes = 64 * 1024;        // request line and headers together
    size_t maxBodyBytes = 8 * 1024 * 1024;  // larger bodies are answered 413
    int maxWorkers = 256;                   // connections served at once; later ones wait their turn
    size_t loggedRequests = 2000;           // the request log keeps the latest this many
    size_t loggedBodyBytes = 4 * 1024 * 1024;   // and this much of each body,
    size_t loggedBodyBytesTotal = 32 * 1024 * 1024; // dropping the oldest when their bodies pass this

    ServiceLimits withHeadDeadlineMs (int ms) const        { auto l = *this; l.headDeadlineMs = ms; return l; }
    ServiceLimits withBodyDeadlineMs (int ms) const        { auto l = *this; l.bodyDeadlineMs = ms; return l; }
    ServiceLimits withMaxHeadBytes (size_t bytes) const    { auto l = *this; l.maxHeadBytes = bytes; return l; }
    ServiceLimits withMaxBodyBytes (size_t bytes) const    { auto l = *this; l.maxBodyBytes = bytes; return l; }
    ServiceLimits withMaxWorkers (int count) const         { auto l = *this; l.maxWorkers = count; return l; }
    ServiceLimits withLoggedRequests (size_t count) const  { auto l = *this; l.loggedRequests = count; return l; }
    ServiceLimits withLoggedBodyBytes (size_t bytes) const { auto l = *this; l.loggedBodyBytes = bytes; return l; }
    ServiceLimits withLoggedBodyBytesTotal (size_t bytes) const { auto l = *this; l.loggedBodyBytesTotal = bytes; return l; }
};

/** The local stand-in of the maker's service: an HTTP server on 127.0.0.1.
    Handlers run on the server's worker threads. Tests start it on port 0 and read the request log. */
class DevService
{
public:
    DevService();
    explicit DevService (ServiceLimits limits);
    ~DevService();

    /** Binds and starts serving on a background thread; false when the port could not be bound.
        Port 0 picks a free port; port() tells which. Listening when this returns true.
        A service that was stopped does not start again. */
    bool start (int port = 0, const juce::String& host = "127.0.0.1");
    /** Closes every connection, ends requests in flight and waits for the worker threads. */
    void stop();

    int port() const;
    /** "http://127.0.0.1:<port>" (no trailing slash). */
    juce::String baseUrl() const;

    /** Answers requests of this method and path (without query). A later call for the same
        method and path replaces the earlier one. Method "*" matches every method. */
    void handle (const juce::String& method, const juce::String& path, Handler handler);
    void removeHandler (const juce::String& method, const juce::String& path);

    /** Serves the bytes at this path (GET and HEAD) with Content-Length and Range support. */
    void hostBytes (const juce::String& path, std::string bytes, FileOptions options = {});
    /** Serves a file from disk at this path, streamed (large files are never read whole). */
    void hostFile (const juce::String& path, const juce::File& file, FileOptions options = {});
    /** The same, with every request looked at by guard before it is served (also after setFileFault). */
    void hostFile (const juce::String& path, const juce::File& file, FileOptions options, FileGuard guard);
    void setFileFault (const juce::String& path, FileFault fault);

    /** Set before start(); the executable prints one line per answer with it. */
    void onAnswer (AnswerObserver observer);

    const ServiceLimits& limits() const;

    /** The latest requests received (at most ServiceLimits::loggedRequests), in order. */
    std::vector<LoggedRequest> requests() const;
    /** The requests whose path without query equals this path. */
    std::vector<LoggedRequest> requestsTo (const juce::String& path) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (DevService)
};

} // namespace brisel::orvolite::devservice
