/*
 * Paints a flat button from a colour table: the style picks the row, and the hot state picks the
 * half of it. Fill, outline and text are then drawn in that order, each later one over the
 * earlier. actionButtonWidth measures with the same font as the painting, so both must change
 * together.
 */
#include "toolkit/OrvoActionButton.h"
#include "toolkit/Fonts.h"

namespace brisel::ui::orvo
{

namespace
{
    // Doubles as "do not draw this part" in the table, which paintButton tests before filling or
    // outlining.
    constexpr juce::uint32 none = 0;

    struct Look { juce::uint32 fill, outline, text; };
    // Rows of the table are indexed by the Style value, so their order must follow the enum.
    struct StyleColours { Look rest, hot; };

    constexpr juce::uint32 white = 0xffffffff, ink = 0xff131417, cyan = 0xff81e3ff, red = 0xffff5252;
    constexpr juce::uint32 control = 0xff26282e, outline = 0xff2e3138, text = 0xffe8e9ec, disabledText = 0xff6e737c;

    // Neutral's hot fill is computed (control brightened), so its table entry marks it with none.
    const StyleColours styles[] =
    {
        { { white,   none,    ink   }, { cyan,  none,    ink   } },   // Primary
        { { none,    outline, white }, { white, outline, ink   } },   // Secondary
        { { none,    cyan,    cyan  }, { cyan,  cyan,    ink   } },   // Accent
        { { none,    red,     red   }, { red,   red,     white } },   // Danger
        { { control, outline, text  }, { none,  outline, text  } },   // Neutral
    };

    constexpr float fontHeight = 12.0f, tracking = 0.8f;
    constexpr int textInset = 6;
}

OrvoActionButton::OrvoActionButton (const juce::String& buttonText) : juce::Button (buttonText)
{
    setButtonText (buttonText);
}

void OrvoActionButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds();
    juce::Colour fill, line, ink;
    bool hasFill = true, hasLine = false;

    if (! isEnabled())
    {
        // A disabled button ignores its style; hasFill and hasLine keep their starting values, so
        // no outline is drawn.
        fill = juce::Colour (control);
        ink = juce::Colour (disabledText);
    }
    else
    {
        // style is a plain public int, so it is clamped to stay inside the table: -1 reads
        // Primary's row.
        const auto index = (size_t) juce::jlimit (0, (int) std::size (styles) - 1, style);
        const bool hot = highlighted || down;
        const auto& look = hot ? styles[index].hot : styles[index].rest;

        hasFill = look.fill != none || (style == Neutral && hot);
        fill = (style == Neutral && hot) ? juce::Colour (control).brighter (0.12f) : juce::Colour (look.fill);
        hasLine = look.outline != none;
        line = juce::Colour (look.outline);
        ink = juce::Colour (look.text);
    }

    if (hasFill)
    {
        g.setColour (fill);
        g.fillRect (bounds);
    }

    if (hasLine)
    {
        // Drawn after the fill, which covers the same bounds and would hide it.
        g.setColour (line);
        g.drawRect (bounds, 1);
    }

    g.setColour (ink);
    g.setFont (regularFont (fontHeight, tracking));
    // A button 100 px wide gives the text 88 px from x = 6; below 12 px the width stops at 0
    // instead of going negative.
    g.drawText (getButtonText(), juce::Rectangle<int> (textInset, 0, juce::jmax (getWidth() - 2 * textInset, 0), getHeight()),
                juce::Justification::centred, false);
}

} // namespace brisel::ui::orvo

namespace brisel::orvolite::ui
{

int actionButtonWidth (const juce::Button& button)
{
    // A text 50.3 px wide gives 86; paintButton's insets take 12 of the added 36.
    return juce::roundToInt (brisel::ui::textWidth (brisel::ui::regularFont (12.0f, 0.8f), button.getButtonText())) + 36;
}

} // namespace brisel::orvolite::ui
