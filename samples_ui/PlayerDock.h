#pragma once

#include "samples/Row.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brisel::orvolite::samples
{
class PeaksCache;
class Player;
}

namespace brisel::orvolite::ui
{

/** The strip at the bottom of the samples page: cover, title and meta line of the player's sound,
    restart / play-pause / stop, a waveform to seek in, the time and LOOP. Reads the player while
    painting; clicks go to the callbacks. Message thread. */
class PlayerDock : public juce::Component
{
public:
    PlayerDock (samples::Player& player, samples::PeaksCache& peaks);

    std::function<void()> onPlayPause;
    std::function<void()> onRestart;
    std::function<void()> onStop;
    std::function<void (double)> onSeek;
    std::function<void()> onToggleLoop;
    std::function<juce::Image (const juce::String&)> coverImageFor;

    /** Stores and repaints when either text changed. */
    void setPack (const juce::String& name, const juce::String& cover);
    const juce::String& getPackName() const { return packName; }

    /** Makes the next paint look at the disk again for the meta line (the sound may have arrived). */
    void invalidateMeta() { metaRowId = {}; }

    juce::Rectangle<int> loopButtonBounds() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    const juce::String& metaFor (const samples::Row& row);

    samples::Player& player;
    samples::PeaksCache& peaks;
    juce::String packName, coverURL;
    juce::String metaRowId, metaText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerDock)
};

/** "FULL QUALITY" or "PREVIEW", the tempo, the key and the pack name, joined within 30 characters.
    Looks at the disk (and touches a cached heard copy). */
juce::String dockMetaLine (const samples::Row& row, const juce::String& packName);

} // namespace brisel::orvolite::ui
