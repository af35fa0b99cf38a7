/*
 * Paints a group header in one pass from public fields that the owner sets: label and count on the
 * left, a turning chevron on the right, and product dots that fade as the group opens. Nothing
 * here animates or repaints when those fields change; only the focus handlers ask for a repaint.
 */
#include "store/CategoryHeader.h"

#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    constexpr juce::uint32 hoverFill = 0xff1e2024;
    constexpr juce::uint32 cyan = 0xff81e3ff;
    constexpr juce::uint32 grey = 0xff9da1a9;
}

CategoryHeader::CategoryHeader (const juce::String& keyToUse, const juce::String& labelToUse)
    : juce::Button ("category"), key (keyToUse), label (labelToUse)
{
    setWantsKeyboardFocus (true);
}

// The outline and the chevron colour depend on focus, so gaining or losing it needs a new paint.
void CategoryHeader::focusGained (FocusChangeType)
{
    repaint();
}

void CategoryHeader::focusLost (FocusChangeType)
{
    repaint();
}

void CategoryHeader::paintButton (juce::Graphics& g, bool hovered, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool focused = hasKeyboardFocus (false);

    if (hovered)
    {
        g.setColour (juce::Colour (hoverFill));
        g.fillRect (getLocalBounds());
    }

    if (focused)
    {
        g.setColour (juce::Colour (cyan));
        g.drawRect (getLocalBounds(), 1);
    }

    const auto font = brisel::ui::monoFont (9.0f, 1.44f);
    const auto head = "// " + label;
    const auto headW = brisel::ui::textWidth (font, head);
    g.setFont (font);
    g.setColour (juce::Colour (cyan));
    g.drawText (head, juce::Rectangle<float> (16.0f, 0.0f, juce::jmax (w - 16.0f, 0.0f), h), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (grey));
    // Starts where the measured label ends. The width is held at 0 or more for headers too narrow
    // for the text.
    g.drawText (juce::String ("  ") + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  " + juce::String (count),
                juce::Rectangle<float> (16.0f + headW, 0.0f, juce::jmax (w - 16.0f - headW, 0.0f), h),
                juce::Justification::centredLeft, false);

    // The chevron is 7 px wide and keeps a 16 px margin: at w = 200 its centre is 180.5 and its
    // right tip 184.
    const auto chevronX = w - 16.0f - 3.5f;
    juce::Path chevron;
    chevron.startNewSubPath (-3.5f, -1.75f);
    chevron.lineTo (0.0f, 1.75f);
    chevron.lineTo (3.5f, -1.75f);
    // The path is built around the origin so that it turns about its own centre before being moved
    // into place. openFraction 1 leaves it pointing down; 0 turns it a quarter anticlockwise, to
    // point right.
    chevron.applyTransform (juce::AffineTransform::rotation ((1.0f - openFraction) * -juce::MathConstants<float>::halfPi)
                                .translated (chevronX, h / 2.0f));
    g.setColour (hovered || focused ? juce::Colours::white : juce::Colour (grey));
    g.strokePath (chevron, juce::PathStrokeType (1.2f));

    const auto closed = 1.0f - openFraction;

    if (closed > 0.001f && ! colours.empty())
    {
        const auto n = (float) colours.size();
        // Places the row so that it ends 10 px before the chevron. Three dots at w = 200 take 15 +
        // 8 = 23 px, so they start at 144, 153 and 162 and end at 167.
        auto x = chevronX - 3.5f - 10.0f - n * 5.0f - (n - 1.0f) * 4.0f;

        for (const auto& colour : colours)
        {
            g.setColour (colour.withMultipliedAlpha (closed));
            g.fillEllipse (x, h / 2.0f - 2.5f, 5.0f, 5.0f);
            x += 9.0f;
        }
    }
}

} // namespace brisel::orvolite::face
