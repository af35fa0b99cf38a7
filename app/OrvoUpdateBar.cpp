/*
 * Drives the self-update strip from version check to opened installer. A worker thread fetches the
 * version row and applyVersionRow decides whether to offer it; the user's clicks then lead through
 * downloading, downloaded and verifying to installerOpened, or to failed. State changes pass
 * through setState, which sets the buttons, lets the owner lay out the window and reports the
 * change. Texts, colours and widths are worked out from the state when asked for. Workers get
 * copies of what they need and post results back to the message thread, where a shared flag drops
 * those that arrive after the strip is gone.
 */
#include "app/OrvoUpdateBar.h"

#include "account/VersionText.h"
#include "base/LogRedaction.h"
#include "base/SizeText.h"
#include "model/InstallerFile.h"
#include "platform/system/Processes.h"
#include "toolkit/Fonts.h"
#include "toolkit/ProgressBar.h"

namespace brisel::orvolite::ui
{

namespace
{
    // The band the strip claims in the window: the shell's 64 px box with its 16 px gap above and
    // below.
    static constexpr int visibleHeight = 96;
    static constexpr int tickMs = 100;
    static constexpr int padding = 16;             // left and right inset of the texts and buttons
    static constexpr int progressWidth = 150;      // the bar left of the cancel button
    static constexpr int progressGap = 166;        // progress width + its gap to the button
    static constexpr int buttonGap = 16;
    static constexpr juce::uint32 fill = 0xff1e2024, border = 0xff2e3138;
    static constexpr juce::uint32 grey = 0xff9da1a9, cyan = 0xff81e3ff, red = 0xffff5252;
    // Stands in for the running progress text when the width is measured, so the strip keeps its
    // width while the digits change.
    const juce::String progressProbe { juce::CharPointer_UTF8 ("999.9 MB OF 999.9 MB \xc2\xb7 999.9 MB/S") };
    const juce::String dot { juce::CharPointer_UTF8 (" \xc2\xb7 ") };

    juce::Font titleFont()  { return brisel::ui::monoFont (12.0f, 0.8f); }
    juce::Font statusFont() { return brisel::ui::monoFont (10.0f, 0.8f); }

    juce::int64 nowSeconds() { return juce::Time::currentTimeMillis() / 1000; }
} // namespace

OrvoUpdateBar::OrvoUpdateBar()
{
    setOpaque (true);
    setVisible (false);

    downloadButton.setComponentID (downloadButtonId);
    laterButton.setComponentID (laterButtonId);
    cancelButton.setComponentID (cancelButtonId);

    // The buttons differ in type, so the list needs the casts to a common base. They stay hidden
    // until setState shows those the state calls for.
    for (auto* button : { (juce::Component*) &downloadButton, (juce::Component*) &laterButton, (juce::Component*) &cancelButton })
        addChildComponent (button);

    // One button serves as DOWNLOAD, RETRY and OPEN INSTALLER. Just the downloaded state opens a
    // file; a RETRY after a refused installer fetches it again.
    downloadButton.onClick = [this]
    {
        if (state == downloaded)
            openDownloadedInstaller();
        else
            startDownload();
    };
    laterButton.onClick = [this] { silenceForSession(); };
    cancelButton.onClick = [this] { cancelDownload(); };

    downloader.onAllDone = [this] { installerDownloaded(); };
    downloader.onFailed = [this] (const ContentDownloader::Failure& failure) { downloadFailed (failure); };
}

OrvoUpdateBar::~OrvoUpdateBar()
{
    // Cleared before the joins: a result already posted to the message thread then finds the flag
    // false and leaves the strip alone. The joins wait for a fetch or check still running, so
    // destruction can take as long as that does.
    alive->store (false);
    stopTimer();

    // The workers touch nothing of the strip; their late results are dropped by the flag.
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
}

//==============================================================================
void OrvoUpdateBar::checkOnLaunch (const juce::String& installedVersionText)
{
    installedVersion = installedVersionText.trim();
    logRedacted (updateLaunchCheckLine (installedVersion));

    workers.emplace_back ([bar = this, flag = alive]
    {
        // The row belongs to the worker and is copied into the message, so the strip's own row is
        // touched on the message thread alone.
        VersionRow fetched;
        fetchVersionRow ("orvo", fetched);

        juce::MessageManager::callAsync ([bar, flag, fetched]
        {
            if (flag->load())
                bar->applyVersionRow (fetched);
        });
    });
}

void OrvoUpdateBar::applyVersionRow (const VersionRow& newRow)
{
    row = newRow;
    // The strip's decision sets the state; the overlay's is worked out here just for the log line.
    const auto strip = decideUpdateStrip (installedVersion, row, silenced);
    const auto overlay = currentOverlayDecision();
    logRedacted (updateVerdictLine (installedVersion, row, strip.show, overlay, readRemindAfter()));
    setState (strip.show ? available : hidden);
}

UpdateOverlayDecision OrvoUpdateBar::currentOverlayDecision() const
{
    return decideUpdateOverlay (installedVersion, row, nowSeconds(), readRemindAfter(), overlayReleased);
}

int OrvoUpdateBar::stripHeight() const
{
    return isVisible() ? visibleHeight : 0;
}

//==============================================================================
void OrvoUpdateBar::setState (State newState)
{
    state = newState;
    setVisible (state != hidden);

    // While verifying, none of the three buttons is visible, so a second click cannot start
    // another check of the same file.
    const bool showDownload = state == available || state == downloaded || state == failed;
    downloadButton.setVisible (showDownload);
    laterButton.setVisible (showDownload || state == installerOpened);
    cancelButton.setVisible (state == downloading);

    downloadButton.setButtonText (state == downloaded ? "OPEN INSTALLER" : (state == failed ? "RETRY" : "DOWNLOAD"));
    const int style = state == failed ? brisel::ui::orvo::OrvoActionButton::Secondary : brisel::ui::orvo::OrvoActionButton::Primary;

    // style is a plain field that does not redraw the button, so a change needs its own repaint.
    if (downloadButton.style != style)
    {
        downloadButton.style = style;
        downloadButton.repaint();
    }

    laterButton.setButtonText (state == installerOpened ? "DISMISS" : "LATER");

    if (state != downloading)
        stopTimer();

    if (onLayoutChanged)
        onLayoutChanged();

    // Needed even after the owner's layout: setting the same size again does not call resized, yet
    // the buttons shown and their texts may have changed, as from DOWNLOAD to RETRY.
    resized();
    repaint();

    if (onStateChanged)
        onStateChanged();
}

void OrvoUpdateBar::timerCallback()
{
    repaint();

    if (state != downloading)
    {
        stopTimer();
        return;
    }

    // Sent on each tick while downloading, though the state is the same, so listeners can follow
    // the progress.
    if (onStateChanged)
        onStateChanged();

    if (downloader.snapshot().active)
        return;

    stopTimer();
    // Reached when the transfer has ended but the state still says downloading, as after a cancel.
    // The finished file decides: if it is there the strip offers to open it, otherwise to
    // download.
    setState (installerFile.existsAsFile() ? downloaded : available);
}

//==============================================================================
void OrvoUpdateBar::startDownload()
{
    // An address that does not pass leaves the state as it was; nothing is created on disk.
    if (! isUpdateAddress (row.windowsDownloadURL))
        return;

    const auto folder = downloadsFolder();
    folder.createDirectory();

    const auto job = makeUpdateJob (row, folder);
    // Remembered now because the later steps, from the tick's check to opening the file, look for
    // the installer under this path.
    installerFile = folder.getChildFile (job.fileName);
    failureText = {};

    // A refused file would count as complete again and be refused again for ever.
    if (refusedFile != juce::File() && refusedFile == installerFile && installerFile.existsAsFile())
    {
        logRedacted ("[Update] removing the refused installer before fetching it again: " + installerFile.getFullPathName());
        installerFile.deleteFile();
    }

    // The mark has served its purpose; a new refusal sets it again.
    refusedFile = juce::File();

    logRedacted ("[Update] downloading " + row.latestVersion + " -> " + installerFile.getFullPathName());
    downloader.startJobs ({ job });
    setState (downloading);
    // Started after setState, which stops the timer for any state but downloading.
    startTimer (tickMs);
}

void OrvoUpdateBar::installerDownloaded()
{
    logRedacted ("[Update] installer downloaded -> " + installerFile.getFullPathName());
    failureText = {};
    setState (downloaded);
}

void OrvoUpdateBar::downloadFailed (const ContentDownloader::Failure& failure)
{
    logRedacted ("[Update] download FAILED: " + downloadFailureText (failure));
    const auto reason = face::downloadErrorReason (failure);
    // A failure without a reason to show returns to the plain offer instead of the failed state,
    // and does not release the overlay.
    failureText = reason.isNotEmpty() ? "DOWNLOAD FAILED" + dot + reason : juce::String();

    if (failureText.isNotEmpty())
    {
        overlayReleased = true;
        logRedacted ("[Update] update failed, overlay released: " + failureText);
    }

    setState (failureText.isEmpty() ? available : failed);
}

void OrvoUpdateBar::stopTransfer()
{
    // Set before the signal, so the thread finds it when it stops. The call asks and does not
    // wait; after a cancel, a later timer tick notices the end and moves the state on.
    downloader.discardPartial = false;
    downloader.signalThreadShouldExit();
}

void OrvoUpdateBar::cancelDownload()
{
    logRedacted ("[Update] download cancelled by the user (the .part stays for a resume)");
    stopTransfer();
}

// Also runs for DISMISS once the installer is open, as both texts belong to the same button.
// Hiding the strip stops the timer as well.
void OrvoUpdateBar::silenceForSession()
{
    silenced = true;

    if (downloader.snapshot().active)
        stopTransfer();

    logRedacted ("[Update] LATER - silenced for THIS session; the question returns on the next launch");
    setState (hidden);
}

void OrvoUpdateBar::openDownloadedInstaller()
{
    // The file may have been moved or deleted since the download, so it is looked for again at the
    // click.
    if (! installerFile.existsAsFile())
    {
        logRedacted ("[Update] installer is gone from disk - offering the download again");
        setState (available);
        return;
    }

    verifyInstaller();
}

void OrvoUpdateBar::verifyInstaller()
{
    setState (verifying);

    // File and checksum are copied into the worker, so a change to the strip's own fields cannot
    // reach a check already running.
    workers.emplace_back ([bar = this, flag = alive, file = installerFile, sha = row.windowsSha256]
    {
        auto outcome = runUpdateGates (file, sha);

        juce::MessageManager::callAsync ([bar, flag, outcome = std::move (outcome)]
        {
            if (flag->load())
                bar->verificationDone (outcome);
        });
    });
}

void OrvoUpdateBar::verificationDone (const UpdateGateOutcome& outcome)
{
    for (const auto& result : outcome.results)
        logRedacted (updateGateLine (result));

    // Code 0 is the one outcome that starts the file; any other leads to the refusal below.
    if (outcome.code == 0)
    {
        logRedacted ("[Update] user opened the installer: " + installerFile.getFullPathName());
        platform::processes().startFile (installerFile, {});
        setState (installerOpened);
        return;
    }

    failureText = updateRefusalStripText (outcome.code);
    overlayReleased = true;
    // Lets startDownload delete this file on RETRY before it fetches the installer again.
    refusedFile = installerFile;
    logRedacted ("[Update] update failed, overlay released: " + updateRefusalLogSentence (outcome.code));
    setState (failed);
}

//==============================================================================
juce::String OrvoUpdateBar::progressText (juce::int64 done, juce::int64 total, double bytesPerSecond)
{
    if (done <= 0 && total <= 0)
        return "STARTING...";

    auto text = face::sizeText (done);

    // With an unknown total the text gives just the amount received so far.
    if (total > 0)
        text << " OF " << face::sizeText (total);

    if (bytesPerSecond >= 1.0)
    {
        static constexpr double kiloRateLimit = 921600.0;   // 900 KB/s and more shows in MB/S

        // 512000 bytes a second reads 500 KB/S; exactly 921600 goes to the other branch and reads
        // 0.9 MB/S. Rates below 1 are left out.
        if (bytesPerSecond < kiloRateLimit)
            text << dot << juce::String (juce::roundToInt (bytesPerSecond / 1024.0)) << " KB/S";
        else
            text << dot << juce::String (bytesPerSecond / 1048576.0, 1) << " MB/S";
    }

    return text;
}

juce::String OrvoUpdateBar::titleText() const
{
    // Passes false and not silenced, so the title does not depend on whether the user chose LATER.
    return decideUpdateStrip (installedVersion, row, false).title;
}

juce::String OrvoUpdateBar::statusText() const
{
    switch (state)
    {
        case available:       return decideUpdateStrip (installedVersion, row, false).youHave;
        case downloading:
        {
            const auto snap = downloader.snapshot();
            return progressText (snap.bytesDone, snap.bytesTotal, snap.bytesPerSecond);
        }
        case verifying:       return "VERIFYING PACKAGE...";
        case downloaded:      return "DOWNLOADED TO YOUR DOWNLOADS FOLDER";
        case installerOpened: return "INSTALLER OPENED" + dot + "QUIT ORVO TO INSTALL";
        case failed:          return failureText;
        case hidden:          break;
    }

    return {};
}

juce::Colour OrvoUpdateBar::statusColour() const
{
    switch (state)
    {
        case verifying:
        case installerOpened: return juce::Colour (cyan);
        case failed:          return juce::Colour (red);
        case hidden:
        case available:
        case downloading:
        case downloaded:      break;
    }

    return juce::Colour (grey);
}

int OrvoUpdateBar::buttonsWidth() const
{
    switch (state)
    {
        // progressGap already holds the 150 px bar and 16 px between it and the button.
        case downloading:     return brisel::ui::textButtonWidth (cancelButton) + progressGap;
        case verifying:       return 0;
        case installerOpened: return brisel::ui::textButtonWidth (laterButton);
        case hidden:
        case available:
        case downloaded:
        case failed:          break;
    }

    return actionButtonWidth (downloadButton) + brisel::ui::textButtonWidth (laterButton) + buttonGap;
}

int OrvoUpdateBar::preferredWidth() const
{
    const auto probe = state == downloading ? progressProbe : statusText();
    const int w1 = juce::roundToInt (brisel::ui::textWidth (statusFont(), probe));
    const int w2 = juce::roundToInt (brisel::ui::textWidth (titleFont(), titleText()));
    const int buttons = buttonsWidth();
    // Matches the text width in paint with 6 px to spare: a 300 px text beside 200 px of buttons
    // asks for 562 px, and paint then gives the text 562 - 256 = 306. Without buttons it is 338 -
    // 32, again 306.
    return juce::jmax (w1, w2) + (buttons <= 0 ? 38 : buttons + 62);
}

void OrvoUpdateBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.fillAll (juce::Colour (fill));
    g.setColour (juce::Colour (border));
    g.drawRect (bounds, 1);

    const int buttons = buttonsWidth();
    // The owner may give less than preferredWidth in a narrow window; the text then shrinks, down
    // to 0.
    const int textWidth = juce::jmax (0, buttons <= 0 ? getWidth() - 32 : getWidth() - (buttons + 56));

    g.setColour (juce::Colours::white);
    g.setFont (titleFont());
    g.drawText (titleText(), padding, 14, textWidth, 16, juce::Justification::centredLeft, false);

    if (const auto status = statusText(); status.isNotEmpty())
    {
        g.setColour (statusColour());
        g.setFont (statusFont());
        g.drawText (status, padding, 34, textWidth, 16, juce::Justification::centredLeft, false);
    }

    if (state == downloading)
    {
        const auto snap = downloader.snapshot();
        // 30 of 120 bytes gives 0.25. An unknown total gives -1, which is outside the range of a
        // real fraction and avoids dividing by zero.
        const float fraction = snap.bytesTotal > 0 ? juce::jlimit (0.0f, 1.0f, (float) snap.bytesDone / (float) snap.bytesTotal) : -1.0f;
        // Placed from the cancel button, so resized must have run for the downloading state before
        // this; setState sees to that.
        ui::paintProgressBar (g, { cancelButton.getX() - progressGap, bounds.getCentreY() - 8, progressWidth, 16 }, fraction);
    }
}

void OrvoUpdateBar::resized()
{
    // The width between the two 16 px insets, held at 0 for a strip too narrow to have any.
    const int inner = getWidth() < 33 ? 0 : getWidth() - 32;
    const int centre = getLocalBounds().getCentreY();
    const int left = 0;

    if (state == downloading)
    {
        const int w = brisel::ui::textButtonWidth (cancelButton);
        cancelButton.setBounds (left + inner - w + padding, centre - 7, w, 15);
        return;
    }

    if (state == verifying)
        return;

    const int w = brisel::ui::textButtonWidth (laterButton);
    // At a strip width of 562 and a button width of 40 this gives x 506, so the button ends at
    // 546, 16 px from the edge.
    laterButton.setBounds (left + inner - w + padding, centre - 7, w, 15);

    if (state != installerOpened)
    {
        const int dw = actionButtonWidth (downloadButton);
        // Placed leftwards from the LATER button, which therefore has to be positioned first. In a
        // 64 px high strip it spans y 16 to 48.
        downloadButton.setBounds (laterButton.getX() - dw - buttonGap, centre - 16, dw, 32);
    }
}

} // namespace brisel::orvolite::ui
