/*
 * Draws the sign-in card's flat button, with its text alone or with the mark and text centred as
 * one group. paintButton picks the picture and hands over to paintDoor, which chooses the colours
 * from the enabled and hot states, sizes the mark from the font and then places both. The layout
 * is worked out afresh on each paint, so a changed button text or showMark needs nothing but a
 * repaint.
 */
#include "signin/GoogleDoorButton.h"

#include "platform/image/PictureDecoding.h"
#include "toolkit/BinaryData.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::googlemark
{

namespace
{
    constexpr float markAspect = 200.0f / 204.0f;   // the picture is 200 x 204
    constexpr float markToCapitalHeight = 1.6f;
    constexpr int markGap = 12;                     // between the mark and the text

    juce::Font doorFont() { return brisel::ui::monoFont (12.0f, 0.8f); }
}

GoogleDoorButton::GoogleDoorButton (const juce::String& buttonText, bool withMark)
    : juce::Button (buttonText), showMark (withMark)
{
}

const juce::Image& GoogleDoorButton::markPicture()
{
    static const juce::Image picture = platform::decodePicture (BinaryData::googleg_png,
                                                                (size_t) BinaryData::googleg_pngSize);
    return picture;
}

float GoogleDoorButton::markHeightFor (const juce::Font& font)
{
    // Measures the outline of a real "H", because a font's height also includes room above and
    // below the capitals.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
    float capital = 0.0f;

    if (glyphs.getNumGlyphs() > 0)
    {
        juce::Path outline;
        glyphs.createPath (outline);
        capital = outline.getBounds().getHeight();
    }

    // Written as a negation so that a NaN also takes the fallback. A font height of 12 then gives
    // a capital of 8.76 and a mark about 14 high.
    if (! (capital > 0.5f))
        capital = 0.73f * font.getHeight();

    return capital * markToCapitalHeight;
}

void GoogleDoorButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintDoor (g, highlighted, down, showMark ? markPicture() : juce::Image());
}

void GoogleDoorButton::paintDoor (juce::Graphics& g, bool highlighted, bool down, const juce::Image& mark)
{
    const auto bounds = getLocalBounds();
    // A disabled button ignores the mouse and keeps its grey look.
    const bool active = isEnabled() && (highlighted || down);
    juce::Colour textColour;

    if (isEnabled())
    {
        if (active)
        {
            g.setColour (juce::Colours::white);
            g.fillRect (bounds);
        }

        g.setColour (juce::Colour (0xff2e3138));
        g.drawRect (bounds, 1);
        textColour = active ? juce::Colour (0xff131417) : juce::Colours::white;
    }
    else
    {
        g.setColour (juce::Colour (0xff26282e));
        g.fillRect (bounds);
        textColour = juce::Colour (0xff6e737c);
    }

    const auto font = doorFont();
    const auto label = getButtonText();
    const int textWidth = juce::roundToInt (brisel::ui::textWidth (font, label));
    const float markHeight = markHeightFor (font);
    const float markWidth = markHeight * markAspect;
    // The place for text without a mark; it stays in force when the mark is off or its picture is
    // null.
    int textX = bounds.getX() + (bounds.getWidth() - textWidth) / 2;

    if (showMark && mark.isValid() && markHeight > 0.5f)
    {
        // Rounded up so that the text starts on a whole pixel clear of the mark. In a width of 440
        // with a span of 14 and text 160 wide, the mark starts at 127 and the text at 127 + 14 +
        // 12 = 153.
        const int markSpan = (int) std::ceil (markWidth);
        const int left = bounds.getX() + (bounds.getWidth() - markSpan - textWidth - markGap) / 2;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (mark, juce::Rectangle<float> ((float) left,
                                                   (float) (bounds.getY() + bounds.getHeight() / 2) - markHeight / 2.0f,
                                                   markWidth, markHeight));
        textX = left + markSpan + markGap;
    }

    g.setColour (textColour);
    g.setFont (font);
    // The two extra pixels make up for textWidth having been rounded, which could otherwise clip
    // the last letter.
    g.drawText (label, textX, bounds.getY(), textWidth + 2, bounds.getHeight(), juce::Justification::centredLeft, false);
}

} // namespace brisel::orvolite::googlemark
