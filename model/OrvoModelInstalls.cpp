// The model's road from a product's action button to an installed product, and back out again:
// digest lookups, installer and pack downloads, opening installers, the install and removal
// watches, the installed rescan, uninstalls and opening installed products.

#include "model/OrvoModel.h"

#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "catalog/VersionRow.h"
#include "model/DelayedCall.h"
#include "model/InstallerFile.h"
#include "model/TalmoRelease.h"
#include "install/DownloadAddress.h"
#include "platform/Shell.h"
#include "platform/system/Processes.h"


namespace brisel::orvolite
{

namespace
{
    static constexpr int progressTimerMs = 100;
    static constexpr int uninstallStatusClearMs = 4000;

    // Used as the installer job's failure text and as the status when an open is refused. onFailed
    // in the downloads file recognises the job's failure by this exact wording, so change both
    // copies together.
    const juce::String integrityFailureText { "Download check failed. Please try again or contact support." };

    // This id is sent to installMaxDevice instead of the downloader, and it needs no installer
    // address on its card. Letter case does not matter.
    bool isMaxDevice (const juce::String& productId)
    {
        return productId.equalsIgnoreCase ("sorvik");
    }

    // Log words for the values of installStep: 2 has a file to open, 1 has something to download
    // and 0 has neither.
    juce::String stepWord (int step)
    {
        return step == 2 ? "open" : (step == 1 ? "download" : "unavailable");
    }

    // Log words for installWatchTick. "gave-up" means an expected install or update was not seen
    // in time, while "settled" means nothing was pending and nothing changed.
    juce::String watchVerdictWord (int verdict)
    {
        switch (verdict)
        {
            case 1:  return "installed";
            case 2:  return "updated";
            case 3:  return "gave-up";
            case 4:  return "settled";
            default: return "keep-waiting";
        }
    }

    /** The parameter escape of a pack path: lower-case id, every byte outside [A-Za-z0-9_.~-] as %XX. */
    juce::String escapedPackId (const juce::String& productId)
    {
        // Trimmed first, so that outer spaces do not turn into %20. " My Pack " becomes
        // "my%20pack".
        return escapeQueryValue (productId.trim().toLowerCase());
    }

    /** The digest gate's verdict at open, on the message thread: a wrong or unreadable file is
        deleted, a file with nothing to check it against stays and is not started, a passing one
        is started. */
    void applyInstallerVerdict (OrvoModel& model, const juce::String& productId, const plugindigest::Published& published,
                                const juce::File& file, const juce::String& address, const plugindigest::Verdict& verdict)
    {
        logRedacted (plugindigest::logLine (productId, "open", address, published, verdict));

        // Only these two verdicts cost the user the file. It has to be downloaded again, since a
        // retry on the same bytes would be refused again.
        if (verdict.code == plugindigest::Verdict::mismatch || verdict.code == plugindigest::Verdict::unreadable)
        {
            const bool deleted = file.deleteFile();
            logRedacted ("[Install] " + productId + ": open REFUSED by the digest gate, file "
                         + (deleted ? "deleted " : "could NOT be deleted ") + file.getFullPathName());
            // Written directly instead of through setInstallStatus, so the message stays until
            // another replaces it. Raising the stamp stops the pending clear of an earlier status
            // from wiping it.
            model.installStatusText = integrityFailureText;
            ++model.installStatusStamp;
            model.notifyListeners();
            return;
        }

        if (verdict.code != plugindigest::Verdict::pass)
        {
            // Nothing to check the file against: downloaded code does not run unchecked. The file
            // stays, so a later open with a published digest can still pass.
            logRedacted ("[Install] " + productId + ": open REFUSED - no published sha256 to check "
                         + file.getFullPathName() + " against");
            model.installStatusText = integrityFailureText;
            ++model.installStatusStamp;
            model.notifyListeners();
            return;
        }

        // Reached on a pass only. launchInstaller finds the card and file again by id, so this
        // must run in the same message-thread call as the check that the card still names this
        // file.
        model.launchInstaller (productId);
    }
} // namespace

//==============================================================================
void OrvoModel::lookUpPublishedDigest (const juce::String& productId, std::function<void (plugindigest::Published)> done)
{
    // The answer comes later through done and not as a return value. Callers mark the product in
    // digestPending first and take the mark away when the answer arrives.
    JUCE_ASSERT_MESSAGE_THREAD

    if (productId == talmoProductId)
    {
        // Talmo's digest is at hand without a request. It is still posted, not called directly, so
        // callers see the same order of events as with a fetched one.
        auto flag = alive;
        juce::MessageManager::callAsync ([flag, done = std::move (done)]
        {
            if (flag->load() && done)
                done (plugindigest::fromTalmoRelease());
        });

        return;
    }

    auto flag = alive;

    // done is copied into the worker's task, not moved, because the fallback below needs it when
    // no worker can be started.
    if (! workers.start ([productId, done, flag] { plugindigest::fetchPublished (productId, done, flag); }))
        juce::MessageManager::callAsync ([flag, done]
        {
            // No worker to ask: answer as an unreadable row, so nothing waits for ever.
            if (flag->load() && done)
                done (plugindigest::Published { {}, {}, "getVersion-unreadable" });
        });
}

OrvoModel::InstallStep OrvoModel::installStep (const juce::String& productId) const
{
    const auto* card = findProduct (productId);

    if (card == nullptr)
        return 0;

    // The disk is asked first, so a file that is already there is opened and not downloaded again,
    // even when the card has an address.
    if (isInstallerOnDisk (*card))
        return 2;

    // The max device is installable without an address because its own coordinator does the work.
    return isHttpUrl (installerAddressOf (*card)) || isMaxDevice (productId) ? 1 : 0;
}

void OrvoModel::runPrimaryAction (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    // The step is worked out at the moment of the press, so a file deleted since the last refresh
    // leads back to a download.
    const auto step = installStep (productId);
    logRedacted ("[Install] " + productId + ": step=" + stepWord (step)
                 + " file=" + (isInstallerOnDisk (*card) ? "on-disk" : "absent")
                 + " url=" + (isHttpUrl (installerAddressOf (*card)) ? "present" : "absent"));

    if (step == 0)
    {
        // Stays on screen: no clear is scheduled, and the raised stamp disarms one left from an
        // earlier status.
        installStatusText = "NO WINDOWS INSTALLER FOR THIS PRODUCT YET";
        ++installStatusStamp;
        notifyListeners();
        return;
    }

    if (step == 1)
    {
        requestInstall (productId);
        return;
    }

    openInstaller (productId);
}

void OrvoModel::openInstaller (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    // Only an existing plugin installer needs the digest check. A pack or a missing file goes
    // straight to launchInstaller, which reveals the one and reports the other.
    if (card->isPlugin() && installerFileOf (*card).existsAsFile())
    {
        if (digestPending.contains (productId))
            return;

        // The mark outlasts the lookup. openInstallerChecked removes it when the card is gone,
        // when no worker starts or when the verdict is back.
        digestPending.add (productId);
        lookUpPublishedDigest (productId, [this, productId] (plugindigest::Published published)
        {
            openInstallerChecked (productId, published);
        });

        return;
    }

    launchInstaller (productId);
}

void OrvoModel::requestInstall (const juce::String& productId)
{
    // Asks the queue first, so a request made during another download waits, the max device
    // included. When its turn comes, startNextQueued calls this method again with an idle
    // downloader.
    JUCE_ASSERT_MESSAGE_THREAD

    if (enqueueDownload (productId, 2))
        return;

    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    if (isMaxDevice (productId))
    {
        installMaxDevice();
        return;
    }

    if (card->isPlugin())
    {
        // digestPending is shared with openInstaller, so a product being checked for opening is
        // not downloaded at the same time, and a second press does not start a second lookup.
        if (! isHttpUrl (installerAddressOf (*card)) || digestPending.contains (productId))
            return;

        digestPending.add (productId);
        // Remembered to recognise a change of session while the lookup is under way.
        const auto version = authStateVersion.load();

        lookUpPublishedDigest (productId, [this, productId, version] (plugindigest::Published published)
        {
            // Removed before any of the returns below. Otherwise a dropped answer would leave the
            // product blocked for both download and open.
            digestPending.removeString (productId);

            if (version != authStateVersion.load())
                return;

            // Asked a second time, because another download may have started during the lookup.
            // This product then joins the queue and is looked up again when its turn comes.
            if (! enqueueDownload (productId, 2))
                startInstallerDownload (productId, published, {});
        });

        return;
    }

    requestPackAddress (productId);
}

void OrvoModel::requestPackAddress (const juce::String& productId)
{
    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    // The card's own endpoint wins. The default path with the escaped id is used only when that is
    // blank.
    auto path = card->downloadEndpoint.trim();

    if (path.isEmpty())
        path = "/api/downloadPack?product=" + escapedPackId (productId);

    logRedacted ("[PackGate] " + productId + ": asking " + path + " (intent=download)");

    // Copied on the message thread, so the worker does not read the model's session fields while
    // they may change.
    const auto bearer = token;
    const auto version = authStateVersion.load();
    auto flag = alive;

    // The request runs on the worker and touches only its copies. Everything that changes the
    // model is posted back to the message thread.
    const auto started = workers.start ([this, flag, productId, path, bearer, version]
    {
        juce::String address;
        const auto result = requestDownloadAddress (path, 0, bearer, address);

        juce::MessageManager::callAsync ([this, flag, productId, version, result, address]
        {
            // An answer for another session is dropped with the session it was asked for.
            if (! flag->load() || version != authStateVersion.load())
                return;

            if (result.ok && address.isNotEmpty())
            {
                logRedacted ("[PackGate] " + productId + ": gate granted");

                // A queue entry holds just id and kind, so the granted address is not kept when
                // another download is running. requestInstall asks for a new one later.
                if (! enqueueDownload (productId, 2))
                    startInstallerDownload (productId, {}, address);

                return;
            }

            logRedacted ("[PackGate] " + productId + ": refused status=" + juce::String (result.status)
                         + (result.reason.isNotEmpty() ? " reason=" + result.reason : juce::String()));

            // A 401 goes to the session handler when there is one, and no failure is recorded for
            // the pack. The sign-in sentence further down is for a model without that handler.
            if (result.status == 401 && onSessionRefused)
            {
                onSessionRefused();
                return;
            }

            ContentDownloader::Failure refused;
            // Status 0 stands for a request that got no answer from the server, which is shown as
            // unreachable and not as a server error.
            refused.kind = result.status != 0 ? ContentDownloader::ErrorKind::serverStatus
                                              : ContentDownloader::ErrorKind::unreachable;
            refused.status = result.status;
            // Must come before the sentences below, because setFailure writes the general
            // failureText that they replace.
            setFailure (productId, refused);

            // The gate has sentences of its own for these two.
            if (result.reason == "cdn_token_failed")
                failureText = "The download address could not be produced. Try again shortly.";
            else if (result.status == 401)
                failureText = "Sign in again to download this pack.";

            notifyListeners();
        });
    });

    // The task did not start, so no answer will be posted. The failure is recorded here, or the
    // press would have no visible result.
    if (! started)
    {
        ContentDownloader::Failure unreachable;
        unreachable.kind = ContentDownloader::ErrorKind::unreachable;
        setFailure (productId, unreachable);
        notifyListeners();
    }
}

void OrvoModel::revealInstaller (const juce::String& productId)
{
    // An unknown product still gets a useful response: the downloads folder itself.
    if (const auto* card = findProduct (productId))
        revealCardInstaller (*card);
    else
        openDownloadsFolder();
}

void OrvoModel::revealCardInstaller (const CatalogCard& card)
{
    const auto file = installerFileOf (card);

    // A missing file cannot be selected in the file manager, so its folder is opened instead.
    if (file.existsAsFile())
        platform::shell().revealFile (file);
    else
        openDownloadsFolder();
}

// Fills one job and hands it to the downloader. Plugins pass a digest and no address, while packs
// pass the address the gate granted and an empty digest.
void OrvoModel::startInstallerDownload (const juce::String& productId, const plugindigest::Published& published,
                                        const juce::String& address)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    // The granted address takes precedence over the one on the card.
    const auto url = (address.isNotEmpty() ? address : installerAddressOf (*card)).trim();

    if (! isHttpUrl (url))
        return;

    // Opening, revealing and discarding use the same helper, so they all look for the file where
    // this download puts it.
    const auto file = installerFileOf (*card);

    ContentDownloader::Job job;
    job.productId = card->id;
    job.itemId = "package";
    job.title = card->name.toUpperCase();
    job.folder = file.getParentDirectory();
    job.fileName = file.getFileName();
    job.url = url;
    // Empty for a pack and for a plugin without a published digest.
    job.sha256 = published.sha256;
    job.integrityFailureText = card->isPlugin() ? integrityFailureText : juce::String();

    // A missing digest is logged but does not stop the download. The check at open then refuses to
    // start the file until a published digest matches it.
    if (card->isPlugin() && published.sha256.isEmpty())
        logRedacted ("[PluginDigest] product=" + productId + " stage=download gate=digest " + "UNVERIFIED (no published sha256)"
                     + " source=" + published.source + " ALARM url=" + url);

    // A new start replaces the old failure, the paused record and the finished title, so
    // activityRow does not mix two products.
    clearFailure();
    pausedKind = 0;
    pausedProductId = {};
    justFinishedTitle = {};
    // Set before startJobs, because the timer and setFailure take product and kind from here.
    activeKind = 2;
    activeProductId = productId;

    logRedacted ("[Download] " + productId + " -> " + file.getFullPathName());

    downloader.startJobs ({ job });
    startTimer (progressTimerMs);
    notifyListeners();
}

void OrvoModel::openInstallerChecked (const juce::String& productId, const plugindigest::Published& published)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* card = findProduct (productId);

    if (card == nullptr)
    {
        // This return bypasses the posted verdict, so the mark has to be removed here or the
        // product could not be opened or downloaded again.
        digestPending.removeString (productId);
        return;
    }

    // An installer of a few hundred megabytes takes seconds to hash, so the interface does not
    // wait for it. The id stays in digestPending until the verdict is applied: pressing OPEN
    // again meanwhile does not hash the file a second time.
    const auto file = installerFileOf (*card);
    // Kept from before the hash for the log line, which names the address that belonged to the
    // checked file.
    const auto address = installerAddressOf (*card);
    const auto version = authStateVersion.load();
    auto flag = alive;

    const auto started = workers.start ([this, flag, productId, published, file, address, version]
    {
        const auto verdict = plugindigest::verdictFor (file, published);

        juce::MessageManager::callAsync ([this, flag, productId, published, file, address, version, verdict]
        {
            if (! flag->load())
                return;

            // Comes before the session and file checks, so that a dropped verdict also frees the
            // product for another try.
            digestPending.removeString (productId);

            // A verdict for another session is dropped with the session it was asked for, and so
            // is one for a file the card no longer names (a refresh changed its address while
            // the hash ran): what would be started is not what was checked.
            const auto* current = findProduct (productId);

            // Example: the card named a.exe when the hash began and names b.exe after a refresh.
            // The verdict is for a.exe, while launchInstaller would start b.exe, so nothing
            // happens.
            if (version != authStateVersion.load() || current == nullptr || installerFileOf (*current) != file)
                return;

            applyInstallerVerdict (*this, productId, published, file, address, verdict);
        });
    });

    // Without a worker no verdict will be posted, so the mark is taken away at once.
    if (! started)
        digestPending.removeString (productId);
}

void OrvoModel::launchInstaller (const juce::String& productId)
{
    // Does no digest check of its own. A plugin file may come here only through
    // applyInstallerVerdict, while openInstaller sends packs and missing files directly.
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    const auto file = installerFileOf (*card);

    // Looked up once more because the file can vanish between the press and this point. The
    // message stays until another status replaces it.
    if (! file.existsAsFile())
    {
        logRedacted ("[Install] " + productId + ": open -> " + "file-missing" + " " + file.getFullPathName());
        installStatusText = "THE INSTALLER IS NO LONGER IN YOUR DOWNLOADS FOLDER. DOWNLOAD IT AGAIN";
        ++installStatusStamp;
        notifyListeners();
        return;
    }

    // A pack is content, never a program: it is shown in the file manager, not executed.
    if (! card->isPlugin())
    {
        logRedacted ("[Install] " + productId + ": open -> " + "revealed" + " " + file.getFullPathName());
        platform::shell().revealFile (file);
        return;
    }

    // A downloaded file has no execute permission until it has passed its gate and is run.
    file.setExecutePermission (true);
    const bool started = platform::processes().startFile (file, {}) == platform::StartResult::started;

    // Dropped only after a real start, so that a failed one leaves the offer to open the installer
    // in place.
    if (started && readyInstallerProductId == productId)
        readyInstallerProductId = {};

    logRedacted ("[Install] " + productId + ": open -> " + (started ? "started" : "start-failed") + " " + file.getFullPathName());

    // The name and the state before the install are copied now. The status calls below notify
    // listeners, which may change the cards that the pointer refers to.
    const auto name = card->name.toUpperCase();
    // The last value, pending, says whether a change is expected: true for a product that is
    // absent or has an update. It decides how a watch without result ends.
    const InstallWatchBefore before { card->installed, card->installedVersion, ! card->installed || card->hasUpdate() };
    auto flag = alive;

    if (! started)
    {
        setInstallStatus ("THE INSTALLER COULD NOT BE STARTED. OPEN IT FROM YOUR DOWNLOADS FOLDER", false);
        return;
    }

    setInstallStatus (name + " INSTALLER OPENED" + dotSeparator + "FINISH THE WIZARD TO INSTALL", true);

    if (! flag->load())
        return;

    // Only one install is watched at a time. Launching another product overwrites this id, and the
    // earlier watch ends at its next tick.
    installWatchProductId = productId;
    logRedacted ("[Install] " + productId + ": watching the disk (before: "
                 + (before.installed ? "installed " + (before.version.isEmpty() ? juce::String ("<no version>") : before.version)
                                     : juce::String ("absent"))
                 + ", pending=" + juce::String (before.pending ? 1 : 0) + ")");
    startInstallWatch (productId, before, watchTicks);
}

void OrvoModel::startInstallWatch (const juce::String& productId, InstallWatchBefore before, int ticksLeft)
{
    auto flag = alive;

    // Schedules a single tick. installWatchTick calls back here for as long as it wants to wait,
    // so there is no repeating timer to stop.
    callAfterClockDelay (watchIntervalMs, [this, flag, productId, before, ticksLeft]
    {
        if (flag->load())
            installWatchTick (productId, before, ticksLeft);
    });
}

void OrvoModel::installWatchTick (const juce::String& productId, InstallWatchBefore before, int ticksLeft)
{
    // The user may have launched another installer or signed out since this tick was scheduled.
    if (installWatchProductId != productId)
        return;

    auto flag = alive;
    rescanInstalled();

    // The rescan notifies listeners, so both the model's life and the watched product are checked
    // again before going on.
    if (! flag->load() || installWatchProductId != productId)
        return;

    const auto* card = findProduct (productId);

    if (card == nullptr)
    {
        installWatchProductId = {};
        return;
    }

    // Waits while ticks remain, then ends with 3 if a change was expected and 4 if not. A count of
    // 2 gives three scans, with 2, 1 and 0 ticks left.
    const auto waitOrEnd = [&] { return ticksLeft > 0 ? 0 : (before.pending ? 3 : 4); };
    WatchVerdict verdict;

    // From absent to present is 1, and a different version is 2: "1.2" before and "1.3" now.
    // Installing the same version again looks unchanged, so that watch runs to its deadline.
    if (! card->installed)
        verdict = waitOrEnd();
    else if (! before.installed)
        verdict = 1;
    else if (card->installedVersion != before.version)
        verdict = 2;
    else
        verdict = waitOrEnd();

    if (verdict == 0)
    {
        startInstallWatch (productId, before, ticksLeft - 1);
        return;
    }

    // Ended before the status is set, so a listener that launches another installer does not have
    // its new watch erased.
    installWatchProductId = {};
    const auto version = card->installedVersion.toUpperCase();
    const auto name = card->name.toUpperCase();

    logRedacted ("[Install] " + productId + ": watch -> " + watchVerdictWord (verdict)
                 + (card->installed ? " version=" + (card->installedVersion.isEmpty() ? juce::String ("<unknown>") : card->installedVersion)
                                    : juce::String()));

    // Verdict 4 matches none of these branches: it ends the watch with a log line and no message.
    if (verdict == 1)
        setInstallStatus (name + " INSTALLED" + (version.isNotEmpty() ? " (" + version + ")" : juce::String()), true);
    else if (verdict == 2)
        setInstallStatus (name + " UPDATED" + (version.isNotEmpty() ? " TO " + version : juce::String()), true);
    else if (verdict == 3)
    {
        // No clear is scheduled, because the user still has to act on this message.
        installStatusText = "THE INSTALL WAS NOT SEEN ON DISK" + dotSeparator + "IF THE WIZARD IS DONE, PRESS REFRESH";
        ++installStatusStamp;
        notifyListeners();
    }
}

//==============================================================================
void OrvoModel::rescanInstalled()
{
    // Works through all cards on the message thread and notifies at the end. Callers that go on
    // afterwards must test their alive flag and their own state again.
    JUCE_ASSERT_MESSAGE_THREAD

    if (talmoCard.has_value())
        scanTalmoApp (*talmoCard);

    // The folders are listed once for all cards, not once per card.
    const auto vst3 = Vst3Index::read();

    for (auto& card : cards)
    {
        // The Talmo product is the stand-alone application wherever it is listed.
        if (card.id == talmoProductId)
        {
            // Handled apart from the VST3 index, which holds plugin folders and would not find an
            // application.
            scanTalmoApp (card);
            continue;
        }

        applyInstalledScan (card, detectInstalled (card.id, card.name, vst3));
    }

    recountContent();
    notifyListeners();
}

// Gives 0 when there is nothing to uninstall, 1 when a registered uninstaller can be run and 2
// when the plugin is installed but has no such entry.
OrvoModel::UninstallState OrvoModel::uninstallState (const juce::String& productId) const
{
    const auto* card = findProduct (productId);

    if (card == nullptr || ! card->isPlugin() || ! card->installed)
        return 0;

    return findUninstallEntry (productId, card->name).command.isNotEmpty() ? 1 : 2;
}

void OrvoModel::uninstallProduct (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* card = findProduct (productId);

    // One removal at a time, since uninstallingProductId holds a single product and the watch
    // depends on it.
    if (card == nullptr || uninstallingProductId.isNotEmpty())
        return;

    const auto entry = findUninstallEntry (productId, card->name);
    const auto name = card->name.toUpperCase();

    // Files copied in by hand have no registered command, so the user is told where to remove them
    // and no watch begins.
    if (entry.command.isEmpty())
    {
        logRedacted ("[Uninstall] " + productId + ": no uninstaller registered - manual install");
        setUninstallStatus ("INSTALLED MANUALLY. REMOVE IT FROM YOUR VST3 FOLDER", false);
        return;
    }

    logRedacted ("[Uninstall] " + productId + ": launching " + entry.displayName + " uninstaller (" + entry.hive
                 + (entry.quiet ? ", quiet)" : ")"));
    // Outcome 0 says only that the uninstaller was started. Whether the product is gone is decided
    // by the disk scans of startRemovalWatch.
    const int outcome = runUninstaller (entry);
    logRedacted ("[Uninstall] " + productId + ": launch -> "
                 + (outcome == 0 ? "started" : (outcome == 1 ? "cancelled-by-user" : "failed")));

    if (outcome == 0)
    {
        // Set before the status, so that listeners already see the removal as running and a second
        // one is turned away.
        uninstallingProductId = productId;
        auto flag = alive;
        setUninstallStatus ("REMOVING " + name + "...", false);

        if (flag->load())
            startRemovalWatch (productId, watchTicks);
    }
    else if (outcome == 1)
    {
        setUninstallStatus ("UNINSTALL CANCELLED", true);
    }
    else
    {
        setUninstallStatus ("THE UNINSTALLER COULD NOT BE STARTED", false);
    }
}

void OrvoModel::startRemovalWatch (const juce::String& productId, int ticksLeft)
{
    auto flag = alive;

    callAfterClockDelay (watchIntervalMs, [this, flag, productId, ticksLeft]
    {
        // Stops a tick whose removal has ended or been replaced in the meantime.
        if (! flag->load() || uninstallingProductId != productId)
            return;

        // The card's installed flag changes only through a scan, so each tick reads the disk again
        // before judging.
        rescanInstalled();

        if (! flag->load() || uninstallingProductId != productId)
            return;

        const auto* card = findProduct (productId);
        const auto name = (card != nullptr ? card->name : productId).toUpperCase();

        // A card missing from the catalogue proves nothing about the disk, so it counts as not yet
        // removed and the watch goes on to its deadline.
        if (card == nullptr || card->installed)
        {
            if (ticksLeft > 0)
            {
                startRemovalWatch (productId, ticksLeft - 1);
                return;
            }

            logRedacted ("[Uninstall] " + productId + ": still installed after the deadline");
            // Released at the deadline as well, or no product could be uninstalled after one that
            // was left unfinished.
            uninstallingProductId = {};
            setUninstallStatus (name + " IS STILL INSTALLED. FINISH THE UNINSTALLER WINDOW AND TRY AGAIN", false);
            return;
        }

        logRedacted ("[Uninstall] " + productId + ": disk scan no longer finds it - REMOVED");
        uninstallingProductId = {};
        setUninstallStatus (name + " REMOVED", true);
    });
}

void OrvoModel::setUninstallStatus (const juce::String& text, bool autoClear)
{
    JUCE_ASSERT_MESSAGE_THREAD

    uninstallStatusText = text;
    // Has a counter of its own, so install and uninstall messages do not cancel each other's
    // delayed clears.
    const auto stamp = ++uninstallStatusStamp;

    auto flag = alive;
    notifyListeners();

    if (! autoClear || ! flag->load())
        return;

    callAfterClockDelay (uninstallStatusClearMs, [this, flag, stamp]
    {
        if (! flag->load() || uninstallStatusStamp != stamp)
            return;

        uninstallStatusText = {};
        notifyListeners();
    });
}

void OrvoModel::openProduct (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    // The stand-alone application is started directly. The products below are plugins, which run
    // inside a host, so for them only the location is shown.
    if (productId == talmoProductId)
    {
        const auto app = findTalmoApp();

        if (! app.installed)
        {
            logRedacted ("[Open] talmo: " + juce::String ("could NOT start ") + "(not installed)");
            return;
        }

        const bool started = platform::processes().startFile (app.exe, {}) == platform::StartResult::started;
        logRedacted ("[Open] talmo: " + juce::String (started ? "started " : "could NOT start ") + app.exe.getFullPathName());
        return;
    }

    const auto target = findPluginBundle (vst3Folders(), productId, card->name);

    // An empty File means that neither the plugin nor a VST3 folder was found, so there is nothing
    // to show.
    if (target == juce::File())
    {
        logRedacted ("[Open] " + productId + ": no VST3 directory on this machine");
        return;
    }

    // The result can be the plugin itself or just a folder. A .vst3 is selected in the file
    // manager and not opened, while a folder is opened.
    if (target.getFileName().endsWithIgnoreCase (".vst3"))
    {
        logRedacted ("[Open] " + productId + ": " + "reveal " + target.getFullPathName());
        platform::shell().revealFile (target);
        return;
    }

    logRedacted ("[Open] " + productId + ": " + "folder " + target.getFullPathName());
    platform::shell().openFolder (target);
}

} // namespace brisel::orvolite
