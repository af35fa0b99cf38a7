#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::ui
{

/** The toolkit's dark theme: an accent colour and eight theme colours mapped onto the framework's
    colour ids, with flat scroll bars, text-editor outlines and popup menus. Message thread only. */
class BriselLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The eight theme colours. */
    struct Palette
    {
        juce::Colour background   { 0xff17181b };
        juce::Colour raised       { 0xff1e2024 };
        juce::Colour ink          { 0xff131417 };
        juce::Colour control      { 0xff26282e };
        juce::Colour outline      { 0xff2e3138 };
        juce::Colour mutedText    { 0xff9da1a9 };
        juce::Colour disabledText { 0xff6e737c };
        juce::Colour text         { 0xffe8e9ec };
    };

    static constexpr juce::uint32 defaultAccent = 0xffff6a1f;

    BriselLookAndFeel();

    /** Stores the accent and re-applies the colour scheme, so every id that follows it changes at once. */
    void setAccentColour (juce::Colour newAccent);
    juce::Colour getAccentColour() const noexcept      { return accent; }
    const Palette& getPalette() const noexcept         { return palette; }

    /** Sets the framework colour ids from the accent and the palette. */
    void applyColourScheme();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

private:
    juce::Colour accent { defaultAccent };
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BriselLookAndFeel)
};

/** Moves a colour 13 luma levels per unit of amount (at most 1) in the direction from the palette's ink
    toward its control colour; alpha is kept. Amounts of 0 or less, or a palette whose two ends have
    (almost) the same luma, give the colour unchanged. */
juce::Colour shiftAlongPalette (const BriselLookAndFeel::Palette& palette, juce::Colour colour, float amount);

} // namespace brisel::ui
