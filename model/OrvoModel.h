#pragma once

#include "catalog/CatalogCard.h"
#include "model/ArtworkCache.h"
#include "model/BlogFeed.h"
#include "model/CatalogRound.h"
#include "model/InstalledScan.h"
#include "model/SceneCache.h"
#include "model/SorvikCoordinator.h"
#include "install/ContentDownloader.h"
#include "install/InstallGates.h"
#include "platform/OwnedThreads.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brisel::orvolite
{

/** The one back-end object of the main view: the session, the catalogue cards, the cover pictures
    and the listeners. A message-thread object: every member is read and written there, except the
    round's step counter. Work that leaves the thread returns by posted messages that carry a copy
    of `alive` and do nothing once the model is gone. */
class OrvoModel : public juce::Timer
{
public:
    /** Told, synchronously on the message thread, that something in the model changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void modelChanged() = 0;
    };

    OrvoModel();

    /** Clears `alive` first, so every pending callback and posted message does nothing, then
        joins the model's workers (a running round or lookup ends with its request). */
    ~OrvoModel() override;

    /** Clears `alive`, stops the timer and joins every worker the model started; afterwards the
        model starts no more work. The destructor does this too. Message thread. */
    void shutDown();

    /** Workers (rounds, digest and address lookups) started and not yet ended. */
    int runningWorkers() const { return workers.running(); }

    /** Registering twice has no effect; removing or adding during a notification is safe. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notifyListeners();

    /** Starts a new session: empty cards, a fresh round. */
    void signIn (const juce::String& newEmail, const juce::String& newToken);

    /** Ends the session: the e-mail and the token are forgotten and a running round's result
        will not be applied. The callers do the rest of signing out. */
    void signOut();

    /** Starts a catalogue round unless one is running. */
    void refreshCatalogue();

    /** The first card with exactly this id, else the Talmo card when it matches, else null.
        Valid until the cards change. */
    const CatalogCard* findProduct (const juce::String& productId) const;

    /** The cards that are free or owned, in order; never the Talmo card. */
    std::vector<const CatalogCard*> myProducts() const;

    /** Plug-in cards with an update. */
    int countPluginUpdates() const;

    /** Opens the product's purchase page when it is a web address; otherwise nothing. */
    void openProductPage (const juce::String& productId) const;

    static bool isHttpUrl (const juce::String& text);

    /** The device identifier's first 12 characters upper-cased, or "UNAVAILABLE". */
    static juce::String deviceIdForDisplay();

    void copyDeviceId();
    void clearArtworkCache();
    static juce::String formatBytes (juce::int64 bytes);

    /** Shows the text as the status line for 2400 ms unless a newer one replaces it. */
    void showStatus (const juce::String& text);

    // The three folds of a round (message thread).
    void applyCachedShelf (std::vector<CatalogCard> cachedCards, int roundAuthStateVersion);
    void applyEarlyShelf (const OrvoCatalog::Shelf& shelf, int roundAuthStateVersion);
    void applyRound (const OrvoCatalog::Result& result);

    /** Puts the model into a chosen state. Tests only. */
    void setCardsForTesting (std::vector<CatalogCard> newCards, std::optional<CatalogCard> newTalmoCard = {});

    void timerCallback() override;

    //==============================================================================
    // Downloads: the queue, pause, resume, cancel and what the screens read.

    using DownloadKind = int;   // 0 none, 1 content, 2 package (installer or pack file)

    struct QueuedDownload
    {
        juce::String productId;
        DownloadKind kind = 0;
    };

    /** What the download dock shows. */
    struct ActivityRow
    {
        bool active = false;
        bool paused = false;
        juce::String title;
        juce::String kindWord;
        juce::int64 bytesDone = 0;
        juce::int64 bytesTotal = 0;
        double bytesPerSecond = 0.0;
        int secondsLeft = -1;
        int jobsDone = 0;
        int jobsTotal = 0;
        juce::String failureText;
        ContentDownloader::Failure failure;    // the kind behind failureText; kind none when there is none
        juce::String justFinishedTitle;
        int queuedCount = 0;
        juce::String readyInstallerTitle;
        bool maxDeviceRow = false;
        float fraction = -1.0f;
        juce::String phaseText;
    };

    int activeDownloadCount() const;
    DownloadKind downloadKindOf (const juce::String& productId) const;
    float downloadFraction() const;
    juce::String downloadProgressText() const;
    /** The progress text of one downloader snapshot. */
    static juce::String progressTextOf (const ContentDownloader::Snapshot& snapshot);
    juce::String downloadErrorOf (const juce::String& productId) const;
    bool isQueued (const juce::String& productId) const;
    ActivityRow activityRow() const;

    /** False when the downloader is idle (the caller starts the download itself); true when the
        request was queued or ignored. */
    bool enqueueDownload (const juce::String& productId, DownloadKind kind);
    void startNextQueued();
    void removeFromQueue (const juce::String& productId);
    void pauseDownload();
    void resumeDownload();
    void cancelDownload();
    void stopDownloadsForSignOut();

    /** The install status line; with autoClear it goes after 6000 ms unless replaced. */
    void setInstallStatus (const juce::String& text, bool autoClear);

    /** Recounts the content totals of every card (not the Talmo card). */
    void recountContent();

    /** Starts or queues the download of the product's missing content. */
    void startContentDownload (const juce::String& productId);

    //==============================================================================
    // Installed products: scan, uninstall and open.

    using UninstallState = int; // 0 nothing to uninstall, 1 registered uninstaller, 2 manual install

    void rescanInstalled();
    UninstallState uninstallState (const juce::String& productId) const;
    void uninstallProduct (const juce::String& productId);
    void setUninstallStatus (const juce::String& text, bool autoClear);
    void openProduct (const juce::String& productId);

    //==============================================================================
    // The install pipeline.

    using InstallStep = int;    // 0 unavailable, 1 download, 2 open
    using WatchVerdict = int;   // 0 keep-waiting, 1 installed, 2 updated, 3 gave-up, 4 settled

    struct InstallWatchBefore
    {
        bool installed = false;
        juce::String version;
        bool pending = false;
    };

    /** Answers later on the message thread, only while the model is alive. */
    void lookUpPublishedDigest (const juce::String& productId, std::function<void (plugindigest::Published)> done);

    InstallStep installStep (const juce::String& productId) const;
    void runPrimaryAction (const juce::String& productId);
    void requestInstall (const juce::String& productId);
    void openInstaller (const juce::String& productId);
    void revealInstaller (const juce::String& productId);
    void revealCardInstaller (const CatalogCard& card);
    void startInstallerDownload (const juce::String& productId, const plugindigest::Published& published,
                                 const juce::String& address);
    void launchInstaller (const juce::String& productId);
    void openInstallerChecked (const juce::String& productId, const plugindigest::Published& published);
    void startInstallWatch (const juce::String& productId, InstallWatchBefore before, int ticksLeft);

    //==============================================================================
    // The Max for Live device.

    using MaxDeviceStatus = orvolite::MaxDeviceStatus;

    void ensureMaxDeviceCoordinator();
    /** Starts a device install pass unless one is being reported or nobody is signed in. */
    void installMaxDevice();
    MaxDeviceStatus maxDeviceStatus() const;
    bool isMaxDeviceBusy() const;
    /** -1 while no pass runs; otherwise 0 to 0.92 by the coordinator's phase. */
    float maxDeviceProgress() const;
    void pollMaxDevice();
    void retryMaxDeviceWhenClosed();
    void maxDevicePassEnded();

    /** The install and removal watches look every 1500 ms, 90 more times after the first look. */
    static constexpr int watchTicks = 90;
    static constexpr int watchIntervalMs = 1500;

    //==============================================================================
    std::function<void()> onSessionRefused;
    juce::String email;
    juce::String token;
    const juce::String& sessionToken = token;
    std::atomic<int> authStateVersion { 0 };
    std::vector<CatalogCard> cards;
    std::optional<CatalogCard> talmoCard;
    bool catalogueLoading = false;
    bool catalogueLoadedOnce = false;
    bool earlyShelfShown = false;
    std::shared_ptr<std::atomic<int>> roundSteps;
    bool maxDeviceRunning = false;
    juce::String readyInstallerProductId;
    std::vector<QueuedDownload> queue;
    juce::StringArray digestPending;
    juce::String installStatusText;
    int installStatusStamp = 0;
    juce::String installWatchProductId;
    juce::String maxDeviceError;
    blog::Feed feed;
    juce::String catalogueError;
    juce::String statusText;
    juce::int32 statusStamp = 0;
    ContentDownloader downloader;
    DownloadKind activeKind = 0;
    juce::String activeProductId;
    juce::String failureProductId;
    juce::String failureText;
    ContentDownloader::Failure failure;    // the kind behind failureText; kind none when there is none
    DownloadKind failureKind = 0;          // what the failed product was downloading, for the dock's row
    DownloadKind pausedKind = 0;
    juce::String pausedProductId;
    juce::String justFinishedTitle;
    int justFinishedStamp = 0;
    juce::String uninstallingProductId;
    juce::String uninstallStatusText;
    int uninstallStatusStamp = 0;
    ArtworkCache artwork;

private:
    bool isCurrentSession (int roundAuthStateVersion) const;
    void onItemReady (const juce::String& productId, const juce::String& itemId);
    void onFailed (const ContentDownloader::Failure& what);
    void setFailure (const juce::String& productId, ContentDownloader::Failure what);
    void clearFailure();
    void onDownloadsFinished();
    void discardPartialFiles (const juce::String& productId, DownloadKind kind);
    void requestPackAddress (const juce::String& productId);
    void startRemovalWatch (const juce::String& productId, int ticksLeft);
    void installWatchTick (const juce::String& productId, InstallWatchBefore before, int ticksLeft);
    juce::String cardTitle (const juce::String& productId) const;
    CatalogCard* findCard (const juce::String& productId);

    /** Clears the status line once it has been shown long enough; owned, so none is left pending
        when the model goes. */
    struct StatusClearTimer final : juce::Timer
    {
        std::function<void()> onDue;
        void timerCallback() override { stopTimer(); if (onDue) onDue(); }
    };

    juce::ListenerList<Listener> listeners;
    StatusClearTimer statusClear;
    int roundAuthStateVersion = 0;      // the session the running round was started for
    bool roundForNewSession = false;    // a refresh arrived for another session while a round ran
    juce::String finishedListProductId; // the list the timer saw end before its onAllDone arrived

public:
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<sorvik::Coordinator> maxDeviceCoordinator;

    /** The scene pictures; registered as face::SceneCache::instance() while the model lives. */
    face::SceneCache scenes;

private:
    // Last, so its threads are joined before anything they use goes.
    platform::OwnedThreads workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoModel)
};

/** Opens a web address in the default browser; anything that fails isHttpUrl is ignored. */
void openWebLink (const juce::String& url);

} // namespace brisel::orvolite
