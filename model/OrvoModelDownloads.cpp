// The model's download state around its downloader: the queue, pause, resume, cancel, the
// progress timer, the downloader's callbacks and what the screens read of it.

#include "model/OrvoModel.h"

#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "base/SizeText.h"
#include "model/DelayedCall.h"
#include "model/InstallerFile.h"
#include "model/ProductContent.h"

namespace brisel::orvolite
{

namespace
{
    // Interval of timerCallback while a list runs: ten refreshes a second. The same callback
    // notices the end of the list and starts the next queued product.
    static constexpr int progressTimerMs = 100;
    static constexpr int justFinishedMs = 1500;
    static constexpr int installStatusClearMs = 6000;
    // This is 900 * 1024. Switching before a full 1048576 avoids four-digit KB figures: 1000 KB/s
    // divides to 0.98 and prints as "1.0 MB/S".
    static constexpr double megabyteRateFrom = 921600.0;   // 900 KB/S and up read as MB/S
    static constexpr int maxSecondsShown = 359999;          // 5999:59

    // onFailed compares failureText with this sentence before it logs the digest alarm. The
    // installs file gives an installer job its own copy of the wording, so the two must stay
    // identical.
    const juce::String integrityFailureText { "Download check failed. Please try again or contact support." };

    // Pads but does not cut: 5 becomes "05" and 121 stays "121", which the minutes of a long
    // download rely on.
    juce::String twoDigits (int value)
    {
        return juce::String (value).paddedLeft ('0', 2);
    }
} // namespace

// Drops the const of findProduct's result so that a non-const model can edit its own card. An
// unknown id gives null, just as findProduct does.
CatalogCard* OrvoModel::findCard (const juce::String& productId)
{
    return const_cast<CatalogCard*> (findProduct (productId));
}

// Falls back to the id when the catalogue has no such card, so a message still has something to
// name.
juce::String OrvoModel::cardTitle (const juce::String& productId) const
{
    if (const auto* card = findProduct (productId))
        return card->name;

    return productId;
}

//==============================================================================
int OrvoModel::activeDownloadCount() const
{
    // The running product counts as one however many files its list holds, and a paused one is not
    // counted. One running and two waiting gives 3.
    return (downloader.snapshot().active ? 1 : 0) + (int) queue.size();
}

// Kind 1 is a content list, 2 an installer or pack file and 0 nothing. The snapshot is asked as
// well because activeProductId keeps its value until a callback or the next timer tick clears it.
OrvoModel::DownloadKind OrvoModel::downloadKindOf (const juce::String& productId) const
{
    return downloader.snapshot().active && activeProductId == productId ? activeKind : 0;
}

float OrvoModel::downloadFraction() const
{
    const auto snap = downloader.snapshot();

    // Without a known total there is no fraction. -1 tells this apart from a real 0, and the check
    // also keeps the division below from dividing by zero.
    if (snap.bytesTotal <= 0)
        return -1.0f;

    return juce::jlimit (0.0f, 1.0f, (float) ((double) snap.bytesDone / (double) snap.bytesTotal));
}

juce::String OrvoModel::downloadProgressText() const
{
    return progressTextOf (downloader.snapshot());
}

// Builds the line from the snapshot alone. At 512000 bytes a second with 95 seconds left, the last
// two parts read "500 KB/S" and "01:35 LEFT".
juce::String OrvoModel::progressTextOf (const ContentDownloader::Snapshot& snap)
{
    juce::String speed;

    if (snap.bytesPerSecond < 1.0)
        speed = "--";
    else if (snap.bytesPerSecond < megabyteRateFrom)
        speed = juce::String (juce::roundToInt (snap.bytesPerSecond / 1024.0)) + " KB/S";
    else
        speed = juce::String (snap.bytesPerSecond / 1048576.0, 1) + " MB/S";

    juce::String left;

    // A negative secondsLeft means there is no estimate, which is different from 0 seconds left.
    if (snap.secondsLeft < 0)
    {
        left = "--:--";
    }
    else
    {
        // Minutes are not carried over into hours: 7265 seconds gives "121:05". The cap keeps the
        // minutes to four digits.
        const int seconds = juce::jmin (snap.secondsLeft, maxSecondsShown);
        left = twoDigits (seconds / 60) + ":" + twoDigits (seconds % 60);
    }

    auto text = snap.currentTitle + " " + face::sizeText (snap.bytesDone);

    // With an unknown total only the bytes done are shown, in line with downloadFraction answering
    // -1.
    if (snap.bytesTotal > 0)
        text << " / " << face::sizeText (snap.bytesTotal);

    text << dotSeparator << speed << dotSeparator << left << " LEFT";
    return text;
}

// The model holds one failure at a time, so a newer one replaces the text of an older product.
juce::String OrvoModel::downloadErrorOf (const juce::String& productId) const
{
    return failureText.isNotEmpty() && failureProductId == productId ? failureText : juce::String();
}

bool OrvoModel::isQueued (const juce::String& productId) const
{
    return std::any_of (queue.begin(), queue.end(), [&] (const QueuedDownload& q) { return q.productId == productId; });
}

// One row serves several states, in this order: a running download, a paused one, the last
// failure, then the max device install, which may borrow the row only when nothing runs or is
// paused.
OrvoModel::ActivityRow OrvoModel::activityRow() const
{
    const auto snap = downloader.snapshot();
    ActivityRow row;

    row.active = snap.active;
    // pauseDownload fills the paused record at once while the worker is still stopping, so the row
    // stays active until the snapshot says otherwise.
    row.paused = ! snap.active && pausedKind != 0;

    auto id = row.active ? activeProductId : pausedProductId;
    auto kind = row.active ? activeKind : pausedKind;

    // A failure clears the active record; the failure row still names its product.
    if (! row.active && ! row.paused && failureText.isNotEmpty() && failureProductId.isNotEmpty())
    {
        id = failureProductId;
        kind = failureKind;
    }

    if (id.isNotEmpty())
    {
        const auto* card = findProduct (id);
        // A product that has left the catalogue still gets a title, its id, and below it the
        // neutral word DOWNLOAD unless the kind is content.
        row.title = card != nullptr ? card->name : id;

        if (kind == 1)
            row.kindWord = "CONTENT";
        else if (card == nullptr)
            row.kindWord = "DOWNLOAD";
        else
            row.kindWord = card->isPlugin() ? "PLUGIN INSTALLER" : "PACK";
    }

    row.bytesDone = snap.bytesDone;
    row.bytesTotal = snap.bytesTotal;
    row.bytesPerSecond = snap.bytesPerSecond;
    row.secondsLeft = snap.secondsLeft;
    row.jobsDone = snap.jobsDone;
    row.jobsTotal = snap.jobsTotal;
    row.failureText = failureText;
    row.failure = failure;
    row.justFinishedTitle = justFinishedTitle;
    row.queuedCount = (int) queue.size();

    // The stored id is only a hint. File and card are checked again on each read, so the offer
    // disappears once the file is gone or the product is installed and up to date.
    if (readyInstallerProductId.isNotEmpty() && ! row.active)
    {
        if (const auto* card = findProduct (readyInstallerProductId))
        {
            if (isInstallerOnDisk (*card) && (! card->installed || card->hasUpdate()))
            {
                row.readyInstallerTitle = card->name;
                // The offer to open the installer takes the place of the "just finished" title, so
                // the row does not carry both.
                row.justFinishedTitle = {};
            }
        }
    }

    if (! row.active && ! row.paused && maxDeviceRunning)
    {
        // This install has its own coordinator and does not appear in the downloader's snapshot,
        // so the row is marked active by hand and maxDeviceRow tells the screen which kind it has.
        row.active = true;
        row.maxDeviceRow = true;
        row.title = "QUINOR";
        row.kindWord = "MAX PACKAGE";
        row.phaseText = maxDeviceCoordinator != nullptr ? maxDeviceCoordinator->phaseText() : juce::String();
        row.readyInstallerTitle = {};
        row.justFinishedTitle = {};
        // Negative progress is shown as an empty bar.
        row.fraction = juce::jmax (0.0f, maxDeviceProgress());
    }

    return row;
}

//==============================================================================
bool OrvoModel::enqueueDownload (const juce::String& productId, DownloadKind kind)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! downloader.snapshot().active)
        return false;

    if (productId == activeProductId)
    {
        logRedacted ("[Queue] " + productId + " is already downloading - ignored");
        return true;
    }

    if (isQueued (productId))
    {
        logRedacted ("[Queue] " + productId + " is already queued - ignored");
        return true;
    }

    // The kind travels with the id because startNextQueued picks the content or the installer
    // route from it.
    queue.push_back ({ productId, kind });
    logRedacted ("[Queue] " + productId + " queued behind " + activeProductId + " (" + juce::String ((int) queue.size()) + " waiting)");
    notifyListeners();
    return true;
}

void OrvoModel::startNextQueued()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto flag = alive;

    // Starting a product notifies listeners, which may end the model. The flag is a copy held by
    // this function, so it is tested before the queue is touched again.
    while (! queue.empty() && flag->load())
    {
        // Copied and removed before the start, because the start calls can add to the queue
        // themselves and would otherwise find this product still waiting.
        const auto next = queue.front();
        queue.erase (queue.begin());
        logRedacted ("[Queue] starting " + next.productId + " from the queue (" + juce::String ((int) queue.size()) + " still waiting)");

        if (next.kind == 1)
            startContentDownload (next.productId);
        else
            requestInstall (next.productId);

        // Content starts at once, so the loop ends here. An installer or pack first waits for a
        // digest or an address, so the downloader is still idle and the loop goes on. When the
        // answer arrives, enqueueDownload puts that product behind whatever runs by then.
        if (! flag->load() || downloader.snapshot().active)
            return;

        logRedacted ("[Queue] " + next.productId + " had nothing to download - moving on");
    }
}

// Touches waiting entries only. The running download is ended by pauseDownload or cancelDownload.
void OrvoModel::removeFromQueue (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto found = std::find_if (queue.begin(), queue.end(), [&] (const QueuedDownload& q) { return q.productId == productId; });

    if (found == queue.end())
        return;

    queue.erase (found);
    logRedacted ("[Queue] " + productId + " removed from the queue by the user");
    notifyListeners();
}

void OrvoModel::pauseDownload()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! downloader.snapshot().active)
        return;

    // Copied now, because the timer clears the active record as soon as the worker has stopped.
    pausedProductId = activeProductId;
    pausedKind = activeKind;
    logRedacted ("[Download] paused " + pausedProductId + " (the .part stays on disk for a resume)");
    // Set before the signal, so the worker finds the right choice when it stops.
    downloader.discardPartial = false;
    // Only asks the worker to stop and does not wait. The next tick that finds it stopped clears
    // the active record and moves the queue on.
    downloader.signalThreadShouldExit();
    notifyListeners();
}

void OrvoModel::resumeDownload()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (pausedKind == 0)
        return;

    // Taken as copies, since the paused record is emptied before the start calls use them.
    const auto id = pausedProductId;
    const auto kind = pausedKind;
    pausedKind = 0;
    pausedProductId = {};

    // Another product took the downloader during the pause, so the resumed one lines up instead of
    // interrupting it.
    if (downloader.snapshot().active)
    {
        if (! enqueueDownload (id, kind))
            notifyListeners();

        return;
    }

    logRedacted ("[Download] resuming " + id + " from the .part on disk");

    // A resume takes the full start route again: content is compared anew with what is missing,
    // and an installer gets a fresh digest lookup.
    if (kind == 1)
        startContentDownload (id);
    else
        requestInstall (id);
}

void OrvoModel::cancelDownload()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const bool active = downloader.snapshot().active;
    const auto id = active ? activeProductId : pausedProductId;

    // A paused download has no worker left to tidy up, so its partial files are deleted here. For
    // a running one, discardPartial below hands that job to the worker.
    if (! active && pausedKind != 0)
        discardPartialFiles (pausedProductId, pausedKind);

    pausedKind = 0;
    pausedProductId = {};

    logRedacted ("[Download] cancelled " + (id.isEmpty() ? juce::String ("<none>") : id) + " (the partial file is discarded)");
    downloader.discardPartial = true;
    downloader.signalThreadShouldExit();

    auto flag = alive;

    // With a running download the timer starts the next product once the worker has stopped. With
    // none running there may be no tick to do it, so the queue is moved on here.
    if (! active)
        startNextQueued();

    if (flag->load())
        notifyListeners();
}

void OrvoModel::discardPartialFiles (const juce::String& productId, DownloadKind kind)
{
    const auto* card = findProduct (productId);

    if (card == nullptr)
        return;

    // Kind 2 is a single file next to which the .part lies. Content has one .part for each item,
    // handled in the loop below.
    if (kind == 2)
    {
        // Must name the same file as startInstallerDownload, which also takes folder and name from
        // installerFileOf.
        const auto file = installerFileOf (*card);
        const auto part = file.getSiblingFile (file.getFileName() + ".part");

        if (part.exists())
            logRedacted (juce::String ("[Download] cancelled - partial file ") + (part.deleteFile() ? "deleted" : "could NOT be deleted"));

        return;
    }

    for (const auto& item : card->contentItems)
    {
        // These names come from catalogue data and lead to a delete. An empty name, one with a
        // slash or one made only of dots, such as "..", does not name a plain file in the item's
        // folder and is skipped.
        if (item.fileName.isEmpty() || item.fileName.containsAnyOf ("/\\") || item.fileName.containsOnly ("."))
            continue;

        const auto part = item.folder.getChildFile (item.fileName + ".part");

        if (part.exists())
            logRedacted ("[Content] cancelled - partial " + item.fileName + " " + (part.deleteFile() ? "deleted" : "could NOT be deleted"));
    }
}

void OrvoModel::stopDownloadsForSignOut()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (downloader.snapshot().active)
        logRedacted ("[Content] sign-out while downloading - cancelling (the .part stays for a resume)");

    // The opposite of a cancel: the partial file is kept so that a later session can go on from
    // it.
    downloader.discardPartial = false;
    downloader.signalThreadShouldExit();
    // Stopped here so that no further tick starts the next queued product. The records a tick
    // would have cleared are therefore cleared below.
    stopTimer();
    activeKind = 0;
    activeProductId = {};
    pausedKind = 0;
    pausedProductId = {};
    justFinishedTitle = {};
    // installWatchTick compares its product with this id, so emptying it ends a watch whose
    // delayed call is still pending.
    installWatchProductId = {};
    finishedListProductId = {};
}

void OrvoModel::setInstallStatus (const juce::String& text, bool autoClear)
{
    JUCE_ASSERT_MESSAGE_THREAD

    installStatusText = text;
    // Each status gets its own number. If A is set with stamp 5 and B follows four seconds later
    // with stamp 6, A's delayed clear finds 6 and leaves B alone.
    const auto stamp = ++installStatusStamp;

    auto flag = alive;
    notifyListeners();

    if (! autoClear || ! flag->load())
        return;

    callAfterClockDelay (installStatusClearMs, [this, flag, stamp]
    {
        if (! flag->load() || installStatusStamp != stamp)
            return;

        installStatusText = {};
        notifyListeners();
    });
}

void OrvoModel::timerCallback()
{
    // Read before the listeners run, so the decisions below rest on one consistent snapshot.
    const auto snap = downloader.snapshot();
    auto flag = alive;
    notifyListeners();

    if (! flag->load() || snap.active)
        return;

    // Must come before startNextQueued, which may start the timer again for the next product.
    stopTimer();

    // A list that ran to its end: its onAllDone may still be on its way, and the next queued
    // product may start below, so remember whose list it was.
    if (! snap.failed && snap.jobsTotal > 0 && snap.jobsDone == snap.jobsTotal && activeProductId.isNotEmpty())
        finishedListProductId = activeProductId;

    // Cleared before the next start, because that start writes its own product into the same
    // fields.
    activeKind = 0;
    activeProductId = {};
    recountContent();
    startNextQueued();

    if (flag->load())
        notifyListeners();
}

//==============================================================================
void OrvoModel::onItemReady (const juce::String& productId, const juce::String& itemId)
{
    logRedacted ("[Content] " + productId + "/" + itemId + " ready");
    // Recounted after each item, so the card's numbers move while the rest of the list is still
    // loading.
    recountContent();
    notifyListeners();
}

void OrvoModel::setFailure (const juce::String& productId, ContentDownloader::Failure what)
{
    failureProductId = productId;
    // Reads the active record, so callers must set the failure before clearing it. A failure with
    // no matching active download, such as a refused pack address, counts as kind 2.
    failureKind = activeKind != 0 && activeProductId == productId ? activeKind : 2;
    failureText = downloadFailureText (what);
    // Moved last, because the text above is still made from it.
    failure = std::move (what);
}

void OrvoModel::clearFailure()
{
    failureProductId = {};
    failureKind = 0;
    failureText = {};
    failure = {};
}

void OrvoModel::onFailed (const ContentDownloader::Failure& what)
{
    // The failed product comes from the snapshot, and the call stands before the active record is
    // cleared because setFailure takes the kind from there.
    setFailure (downloader.snapshot().currentProductId, what);

    // The sentence separates an installer's digest mismatch from other integrity failures. It
    // affects the log line only.
    if (what.kind == ContentDownloader::ErrorKind::integrity && failureText == integrityFailureText)
        logRedacted ("[PluginDigest] product=" + failureProductId + " stage=download gate=digest "
                     + "REFUSED (mismatch)" + " ALARM (the .part was deleted)");

    // The queue is not advanced here. The timer is still running and does that on its next tick.
    activeKind = 0;
    activeProductId = {};
    recountContent();
    notifyListeners();
}

void OrvoModel::onDownloadsFinished()
{
    // Timer and callback can arrive in either order. If the timer came first it left the finished
    // product in finishedListProductId. Otherwise that is empty and activeProductId still names
    // it.
    const bool listAlreadyMovedOn = finishedListProductId.isNotEmpty();
    const auto id = listAlreadyMovedOn ? finishedListProductId : activeProductId;
    finishedListProductId = {};

    // When the timer already started the next product, the active and paused records are that
    // product's now and stay.
    if (! listAlreadyMovedOn)
    {
        clearFailure();
        activeKind = 0;
        activeProductId = {};
        pausedKind = 0;
        pausedProductId = {};
    }

    recountContent();

    if (id.isNotEmpty())
    {
        justFinishedTitle = cardTitle (id);
        // Numbered like the install status, so the delayed clear of one title does not remove the
        // title of a product that finished after it.
        const auto stamp = ++justFinishedStamp;
        auto flag = alive;

        callAfterClockDelay (justFinishedMs, [this, flag, stamp]
        {
            if (! flag->load() || justFinishedStamp != stamp)
                return;

            justFinishedTitle = {};
            notifyListeners();
        });

        if (const auto* card = findProduct (id); card != nullptr && card->isPlugin() && isInstallerOnDisk (*card))
        {
            // Set before the status call, whose listeners read activityRow and should already find
            // the offer.
            readyInstallerProductId = id;
            auto posted = alive;
            setInstallStatus (card->name.toUpperCase() + " INSTALLER DOWNLOADED" + dotSeparator + "PRESS OPEN INSTALLER TO INSTALL IT", true);

            if (! posted->load())
                return;
        }
    }

    notifyListeners();
}

//==============================================================================
void OrvoModel::recountContent()
{
    // Goes over all cards, since callers do not say which product's files changed.
    for (auto& card : cards)
        recountCardContent (card);
}

void OrvoModel::startContentDownload (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (enqueueDownload (productId, 1))
        return;

    auto found = std::find_if (cards.begin(), cards.end(), [&] (const CatalogCard& c) { return c.id == productId; });

    if (found == cards.end() || ! found->contentApplies)
        return;

    // Without a loaded content list there is nothing to compare with the disk. The call asks for
    // the catalogue and starts no download itself.
    if (! found->contentLoaded)
    {
        refreshCatalogue();
        return;
    }

    auto missing = missingContentItems (*found);

    // Nothing is missing, so only the card's numbers are refreshed. No active record is set and
    // startNextQueued can go on to the next entry.
    if (missing.empty())
    {
        recountCardContent (*found);
    }
    else
    {
        recountCardContent (*found);
        // Written before startJobs, so that the timer and the callbacks find the right product
        // from the start.
        activeKind = 1;
        activeProductId = productId;
        clearFailure();
        pausedKind = 0;
        pausedProductId = {};
        justFinishedTitle = {};
        logRedacted ("[Content] " + productId + ": starting " + juce::String ((int) missing.size()) + " download(s), "
                     + face::sizeText (found->contentBytesMissing));
        // The list is moved away here, which is why its size is logged beforehand.
        downloader.startJobs (std::move (missing));
        startTimer (progressTimerMs);
    }

    notifyListeners();
}

} // namespace brisel::orvolite
