#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The band at the top of the BROWSE grid that offers the bridge plug-in: its state, layout,
    painting and button. Pure functions over a state record; message thread.
*/
namespace brisel::orvolite::ui::bridgeband
{

enum Phase
{
    Installed = 0,
    NotInstalled = 1,
    Queued = 2,
    Downloading = 3,
    Paused = 4,
    ReadyToInstall = 5,
    Failed = 6
};

enum Action
{
    None = 0,
    Install = 1,
    Cancel = 2,
    HowTo = 3,
    OpenInstaller = 4
};

struct State
{
    int phase = NotInstalled;
    float progress = -1.0f;
    juce::String format;
    bool canInstall = false;
    bool shown = true;

    bool isBusy() const { return phase >= Queued && phase <= ReadyToInstall; }
    bool operator== (const State& other) const;
    bool operator!= (const State& other) const { return ! operator== (other); }
};

struct Button
{
    juce::String label;
    bool primary = false;
    bool enabled = true;
    Action action = None;
};

struct Layout
{
    bool stacked = false, showArt = true;
    int height = 120, descriptionLines = 1, detailLines = 1;
    juce::Rectangle<int> statusArea, progressArea, buttonArea, artArea;
};

juce::String statusText (const State& state);
Button buttonFor (const State& state);
Layout layout (const State& state, int width);
void paint (juce::Graphics& g, const State& state, juce::Rectangle<int> box, bool hovered);
void paintDragArt (juce::Graphics& g, juce::Point<int> topLeft);
int lineCount (const juce::Font& font, const juce::String& text, int width);
juce::String detailLine();
juce::String description();

/** What CANCEL may do to the downloads without touching another product's. */
enum class CancelStep
{
    removeFromQueue,
    cancelDownload,
    nothing
};

/** bridgeRunning: the active download is the bridge's; bridgePaused: the paused one is; otherRunning:
    another product's download is active (cancelling would hit it and drop the bridge's pause too). */
CancelStep cancelStep (bool bridgeQueued, bool bridgeRunning, bool bridgePaused, bool otherRunning);

} // namespace brisel::orvolite::ui::bridgeband
