#pragma once

#include "store/Tween.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::face
{

/** One product row of the stage rail: accent stripe, title and subtitle, a status word, an optional
    badge and a progress line. The selection highlight fades on a 60 Hz timer that runs only while it
    moves. Message thread. */
class RailRow : public juce::Button,
                private juce::Timer
{
public:
    /** One entry of a rail section, filled by the store content builder. */
    struct Item
    {
        juce::String id;
        juce::String title;
        juce::String subtitle;
        juce::Colour subtitleColour { 0xff9da1a9 };
        juce::String status;
        juce::Colour statusColour { 0xff9da1a9 };
        juce::Colour accent { 0u };
        bool accentStripe = false;
        juce::String badge;
        juce::Colour badgeColour { 0u };
        bool showBadge = false;
        float progress = -1.0f;
        juce::Colour progressColour { 0xff81e3ff };
        juce::String categoryId;
        juce::String categoryLabel;

        bool operator== (const Item& other) const;
        bool operator!= (const Item& other) const { return ! operator== (other); }
    };

    static constexpr int rowHeight = 54;
    static constexpr int progressRowHeight = 56;

    RailRow();

    /** Takes the item's fields; repaints only when something drawn changed. */
    void setItem (const Item& newItem);
    const Item& getItem() const noexcept { return item; }

    /** Retargets the highlight fade when the flag changes. */
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    float getHighlight() const noexcept { return highlight.value; }

    /** The height the rail gives this row: 56 with a progress line, else 54. */
    int getRowHeight() const noexcept { return item.progress >= 0.0f ? progressRowHeight : rowHeight; }

    void paintButton (juce::Graphics& g, bool hovered, bool down) override;

private:
    void timerCallback() override;

    Item item;
    bool selected = false;
    Tween highlight;
    juce::uint32 lastTick = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RailRow)
};

} // namespace brisel::orvolite::face
