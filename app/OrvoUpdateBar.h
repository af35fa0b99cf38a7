#pragma once

#include "model/SelfUpdate.h"
#include "toolkit/OrvoActionButton.h"
#include "toolkit/OrvoMutedTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace brisel::orvolite::ui
{

/** The strip at the bottom right that offers the program's own update: it downloads the installer
    into the Downloads folder, checks it against the published SHA-256 and the maker's signature and
    only then opens it. It never installs anything itself. Message thread only; workers it starts
    post back with the strip's liveness flag. */
class OrvoUpdateBar : public juce::Component,
                      private juce::Timer
{
public:
    enum State : int
    {
        hidden = 0,
        available = 1,
        downloading = 2,
        verifying = 3,
        downloaded = 4,
        installerOpened = 5,
        failed = 6
    };

    OrvoUpdateBar();
    ~OrvoUpdateBar() override;

    /** Called once by the owner with the program's own version text; asks the service on a worker. */
    void checkOnLaunch (const juce::String& installedVersionText);

    /** 96 while visible, else 0: the band the owner reserves at the bottom. */
    int stripHeight() const;

    /** The width the texts and buttons of the current state need. */
    int preferredWidth() const;

    UpdateOverlayDecision currentOverlayDecision() const;
    State getState() const { return state; }

    /** The progress words while downloading. */
    static juce::String progressText (juce::int64 bytesDone, juce::int64 bytesTotal, double bytesPerSecond);

    /** The version row as the launch check's worker delivers it (also used by tests). */
    void applyVersionRow (const VersionRow& newRow);

    /** The status line of the current state; empty when none. */
    juce::String statusText() const;
    /** The title line (empty unless an update is offered). */
    juce::String titleText() const;

    /** Called on every state change before the strip lays itself out. */
    std::function<void()> onLayoutChanged;
    /** Called at the end of every state change and on every timer tick while downloading. */
    std::function<void()> onStateChanged;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Component ids of the children.
    static constexpr const char* downloadButtonId = "updateDownload";
    static constexpr const char* laterButtonId = "updateLater";
    static constexpr const char* cancelButtonId = "updateCancel";

    /** Where the installer is, or will be. */
    juce::File getInstallerFile() const { return installerFile; }

private:
    void setState (State newState);
    void timerCallback() override;
    void startDownload();
    void installerDownloaded();
    void downloadFailed (const ContentDownloader::Failure& failure);
    void cancelDownload();
    void silenceForSession();
    void openDownloadedInstaller();
    void verifyInstaller();
    void verificationDone (const UpdateGateOutcome& outcome);
    void stopTransfer();
    int buttonsWidth() const;
    juce::Colour statusColour() const;

    State state = hidden;
    juce::String installedVersion;
    VersionRow row;
    juce::File installerFile;
    juce::File refusedFile;   // the file a gate refused; RETRY removes it before fetching again
    juce::String failureText;
    bool silenced = false;
    bool overlayReleased = false;
    ContentDownloader downloader;
    brisel::ui::orvo::OrvoActionButton downloadButton { "DOWNLOAD" };
    brisel::ui::orvo::OrvoMutedTextButton laterButton { "LATER" };
    brisel::ui::orvo::OrvoMutedTextButton cancelButton { "CANCEL" };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::vector<std::thread> workers;   // the launch check and the gate checks; joined on destruction

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoUpdateBar)
};

} // namespace brisel::orvolite::ui
