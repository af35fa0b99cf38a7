/*
 * Turns the model's activity row into a docked bar with text, progress and buttons. Data runs one
 * way: refresh() reads the row, dockViewFor() reduces it to a DockView, and apply() stores that as
 * current before it sets the buttons, the timer, the layout and the repaint. Model changes, the
 * timer and the pause, cancel and open buttons all lead to refresh(). apply() can hold back a very
 * quick finish for a moment, so the bar may briefly lag behind the model.
 */
#include "store/OrvoDock.h"

#include "base/LogRedaction.h"
#include "base/SizeText.h"
#include "model/DelayedCall.h"
#include "platform/Clock.h"
#include "store/FaceDrawing.h"
#include "store/FaceFonts.h"
#include "store/FaceText.h"
#include "store/ProductState.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const juce::String wideDot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    const juce::String checkFailedText ("Download check failed. Please try again or contact support.");

    constexpr juce::uint32 neutral = 0xff9da1a9;
    constexpr int holdMs = 400;         // a finished download shows DONE at least this long after it began
    constexpr int holdSlackMs = 10;     // the delayed end lands just after the hold, never inside it
    constexpr int ticksPerSecond = 10;
    constexpr int kilobyteSwitch = 921600; // 900 KiB/s: from here the speed reads in MB/S
    constexpr int longestSecondsLeft = 359999;

    float byteFraction (const OrvoModel::ActivityRow& row)
    {
        // -1 stands for an unknown total; paint() then leaves the track unfilled and writes "..."
        // in place of a percentage.
        if (row.bytesTotal <= 0)
            return -1.0f;

        // Divides as double, since float cannot hold large byte counts exactly; the clamp covers a
        // done count above the total.
        return juce::jlimit (0.0f, 1.0f, (float) ((double) row.bytesDone / (double) row.bytesTotal));
    }

    juce::String queueSuffix (const OrvoModel::ActivityRow& row)
    {
        return row.queuedCount > 0 ? dot + juce::String (row.queuedCount) + " QUEUED" : juce::String();
    }

    juce::String twoDigits (int value)
    {
        return juce::String (value).paddedLeft ('0', 2);
    }

    bool isSixHexDigits (const juce::String& text)
    {
        return text.length() == 6 && text.containsOnly ("0123456789abcdefABCDEF");
    }
}

juce::String dockPhaseWord (int phase)
{
    switch (phase)
    {
        case 1: return "downloading";
        case 2: return "paused";
        case 3: return "completed";
        case 4: return "failed";
        case 5: return "ready";
        default: return "hidden";
    }
}

juce::String dockDetailLine (const OrvoModel::ActivityRow& row)
{
    juce::StringArray pieces;

    // A paused row has no speed or time to report, so just its sizes can follow.
    if (! row.paused)
    {
        const auto speed = row.bytesPerSecond;

        // At the switch 921600 bytes per second read "0.9 MB/S", and just below it "900 KB/S". A
        // speed under one byte per second adds no piece.
        if (speed >= kilobyteSwitch)
            pieces.add (juce::String (speed / 1048576.0, 1) + " MB/S");
        else if (speed >= 1.0)
            pieces.add (juce::String (juce::roundToInt (speed / 1024.0)) + " KB/S");

        if (row.secondsLeft < 0)
        {
            pieces.add ("ESTIMATING...");
        }
        else
        {
            // Minutes are not split into hours: 3725 seconds read "62:05", and the cap reads
            // "5999:59".
            const auto s = juce::jmin (row.secondsLeft, longestSecondsLeft);
            pieces.add (twoDigits (s / 60) + ":" + twoDigits (s % 60) + " LEFT");
        }
    }

    if (row.bytesTotal > 0)
        pieces.add (sizeText (row.bytesDone) + " OF " + sizeText (row.bytesTotal));
    else if (row.bytesDone > 0)
        pieces.add (sizeText (row.bytesDone) + " DOWNLOADED");

    pieces.removeEmptyStrings();

    // Only a paused row with no sizes gets here without a piece.
    if (pieces.isEmpty())
        return "PAUSED";

    return pieces.joinIntoString (dot);
}

DockView dockViewFor (const OrvoModel::ActivityRow& row)
{
    DockView view;

    // The order of the tests is the priority: active, paused, failed, ready to install, just
    // finished. A row that meets several of them shows the first, so moving a block changes what
    // users see.
    if (row.active)
    {
        view.visible = true;
        view.phase = 1;
        view.title = row.title.toUpperCase();

        juce::String first;

        if (row.jobsTotal < 2)
            first = row.kindWord.isNotEmpty() ? row.kindWord.toUpperCase() : juce::String ("DOWNLOAD");
        else
            first = juce::String (juce::jmin (row.jobsTotal, row.jobsDone + 1)) + "/" + juce::String (row.jobsTotal) + " FILES";

        view.status = first + queueSuffix (row);
        view.detail = row.phaseText.isNotEmpty() ? row.phaseText : dockDetailLine (row);
        // With maxDeviceRow set, the row brings its own fraction instead of byte counts, and the
        // bar offers neither pause nor cancel.
        view.progress = row.maxDeviceRow ? row.fraction : byteFraction (row);
        view.showProgress = true;
        view.canPause = view.canCancel = ! row.maxDeviceRow;
        return view;
    }

    if (row.paused)
    {
        view.visible = true;
        view.phase = 2;
        view.title = row.title.toUpperCase();
        view.status = "PAUSED" + queueSuffix (row);
        view.detail = dockDetailLine (row);
        view.progress = byteFraction (row);
        view.showProgress = view.canPause = view.canCancel = true;
        return view;
    }

    juce::String failureLine;

    // The match is on the exact sentence, so a changed wording would fall through to
    // downloadErrorReason().
    if (row.failureText == checkFailedText)
    {
        failureLine = checkFailedText.toUpperCase();
    }
    else
    {
        const auto reason = downloadErrorReason (row.failure);

        // An empty reason leaves failureLine empty, and the row goes on to the ready and finished
        // tests instead of showing a failure.
        if (reason.isNotEmpty())
            failureLine = "DOWNLOAD FAILED" + dot + reason;
    }

    if (failureLine.isNotEmpty())
    {
        view.visible = true;
        view.phase = 4;
        view.title = row.title.toUpperCase();
        view.status = "DOWNLOAD FAILED";
        view.detail = failureLine;
        return view;
    }

    if (row.readyInstallerTitle.isNotEmpty())
    {
        view.visible = true;
        view.phase = 5;
        view.title = row.readyInstallerTitle.toUpperCase();
        view.status = "READY TO INSTALL";
        view.progress = 1.0f;
        return view;
    }

    if (row.justFinishedTitle.isNotEmpty())
    {
        view.visible = true;
        view.phase = 3;
        view.title = row.justFinishedTitle.toUpperCase();
        view.status = "DOWNLOAD COMPLETE";
        return view;
    }

    return view;
}

juce::String dockLogLine (const DockView& view, const OrvoModel::ActivityRow& row)
{
    // A view without a title falls back to the row's own, so the log can still name the product.
    auto product = view.title.isNotEmpty() ? view.title : row.title;

    if (product.isEmpty())
        product = "<none>";

    return "[DownloadBar] phase=" + dockPhaseWord (view.phase)
         + " bar=" + (view.visible ? "shown" : "hidden")
         + " product=" + product
         + " done=" + juce::String (row.bytesDone)
         + " total=" + juce::String (row.bytesTotal)
         + " queued=" + juce::String (row.queuedCount);
}

//==============================================================================
OrvoDock::OrvoDock (OrvoModel& modelToUse)
    : model (modelToUse)
{
    cancelButton.hoverColour = juce::Colour (0xffff5252);

    pauseButton.setComponentID ("dock-pause");
    cancelButton.setComponentID ("dock-cancel");
    helpLink.setComponentID ("dock-help");
    openInstallerButton.setComponentID ("dock-open-installer");
    showInFolderButton.setComponentID ("dock-show-in-folder");

    pauseButton.onClick = [this]
    {
        // One button does both jobs; phase 2 is also what makes apply() label it RESUME.
        if (current.phase == 2)
            model.resumeDownload();
        else
            model.pauseDownload();

        // Shows the result at once rather than waiting for the model's notification, which
        // modelChanged() handles later.
        refresh();
    };

    cancelButton.onClick = [this]
    {
        model.cancelDownload();
        refresh();
    };

    helpLink.onClick = [this]
    {
        logRedacted ("[Dock] help link -> support");

        if (onHelp)
            onHelp();
    };

    openInstallerButton.onClick = [this]
    {
        // This is a copy, so the id stays intact even if opening the installer changes the model's
        // field.
        const auto id = model.readyInstallerProductId;
        logRedacted ("[Dock] OPEN INSTALLER -> " + (id.isNotEmpty() ? id : juce::String ("<none>")));

        if (id.isNotEmpty())
            model.openInstaller (id);

        refresh();
    };

    showInFolderButton.onClick = [this]
    {
        const auto id = model.readyInstallerProductId;
        logRedacted ("[Dock] SHOW IN FOLDER -> " + (id.isNotEmpty() ? id : juce::String ("<none>")));

        if (id.isNotEmpty())
            model.revealInstaller (id);
    };

    // addChildComponent adds the buttons without showing them; apply() decides which ones appear.
    for (auto* button : std::initializer_list<juce::Component*> { &pauseButton, &cancelButton, &helpLink,
                                                                 &openInstallerButton, &showInFolderButton })
        addChildComponent (button);

    // Listening starts before the first read, so a change right after that read still leads to a
    // refresh.
    model.addListener (this);
    setVisible (false);
    refresh();
}

OrvoDock::~OrvoDock()
{
    // The model was given a plain pointer to this dock, so it must be taken back before the dock
    // goes away. Callbacks still queued hold guarded pointers and find null.
    model.removeListener (this);
    stopTimer();
}

void OrvoDock::refresh()
{
    apply (dockViewFor (model.activityRow()));
}

void OrvoDock::modelChanged()
{
    juce::Component::SafePointer<OrvoDock> self (this);

    // The refresh runs later from the message loop, outside the model's own notification. The dock
    // may be deleted in between, hence the SafePointer check.
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->refresh();
    });
}

void OrvoDock::timerCallback()
{
    refresh();
}

void OrvoDock::apply (DockView view)
{
    const auto wasShown = isVisible();
    const auto now = platform::clock().millisecondCounter();

    // Stamped on entry to phase 1 and left alone by later ticks, so sinceStart covers the whole
    // run. Resuming after a pause counts as a new entry.
    if (view.phase == 1 && current.phase != 1 && ! holdingDone)
        phaseStartedAt = now;

    const auto finishing = view.phase == 3 || view.phase == 5;
    const auto sinceStart = (int) (now - phaseStartedAt);

    // A download that ends after 150 ms keeps its row for 250 ms more, so that the bar does not
    // just flash up. A failure or a pause is not held back.
    if ((current.phase == 1 || holdingDone) && finishing && sinceStart < holdMs)
    {
        // Built from current, not from the new view, so title and status stay as they were while
        // the detail reads DONE at 100 %.
        DockView held;
        held.visible = current.visible;
        held.showProgress = current.showProgress;
        held.phase = 1;
        held.title = current.title;
        held.status = current.status;
        held.detail = "DONE";
        held.progress = 1.0f;
        view = held;

        // Later refreshes during the hold rebuild the same view but must not schedule a second
        // end.
        if (! holdingDone)
        {
            holdingDone = true;
            logRedacted ("[Dock] finished after " + juce::String (sinceStart) + " ms; the row stays "
                         + juce::String (holdMs - sinceStart) + " ms more");

            juce::WeakReference<OrvoDock> self (this);

            // For 150 ms the delay is 260 ms. When it fires, sinceStart should have passed 400, so
            // the refresh takes the other branch and shows the real view; without the slack an
            // early call could begin another hold.
            callAfterClockDelay (holdMs + holdSlackMs - sinceStart, [self]
            {
                if (auto* dock = self.get())
                {
                    dock->holdingDone = false;
                    dock->refresh();
                }
            });
        }
    }
    else
    {
        holdingDone = false;
    }

    current = view;

    const auto word = dockPhaseWord (current.phase);

    // Logs phase changes alone; otherwise a running download would write ten lines a second. A
    // held finish still counts as phase 1 and is logged when the hold ends.
    if (word != lastPhaseWord)
    {
        lastPhaseWord = word;
        logRedacted (dockLogLine (current, model.activityRow()));
    }

    accent = accentForTitle (current.title);

    pauseButton.setButtonText (current.phase == 2 ? "RESUME" : "PAUSE");
    pauseButton.setVisible (current.visible && current.canPause);
    cancelButton.setVisible (current.visible && current.canCancel);
    openInstallerButton.setVisible (current.visible && current.phase == 5);
    showInFolderButton.setVisible (current.visible && current.phase == 5);
    helpLink.setVisible (current.visible && current.phase != 5);

    setVisible (current.visible);

    // Speed and time left need polling just while a download runs. The hold needs no ticks, since
    // its delayed call ends it.
    if (current.phase == 1 && ! holdingDone)
    {
        if (! isTimerRunning())
            startTimerHz (ticksPerSecond);
    }
    else
    {
        stopTimer();
    }

    // The owner hears about it when the dock appears or disappears, not at each progress update.
    if (isVisible() != wasShown && onLayoutChanged)
        onLayoutChanged();

    // Button texts and visibility can change while the bounds stay the same, so the layout is
    // redone by hand.
    resized();
    repaint();
}

juce::Colour OrvoDock::accentForTitle (const juce::String& title) const
{
    for (const auto& card : model.cards)
    {
        // The view's titles are upper case, so the card's name is raised to match. The first match
        // decides, even if its accent cannot be used.
        if (card.name.toUpperCase() != title)
            continue;

        const auto text = card.accent.trim().trimCharactersAtStart ("#");

        // "#12ab34" becomes 0xff12ab34, fully opaque. The strict check matters because
        // getHexValue32 skips characters that are not hex digits and would make a colour out of
        // almost any text.
        if (isSixHexDigits (text))
            return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) text.getHexValue32()));

        bool found = false;
        const auto known = accentForProduct (card.id, found);
        return found ? known : juce::Colour (neutral);
    }

    return juce::Colour (neutral);
}

int OrvoDock::reservedRight() const
{
    // The width depends on which buttons are visible, so apply() must set their visibility before
    // layout and painting. paint() and resized() both use this value, which keeps track,
    // percentage and buttons aligned.
    if (helpLink.isVisible())
        return 470;

    if (openInstallerButton.isVisible())
        return 380;

    return 260;
}

void OrvoDock::paint (juce::Graphics& g)
{
    const auto W = getWidth();

    g.fillAll (juce::Colour (0xff17181b).withAlpha (0.94f));
    drawHairline (g, { 0, 0, W, 1 }, 1.0f);

    if (! current.visible)
        return;

    // The track's left edge scales with the bar: 1200 px wide gives 250, and it stays between 220
    // and 300.
    const auto L = juce::jlimit (220.0f, 300.0f, (float) W * 300.0f / 1440.0f);
    const auto R = (float) reservedRight();

    g.setColour (accent);
    g.fillRect (24, 26, 2, 32);

    const auto titleFont = boldFont (14.0f, 0.28f);
    // The title starts at 38, so a width of L - 50 ends it 12 px before the track; the minimum of
    // 60 guards very narrow bars.
    const auto titleWidth = juce::jmax (L - 50.0f, 60.0f);
    g.setFont (titleFont);
    g.setColour (juce::Colours::white);
    g.drawText (fitText (titleFont, current.title, titleWidth),
                juce::Rectangle<float> (38.0f, 26.0f, titleWidth, titleFont.getHeight()),
                juce::Justification::centredLeft, false);

    const auto statusFont = brisel::ui::monoFont (10.0f, 1.0f);
    // The status line sits below the track and may run on beneath it, up to the reserved
    // right-hand area.
    const auto statusWidth = juce::jmax ((float) W - R - 38.0f, 60.0f);
    const auto statusColour = current.phase == 2 ? juce::Colour (0xffffb020)
                            : current.phase == 5 ? juce::Colour (0xff81e3ff)
                                                 : juce::Colour (neutral);
    auto statusText = current.status;

    if (current.detail.isNotEmpty())
        statusText += wideDot + current.detail;

    g.setFont (statusFont);
    g.setColour (statusColour);
    g.drawText (fitText (statusFont, statusText, statusWidth),
                juce::Rectangle<float> (38.0f, 48.0f, statusWidth, statusFont.getHeight()),
                juce::Justification::centredLeft, false);

    if (! current.showProgress)
        return;

    const auto T = juce::jmax ((float) W - L - R, 40.0f);
    g.setColour (juce::Colour (0xff26282e));
    g.fillRect (L, 40.0f, T, 3.0f);

    if (current.progress >= 0.0f)
    {
        g.setColour (accent);
        g.fillRect (L, 40.0f, juce::jmax (T * juce::jlimit (0.0f, 1.0f, current.progress), 0.0f), 3.0f);
    }

    const auto percentFont = brisel::ui::monoFont (13.0f, 0.26f);
    g.setFont (percentFont);
    g.setColour (juce::Colour (0xffe8e9ec));
    g.drawText (current.progress < 0.0f ? juce::String ("...") : juce::String (juce::roundToInt (current.progress * 100.0f)) + "%",
                juce::Rectangle<float> ((float) W - R + 24.0f, 34.0f, 44.0f, percentFont.getHeight()),
                juce::Justification::centredLeft, false);
}

void OrvoDock::resized()
{
    const auto W = getWidth();
    // The percentage takes 24 to 68 px of the reserved area, so starting at 92 leaves a 24 px gap
    // after it.
    auto x = W - reservedRight() + 92;

    if (current.visible)
    {
        // Hidden buttons are placed too and still use up their width, so the help link keeps its
        // slot when pause and cancel are gone.
        pauseButton.setBounds (x, 34, pauseButton.getIdealWidth(), pauseButton.getIdealHeight());
        x += pauseButton.getWidth() + 24;
        cancelButton.setBounds (x, 34, cancelButton.getIdealWidth(), cancelButton.getIdealHeight());
        x += cancelButton.getWidth() + 24;
        helpLink.setBounds (x, 33, helpLink.getIdealWidth(), helpLink.getIdealHeight());
    }

    if (openInstallerButton.isVisible())
    {
        const auto C = openInstallerButton.getIdealWidth();
        const auto D = showInFolderButton.getIdealWidth();
        // Laid out from the right: the installer button ends 24 px before the edge, and the folder
        // button ends 24 px before the installer button.
        openInstallerButton.setBounds (W - C - 24, 22, C, 40);
        showInFolderButton.setBounds (W - C - D - 48, 34, D, showInFolderButton.getIdealHeight());
    }
}

} // namespace brisel::orvolite::face
