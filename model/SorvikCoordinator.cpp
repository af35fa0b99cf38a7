#include "model/SorvikCoordinator.h"

#include "base/FileDigest.h"
#include "platform/Folders.h"
#include "platform/system/Processes.h"

namespace brisel::orvolite
{
namespace
{
    const juce::String waitingSentence { "Close Ableton Live to finish installing Quinor. Brisel Orvo installs it when Live closes." };
    const juce::String notDownloaded { "The Quinor engine could not be downloaded. Try again later." };
    const juce::String notInstalled { "Quinor could not be installed. Try again." };
}

HttpReply sendHttpRequest (const juce::String& url, const juce::String& method, const juce::String& body,
                           const juce::String& extraHeaders)
{
    auto address = juce::URL (url);

    if (body.isNotEmpty())
        address = address.withPOSTData (body);

    juce::String headers = "Accept: application/json";

    if (body.isNotEmpty())
        headers << "\r\nContent-Type: application/json";

    if (extraHeaders.isNotEmpty())
        headers << "\r\n" << extraHeaders;

    HttpReply reply;
    int statusCode = 0;
    const auto stream = address.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                       .withExtraHeaders (headers)
                                                       .withConnectionTimeoutMs (25000)
                                                       .withStatusCode (&statusCode)
                                                       .withResponseHeaders (&reply.responseHeaders)
                                                       .withNumRedirectsToFollow (0)
                                                       .withHttpRequestCmd (method));

    if (stream == nullptr)
        return {};

    reply.status = statusCode;
    reply.body = stream->readEntireStreamAsString();
    return reply;
}

namespace sorvik
{

bool isLiveOrMaxRunning()
{
    for (const auto& name : platform::processes().runningProgramNames())
        if ((name.startsWithIgnoreCase ("Ableton Live") && name.endsWithIgnoreCase (".exe")) || name.equalsIgnoreCase ("Max.exe"))
            return true;

    return false;
}

Coordinator::Coordinator (Settings settingsToUse) : settings (std::move (settingsToUse)) {}

void Coordinator::log (const juce::String& line) const
{
    if (settings.log)
        settings.log (line);
}

void Coordinator::setSession (const juce::String& newEmail, const juce::String& newToken)
{
    const std::lock_guard<std::mutex> guard (mutex);
    email = newEmail;
    token = newToken;
}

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
    if (running.exchange (true))
        return;

    phase = askingServer;
    bytesDone = 0;
    bytesTotal = 0;
    bool succeeded = false;

    try
    {
        succeeded = runPass();
    }
    catch (...)
    {
        succeeded = false;
    }

    {
        const std::lock_guard<std::mutex> guard (mutex);

        if (succeeded || waitingForHost.load())
            lastError = {};
        else
            lastError = status.message.isNotEmpty() ? status.message : notInstalled;
    }

    phase = idle;
    running = false;
}

bool Coordinator::runPass()
{
    if (settings.isHostBusy && settings.isHostBusy())
    {
        if (! waitingForHost.load())
            log ("[SorvikV1] engine: Ableton Live or Max is running; install waits until it closes");

        waitingForHost = true;
        setStatus ({ 11, waitingSentence, true });
        return false;
    }

    juce::String sessionToken;

    {
        const std::lock_guard<std::mutex> guard (mutex);
        sessionToken = token;
    }

    auto base = settings.apiBaseUrl;

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    log ("[SorvikV1] engine: GET downloadSorvikEngine");
    const auto reply = sendHttpRequest (base + "/api/downloadSorvikEngine?platform=" + settings.platform, "GET", {},
                                        sessionToken.isNotEmpty() ? "Authorization: Bearer " + sessionToken : juce::String());
    log ("[SorvikV1] engine: downloadSorvikEngine -> " + juce::String (reply.status));

    if (reply.status == 401)
    {
        if (settings.onUnauthorised)
            settings.onUnauthorised();

        return false;
    }

    if (reply.status < 300 || reply.status > 399)
    {
        setStatus ({ 9, reply.status == 429 ? "Too many downloads right now. Try again in a few minutes." : notDownloaded, false });
        return false;
    }

    const auto address = reply.responseHeaders.getValue ("Location", {}).trim();
    const auto version = reply.responseHeaders.getValue ("X-Brisel-Engine-Version", {}).trim();
    const auto sha = reply.responseHeaders.getValue ("X-Brisel-Engine-Sha256", {}).toLowerCase().trim();

    if (address.isEmpty() || ! matchesPattern (version, "^(0|[1-9][0-9]{0,5})(\\.(0|[1-9][0-9]{0,5})){0,3}$")
        || ! matchesPattern (sha, "^[0-9a-f]{64}$"))
    {
        log ("[SorvikV1] engine: version/sha256 header missing or malformed; not installed");
        setStatus ({ 9, "The Quinor engine could not be verified. Try again later.", false });
        return false;
    }

    const auto archive = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("brisel-sorvik-" + juce::Uuid().toDashedString().removeCharacters ("-") + ".zip");
    phase = downloading;

    if (! downloadArchive (address, archive))
        return false;

    phase = verifying;
    const auto got = sha256OfFile (archive);

    if (got != sha)
    {
        archive.deleteFile();
        log ("[SorvikV1] engine: sha256 mismatch (want " + sha.substring (0, 12) + " got " + got.substring (0, 12) + "); deleted");
        setStatus ({ 9, "The downloaded Quinor engine was damaged and was not installed. Try again.", false });
        return false;
    }

    phase = installing;
    const auto result = installMaxPackage (archive, version, sha, settings.packagesFolder, settings.legacyDeviceFolder,
                                           settings.isHostBusy, settings.signatureCheck);
    archive.deleteFile();

    if (result.signatureDetail.isNotEmpty())
        log ("[SorvikV1] engine: signature " + result.signatureDetail);

    if (result.ok)
    {
        waitingForHost = false;

        if (! result.legacyPackagesRemoved.isEmpty())
            log ("[SorvikV1] engine: earlier package removed (" + result.legacyPackagesRemoved.joinIntoString (", ") + ")");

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
        return true;
    }

    log ("[SorvikV1] engine: package not installed: " + result.error);

    if (result.busy)
    {
        waitingForHost = true;
        setStatus ({ 11, waitingSentence, true });
    }
    else
    {
        setStatus ({ 9, result.error == "engine_signature" ? "The Quinor download is not signed by Brisel and was not installed." : notInstalled, false });
    }

    return false;
}

bool Coordinator::downloadArchive (const juce::String& address, const juce::File& archive)
{
    int statusCode = 0;
    bool ok = false;

    {
        auto stream = juce::URL (address).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                                 .withConnectionTimeoutMs (60000)
                                                                 .withStatusCode (&statusCode)
                                                                 .withNumRedirectsToFollow (0));
        juce::FileOutputStream out (archive, 16384);   // 16 KiB write buffer

        if (stream != nullptr && statusCode == 200 && out.openedOk())
        {
            const auto total = stream->getTotalLength();
            bytesTotal = total < 1 ? 0 : total;
            constexpr int blockBytes = 65536;   // streamed to disk in 64 KiB blocks
            juce::HeapBlock<char> block (blockBytes);

            for (;;)
            {
                const auto got = stream->read (block, blockBytes);

                if (got < 0 || (got > 0 && ! out.write (block, (size_t) got)))
                    break;

                if (got == 0)
                {
                    out.flush();
                    ok = out.getStatus().wasOk();
                    break;
                }

                bytesDone += got;
            }
        }
    }

    if (! ok)
    {
        archive.deleteFile();
        log ("[SorvikV1] engine: CDN answered " + juce::String (statusCode));
        setStatus ({ 9, notDownloaded, false });
    }

    return ok;
}

} // namespace sorvik
} // namespace brisel::orvolite
