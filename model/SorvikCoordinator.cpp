/*
 * Downloads, checks and installs the Quinor package for Ableton Live in one blocking pass, and
 * publishes its progress. startPass runs install on a worker thread, and install wraps runPass,
 * turning its outcome into the status, last error and waiting flag that other threads read.
 * runPass moves from the host check to the service's redirect answer, the archive download, the
 * SHA-256 comparison and the installation, testing for a stop between steps. The mutex guards
 * session, status and error text; threadLock guards only the thread object; phase, byte counts and
 * flags are atomics.
 */
#include "model/SorvikCoordinator.h"

#include "base/FileDigest.h"
#include "platform/Folders.h"
#include "platform/http/HttpClient.h"
#include "platform/system/Processes.h"

namespace brisel::orvolite
{
namespace
{
    const juce::String waitingSentence { "Close Ableton Live to finish installing Quinor. Brisel Orvo installs it when Live closes." };
    const juce::String notDownloaded { "The Quinor engine could not be downloaded. Try again later." };
    const juce::String notInstalled { "Quinor could not be installed. Try again." };

    // Used for both connecting and stalling, so a slow request can take longer than 25 seconds in
    // total.
    static constexpr int requestTimeoutMs = 25000;
    static constexpr int archiveTimeoutMs = 60000;
    static constexpr int archiveStallMs = 30000;
    static constexpr juce::int64 maxReplyBytes = 1024 * 1024;   // an answer of the service is a few hundred bytes

    /** Writes the archive as it arrives; a status other than 200 ends the transfer before any byte. */
    struct ArchiveSink final : platform::http::BodySink
    {
        ArchiveSink (juce::FileOutputStream& o, std::atomic<juce::int64>& d, std::atomic<juce::int64>& t) : out (o), done (d), total (t) {}

        bool begin (const platform::http::Response& head) override
        {
            status = head.status;

            if (status != 200 || ! out.openedOk())
                return false;

            // A missing or unreadable length parses as 0, and phaseText then shows the received
            // size without a total.
            const auto length = head.headers.get ("Content-Length").getLargeIntValue();
            total = length < 1 ? 0 : length;
            return true;
        }

        bool write (const void* data, size_t numBytes) override
        {
            if (! out.write (data, numBytes))
                return false;

            // Counted only after the stream took the block, so the progress never runs ahead of
            // what was written.
            done += (juce::int64) numBytes;
            return true;
        }

        juce::FileOutputStream& out;
        std::atomic<juce::int64>& done;
        std::atomic<juce::int64>& total;
        int status = 0;
    };
}

// Redirects are not followed, so a 3xx answer comes back with its Location header for the caller
// to read. When no answer arrives the reply keeps status 0, which runPass handles as a failed
// request.
HttpReply sendHttpRequest (const juce::String& url, const juce::String& method, const juce::String& body,
                           const juce::String& extraHeaders)
{
    namespace http = platform::http;

    auto request = http::Request().withUrl (url).withMethod (method)
                       .withConnectTimeoutMs (requestTimeoutMs)
                       .withStallTimeoutMs (requestTimeoutMs)
                       .withMaxRedirects (0)
                       .withMaxBodyBytes (maxReplyBytes)
                       .withHeader ("Accept", "application/json");

    if (body.isNotEmpty())
        request = request.withHeader ("Content-Type", "application/json").withBody (body);

    // Each line is split at its first colon only, so "X-Time: 10:30" gives the value "10:30".
    // Lines without a colon are skipped.
    for (const auto& line : juce::StringArray::fromLines (extraHeaders))
        if (line.containsChar (':'))
            request = request.withHeader (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                          line.fromFirstOccurrenceOf (":", false, false).trim());

    const auto response = http::send (request);

    if (! response.answered())
        return {};

    HttpReply reply;
    reply.status = response.status;
    reply.body = response.bodyText();

    // The first header of a name wins, as the framework's lookup would give it.
    for (const auto& [name, value] : response.headers.all())
        if (! reply.responseHeaders.containsKey (name))
            reply.responseHeaders.set (name, value);

    return reply;
}

namespace sorvik
{

bool isLiveOrMaxRunning()
{
    // Live is matched by prefix and extension because its edition is part of the name: "Ableton
    // Live 11 Suite.exe" counts. Max must match in full, so "MaxHelper.exe" does not.
    for (const auto& name : platform::processes().runningProgramNames())
        if ((name.startsWithIgnoreCase ("Ableton Live") && name.endsWithIgnoreCase (".exe")) || name.equalsIgnoreCase ("Max.exe"))
            return true;

    return false;
}

Coordinator::Coordinator (Settings settingsToUse) : settings (std::move (settingsToUse)) {}

// A std::thread that is still joinable when destroyed terminates the program, so even a finished
// pass is joined here. The stop flag is not given to installMaxPackage, so a pass that has reached
// that call finishes it first and this wait lasts as long.
Coordinator::~Coordinator()
{
    requestStop();
    const std::lock_guard<std::mutex> guard (threadLock);

    if (passThread.joinable())
        passThread.join();
}

// The finished thread must be joined before passThread can be assigned again. The callback runs on
// the pass thread, after install has cleared running, so it must neither call startPass nor
// destroy the coordinator: both would make the thread join itself.
bool Coordinator::startPass (std::function<void()> ended)
{
    const std::lock_guard<std::mutex> guard (threadLock);

    if (passThread.joinable())
    {
        if (running.load())
            return false;

        passThread.join();   // the last pass has returned; only its report is left to post
    }

    passThread = std::thread ([this, ended = std::move (ended)]
    {
        install();

        if (ended)
            ended();
    });

    return true;
}

void Coordinator::log (const juce::String& line) const
{
    if (settings.log)
        settings.log (line);
}

// Both values change under one lock, so sessionIs never compares a new email with an old token. A
// pass that has already copied its token keeps using that copy.
void Coordinator::setSession (const juce::String& newEmail, const juce::String& newToken)
{
    const std::lock_guard<std::mutex> guard (mutex);
    email = newEmail;
    token = newToken;
}

// Takes the mutex, which is not recursive, so code that already holds it must assign status
// directly, as install does.
void Coordinator::setStatus (const MaxDeviceStatus& newStatus)
{
    const std::lock_guard<std::mutex> guard (mutex);
    status = newStatus;
}

MaxDeviceStatus Coordinator::getStatus() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return status;
}

juce::String Coordinator::getLastError() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return lastError;
}

juce::String Coordinator::phaseText() const
{
    switch (phase.load())
    {
        case askingServer: return "ASKING THE SERVER";
        case downloading:
        {
            // For example, 3145728 of 12582912 bytes reads "3.0 MB / 12.0 MB", and with an unknown
            // total just "3.0 MB".
            auto text = juce::File::descriptionOfSizeInBytes (bytesDone.load()).toUpperCase();

            if (bytesTotal.load() > 0)
                text << " / " << juce::File::descriptionOfSizeInBytes (bytesTotal.load()).toUpperCase();

            return text;
        }
        case verifying:  return "VERIFYING";
        case installing: return "INSTALLING";
        default:         return {};
    }
}

juce::File Coordinator::userLibraryFolder()
{
    const auto found = readLibraryCfg (platform::dataFolder().getParentDirectory());

    if (found != juce::File())
        return found;

    return platform::documentsFolder().getChildFile ("Ableton").getChildFile ("User Library");
}

void Coordinator::install()
{
    // The test and the set are one atomic step, so two threads calling at the same moment cannot
    // both enter.
    if (running.exchange (true))
        return;

    stopRequested = false;
    phase = askingServer;
    bytesDone = 0;
    bytesTotal = 0;
    auto outcome = PassOutcome::failed;

    // The callbacks and file work below may throw. An exception leaving the thread function would
    // end the program, and running would stay true, so it counts as a failed pass instead.
    try
    {
        outcome = runPass();
    }
    catch (...)
    {
        outcome = PassOutcome::failed;
    }

    // Only a busy host keeps the model retrying; any other failure is reported and ends the wait,
    // so a refused, throttled or damaged download is not fetched again every few seconds.
    if (outcome != PassOutcome::waiting)
        waitingForHost = false;

    {
        const std::lock_guard<std::mutex> guard (mutex);

        // Clears a waiting status left by an earlier pass, for instance when this one ended on a
        // 401 without setting its own. Done before lastError is chosen, so the waiting sentence is
        // not reported as the failure.
        if (outcome != PassOutcome::waiting && status.waiting)
            status = {};

        lastPassStopped = outcome == PassOutcome::stopped;

        if (outcome != PassOutcome::failed)
            lastError = {};
        else
            lastError = status.message.isNotEmpty() ? status.message : notInstalled;
    }

    // Cleared last, so whoever sees isRunning() turn false finds this pass's status and error
    // already stored.
    phase = idle;
    running = false;
}

void Coordinator::requestStop()
{
    stopRequested = true;
}

bool Coordinator::sessionIs (const juce::String& otherEmail, const juce::String& otherToken) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return email == otherEmail && token == otherToken;
}

bool Coordinator::wasLastPassStopped() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return lastPassStopped;
}

// Returns the outcome so that each stop check in runPass can log, clear the status and leave in
// one statement.
Coordinator::PassOutcome Coordinator::stopped()
{
    log ("[SorvikV1] engine: the session ended; the pass stopped");
    setStatus ({ 0, {}, false });
    return PassOutcome::stopped;
}

Coordinator::PassOutcome Coordinator::runPass()
{
    if (settings.isHostBusy && settings.isHostBusy())
    {
        // Logged only on entering the wait; later retries that still find the host busy stay
        // quiet.
        if (! waitingForHost.load())
            log ("[SorvikV1] engine: Ableton Live or Max is running; install waits until it closes");

        waitingForHost = true;
        setStatus ({ 11, waitingSentence, true });
        return PassOutcome::waiting;
    }

    if (stopRequested.load())
        return stopped();

    juce::String sessionToken;

    {
        // Copied under the lock because setSession may replace the token from another thread while
        // the request is in flight.
        const std::lock_guard<std::mutex> guard (mutex);
        sessionToken = token;
    }

    auto base = settings.apiBaseUrl;

    // All trailing slashes go, so the path appended below is joined by exactly one.
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    log ("[SorvikV1] engine: GET downloadSorvikEngine");
    const auto reply = sendHttpRequest (base + "/api/downloadSorvikEngine?platform=" + settings.platform, "GET", {},
                                        sessionToken.isNotEmpty() ? "Authorization: Bearer " + sessionToken : juce::String());
    log ("[SorvikV1] engine: downloadSorvikEngine -> " + juce::String (reply.status));

    // Handled ahead of the stop check, so onUnauthorised runs even if a stop arrived during the
    // request. It is called on the pass thread with no lock held.
    if (reply.status == 401)
    {
        if (settings.onUnauthorised)
            settings.onUnauthorised();

        // The user is signed out next; the status stays as it was.
        return PassOutcome::failed;
    }

    if (stopRequested.load())
        return stopped();

    // Success here is a redirect that names the archive; even a 200 is a failure, because it
    // carries no address to fetch.
    if (reply.status < 300 || reply.status > 399)
    {
        setStatus ({ 9, reply.status == 429 ? "Too many downloads right now. Try again in a few minutes." : notDownloaded, false });
        return PassOutcome::failed;
    }

    const auto address = reply.responseHeaders.getValue ("Location", {}).trim();
    const auto version = reply.responseHeaders.getValue ("X-Brisel-Engine-Version", {}).trim();
    // Lower-cased because both the pattern below and the later comparison with the computed digest
    // are case-sensitive.
    const auto sha = reply.responseHeaders.getValue ("X-Brisel-Engine-Sha256", {}).toLowerCase().trim();

    // Everything is checked before any download starts. The version is one to four dotted numbers
    // of up to six digits without leading zeros: "1.20.3" passes, "1.02" and "1.2.3.4.5" do not.
    if (address.isEmpty() || ! matchesPattern (version, "^(0|[1-9][0-9]{0,5})(\\.(0|[1-9][0-9]{0,5})){0,3}$")
        || ! matchesPattern (sha, "^[0-9a-f]{64}$"))
    {
        log ("[SorvikV1] engine: version/sha256 header missing or malformed; not installed");
        setStatus ({ 9, "The Quinor engine could not be verified. Try again later.", false });
        return PassOutcome::failed;
    }

    // The random name matters because FileOutputStream appends to an existing file; leftovers
    // under a fixed name would end up in front of the new bytes and spoil the digest.
    const auto archive = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("brisel-sorvik-" + juce::Uuid().toDashedString().removeCharacters ("-") + ".zip");
    phase = downloading;

    // downloadArchive has already deleted the partial file and, unless a stop was requested, set
    // the failure status.
    if (! downloadArchive (address, archive))
        return stopRequested.load() ? stopped() : PassOutcome::failed;

    if (stopRequested.load())
    {
        archive.deleteFile();
        return stopped();
    }

    phase = verifying;
    const auto got = sha256OfFile (archive);

    if (got != sha)
    {
        archive.deleteFile();
        log ("[SorvikV1] engine: sha256 mismatch (want " + sha.substring (0, 12) + " got " + got.substring (0, 12) + "); deleted");
        setStatus ({ 9, "The downloaded Quinor engine was damaged and was not installed. Try again.", false });
        return PassOutcome::failed;
    }

    phase = installing;
    // The host check is passed on because Live or Max may have been opened during the download;
    // that comes back as result.busy.
    const auto result = installMaxPackage (archive, version, sha, settings.packagesFolder, settings.legacyDeviceFolder,
                                           settings.isHostBusy, settings.signatureCheck);
    // Deleted whatever the result, so a pass that ends up waiting downloads the archive again on
    // its retry.
    archive.deleteFile();

    if (result.signatureDetail.isNotEmpty())
        log ("[SorvikV1] engine: signature " + result.signatureDetail);

    if (result.ok)
    {
        waitingForHost = false;

        if (! result.legacyPackagesRemoved.isEmpty())
            log ("[SorvikV1] engine: earlier package removed (" + result.legacyPackagesRemoved.joinIntoString (", ") + ")");

        // The outcome of this copy is only logged; the pass still succeeds once the package itself
        // is in place.
        const auto outcome = installDeviceFile (settings.packagesFolder.getChildFile ("Brisel Quinor"), userLibraryFolder(),
                                                settings.appDataFolder.getChildFile ("quinor-user-library.json"));
        log ("[SorvikV1] engine: User Library copy: " + outcome);

        if (! result.oldFilesRemoved.isEmpty())
            log ("[SorvikV1] engine: old User Library engine removed (" + result.oldFilesRemoved.joinIntoString (", ") + ")");

        if (! result.oldFilesKept.isEmpty())
            log ("[SorvikV1] engine: old User Library files could not be removed (" + result.oldFilesKept.joinIntoString (", ") + ")");

        setStatus ({ 0, {}, false });
        log ("[SorvikV1] engine: package " + version + " installed at "
             + settings.packagesFolder.getChildFile ("Brisel Quinor").getFullPathName());
        return PassOutcome::succeeded;
    }

    log ("[SorvikV1] engine: package not installed: " + result.error);

    if (result.busy)
    {
        waitingForHost = true;
        setStatus ({ 11, waitingSentence, true });
        return PassOutcome::waiting;
    }

    setStatus ({ 9, result.error == "engine_signature" ? "The Quinor download is not signed by Brisel and was not installed." : notInstalled, false });
    return PassOutcome::failed;
}

// The stop flag goes along with the request, since runPass is blocked here and cannot test it. The
// request carries no session token.
bool Coordinator::downloadArchive (const juce::String& address, const juce::File& archive)
{
    namespace http = platform::http;
    int statusCode = 0;
    bool ok = false;

    {
        // The inner block closes the file before it is deleted or hashed; Windows would refuse to
        // delete it while this stream holds it open.
        juce::FileOutputStream out (archive, 16384);   // 16 KiB write buffer
        ArchiveSink sink (out, bytesDone, bytesTotal);
        const auto request = http::Request().withUrl (address)
                                 .withConnectTimeoutMs (archiveTimeoutMs)
                                 .withStallTimeoutMs (archiveStallMs)
                                 .withMaxRedirects (0);
        const auto response = http::send (request, &sink, {}, &stopRequested);
        statusCode = response.status;

        if (response.complete() && sink.status == 200 && out.openedOk())
        {
            // The last bytes may still sit in the buffer, so a full disk can show up only at this
            // flush. The stream's status is therefore read afterwards.
            out.flush();
            ok = out.getStatus().wasOk();
        }
    }

    if (! ok)
    {
        archive.deleteFile();

        // After a stop nothing is reported here, because runPass then calls stopped(), which logs
        // and clears the status.
        if (! stopRequested.load())
        {
            log ("[SorvikV1] engine: CDN answered " + juce::String (statusCode));
            setStatus ({ 9, notDownloaded, false });
        }
    }

    return ok;
}

} // namespace sorvik
} // namespace brisel::orvolite
