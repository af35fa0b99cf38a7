#pragma once

#include "model/OrvoModel.h"
#include "store/CanonButton.h"
#include "store/WordButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brisel::orvolite::face
{

/** What the download dock shows; a plain value. */
struct DockView
{
    bool visible = false;
    int phase = 0;          // 0 hidden, 1 downloading, 2 paused, 3 completed, 4 failed, 5 ready
    juce::String title;
    juce::String status;
    juce::String detail;
    float progress = -1.0f; // 0..1, or -1 when unknown
    bool showProgress = false;
    bool canPause = false;
    bool canCancel = false;
};

/** The view of an activity row. Pure; the manage pages' download bar uses it too. */
DockView dockViewFor (const OrvoModel::ActivityRow& row);

/** The speed / time-left / size line of a row. Pure. */
juce::String dockDetailLine (const OrvoModel::ActivityRow& row);

/** "downloading", "paused", "completed", "failed", "ready", else "hidden". */
juce::String dockPhaseWord (int phase);

/** The "[DownloadBar] ..." log line of a view and its row. Pure. */
juce::String dockLogLine (const DockView& view, const OrvoModel::ActivityRow& row);

/** The band along the bottom of the main view that shows the running, paused, failed or finished
    download. It keeps no download state of its own: every refresh derives the view from a fresh
    activity row. Model notifications only post a refresh. Message thread. */
class OrvoDock : public juce::Component,
                 public juce::Timer,
                 public OrvoModel::Listener
{
public:
    /** The model is not owned and must outlive the dock. */
    explicit OrvoDock (OrvoModel& model);
    ~OrvoDock() override;

    /** Called when the dock's shown/hidden state flips. */
    std::function<void()> onLayoutChanged;
    /** Called by the "HAVING TROUBLE DOWNLOADING?" link. */
    std::function<void()> onHelp;

    /** Derives the view from the model's activity row and applies it. */
    void refresh();

    /** The view last applied. */
    const DockView& getView() const noexcept { return current; }
    bool isHoldingDone() const noexcept { return holdingDone; }
    juce::Colour getAccent() const noexcept { return accent; }

    WordButton& getPauseButton() noexcept { return pauseButton; }
    WordButton& getCancelButton() noexcept { return cancelButton; }
    WordButton& getHelpLink() noexcept { return helpLink; }
    CanonButton& getOpenInstallerButton() noexcept { return openInstallerButton; }
    WordButton& getShowInFolderButton() noexcept { return showInFolderButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void modelChanged() override;

private:
    void apply (DockView view);
    int reservedRight() const;
    juce::Colour accentForTitle (const juce::String& title) const;

    OrvoModel& model;
    DockView current;
    juce::String lastPhaseWord;
    juce::Colour accent { 0xff9da1a9 };
    WordButton pauseButton { 0, "PAUSE", 10.0f };
    WordButton cancelButton { 0, "CANCEL", 10.0f };
    WordButton helpLink { 1, "HAVING TROUBLE DOWNLOADING?", 11.0f };
    CanonButton openInstallerButton { CanonButton::primary, "OPEN INSTALLER" };
    WordButton showInFolderButton { 1, "SHOW IN FOLDER", 11.0f };
    juce::uint32 phaseStartedAt = 0;
    bool holdingDone = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrvoDock)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoDock)
};

} // namespace brisel::orvolite::face
