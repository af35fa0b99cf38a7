/*
 * Runs the install of the Max device for the model, with its state changes kept on the message
 * thread. The coordinator is built on first need and does the work of a pass; its callbacks are
 * posted back through callAsync. While maxDeviceRunning is set, a repeating poll refreshes the
 * listeners and stops a pass whose session has changed. A pass that ends waiting for the host
 * starts a second timed loop, which calls installMaxDevice again once Live and Max are closed.
 */
#include "service/ApiClient.h"
#include "model/DelayedCall.h"
#include "model/OrvoModel.h"

#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "platform/Folders.h"

namespace brisel::orvolite
{

// Later calls keep the first coordinator, so the folders and the API base address are read once,
// at creation.
void OrvoModel::ensureMaxDeviceCoordinator()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (maxDeviceCoordinator != nullptr)
        return;

    const auto documents = platform::documentsFolder();
    sorvik::Coordinator::Settings settings;
    settings.apiBaseUrl = config::apiBaseUrl();
    settings.appDataFolder = platform::dataFolder();
    settings.packagesFolder = documents.getChildFile ("Max 9").getChildFile ("Packages");
    settings.legacyDeviceFolder = documents.getChildFile ("Ableton").getChildFile ("User Library").getChildFile ("Presets")
                                      .getChildFile ("Audio Effects").getChildFile ("Max Audio Effect").getChildFile ("SORVIK");
    settings.isHostBusy = [] { return sorvik::isLiveOrMaxRunning(); };
    settings.platform = "win";
    settings.signatureCheck = [] (const juce::File& file, juce::String& detail) { return checkSignedFile (file, detail); };

    // The flag is captured by value beside this, so it can still be read after the model is gone.
    // Members may be touched only once it has loaded true on the message thread.
    auto flag = alive;
    settings.onUnauthorised = [this, flag]
    {
        juce::MessageManager::callAsync ([this, flag]
        {
            if (flag->load() && onSessionRefused)
                onSessionRefused();
        });
    };

    settings.log = [] (const juce::String& line) { logRedacted (line); };
    maxDeviceCoordinator = std::make_shared<sorvik::Coordinator> (std::move (settings));
}

void OrvoModel::installMaxDevice()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (email.isEmpty())
        return;

    ensureMaxDeviceCoordinator();

    if (maxDeviceRunning)
        return;

    maxDeviceCoordinator->setSession (email, token);
    // Set before the first poll and before the pass starts. The end callback is posted, so even a
    // pass that ends at once cannot clear this before the method returns.
    maxDeviceRunning = true;
    maxDeviceError = {};
    pollMaxDevice();

    auto flag = alive;

    // The coordinator owns the pass thread and joins it when it goes, after the model.
    const bool started = maxDeviceCoordinator->startPass ([this, flag]
    {
        juce::MessageManager::callAsync ([this, flag]
        {
            if (flag->load())
                maxDevicePassEnded();
        });
    });

    // Clearing the flag makes the pending poll tick return without arming another.
    if (! started)
        maxDeviceRunning = false;

    notifyListeners();
}

// Each tick is a single 100 ms delay that arms the next one, so the loop ends by itself once the
// flag is cleared.
void OrvoModel::pollMaxDevice()
{
    auto flag = alive;

    callAfterClockDelay (100, [this, flag]
    {
        if (! flag->load() || ! maxDeviceRunning)
            return;

        // A sign-out (or another account) ends the session the running pass works for.
        if (maxDeviceCoordinator != nullptr && maxDeviceCoordinator->isRunning() && ! maxDeviceCoordinator->sessionIs (email, token))
            maxDeviceCoordinator->requestStop();

        notifyListeners();
        pollMaxDevice();
    });
}

void OrvoModel::maxDevicePassEnded()
{
    JUCE_ASSERT_MESSAGE_THREAD

    maxDeviceRunning = false;
    // The rescan must come before findProduct, so that the card read below shows what the pass
    // left on disk.
    maxDeviceError = maxDeviceCoordinator != nullptr ? maxDeviceCoordinator->getLastError() : juce::String();
    rescanInstalled();

    const auto* card = findProduct ("sorvik");
    const bool installed = card != nullptr && card->installed;
    // Installed 1.2.0 against latest 1.3.0 compares below zero and counts as an update; an empty
    // version on either side does not.
    const bool update = installed && card->installedVersion.isNotEmpty() && card->latestVersion.isNotEmpty()
                        && compareVersions (card->installedVersion, card->latestVersion) < 0;
    const bool waiting = maxDeviceCoordinator != nullptr && maxDeviceCoordinator->isWaitingForHost();

    const bool stopped = maxDeviceCoordinator != nullptr && maxDeviceCoordinator->wasLastPassStopped();
    const auto outcome = maxDeviceError.isNotEmpty() ? "FAILED (" + maxDeviceError + ")"
                                                     : juce::String (waiting ? "waiting for Live / Max"
                                                                             : (stopped ? "stopped (the session ended)" : "installed"));

    logRedacted ("[Install] sorvik: pass ended -> " + outcome + ", rescanned: installed="
                 + (installed ? card->installedVersion : juce::String ("-"))
                 + " latest=" + (card != nullptr ? card->latestVersion : juce::String ("-"))
                 + " update=" + (update ? "1" : "0"));

    notifyListeners();

    if (waiting)
        retryMaxDeviceWhenClosed();
}

void OrvoModel::retryMaxDeviceWhenClosed()
{
    auto flag = alive;
    auto coordinator = maxDeviceCoordinator;

    callAfterClockDelay (3000, [this, flag, coordinator]
    {
        // The alive flag has to be tested first, because the other tests read members of the
        // model.
        if (! flag->load() || coordinator != maxDeviceCoordinator || coordinator == nullptr
            || ! coordinator->isWaitingForHost() || email.isEmpty())
            return;

        if (sorvik::isLiveOrMaxRunning())
        {
            retryMaxDeviceWhenClosed();
            return;
        }

        logRedacted ("[SorvikV1] engine: Live / Max closed; finishing the Quinor install");
        installMaxDevice();
    });
}

// Gives -1 when nothing runs, otherwise a fraction: downloading fills 0 to 0.85, then verifying
// and installing have fixed steps.
float OrvoModel::maxDeviceProgress() const
{
    if (! maxDeviceRunning)
        return -1.0f;

    if (maxDeviceCoordinator == nullptr)
        return 0.0f;

    switch (maxDeviceCoordinator->phase.load())
    {
        case sorvik::Coordinator::downloading:
        {
            const auto total = maxDeviceCoordinator->bytesTotal.load();

            if (total <= 0)
                return 0.0f;

            // With 50 of 100 bytes done this gives 0.425; the limit holds it at 0.85 if more
            // arrives than announced.
            return 0.85f * juce::jlimit (0.0f, 1.0f, (float) ((double) maxDeviceCoordinator->bytesDone.load() / (double) total));
        }
        case sorvik::Coordinator::verifying:  return 0.88f;
        case sorvik::Coordinator::installing: return 0.92f;
        default:                              return 0.0f;
    }
}

// The flag stays set until the posted end callback runs, so both are asked to cover a pass from
// start to finish.
bool OrvoModel::isMaxDeviceBusy() const
{
    return maxDeviceRunning || (maxDeviceCoordinator != nullptr && maxDeviceCoordinator->isRunning());
}

OrvoModel::MaxDeviceStatus OrvoModel::maxDeviceStatus() const
{
    if (maxDeviceCoordinator == nullptr)
        return {};

    return maxDeviceCoordinator->getStatus();
}

} // namespace brisel::orvolite
