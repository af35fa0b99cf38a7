/*
 * Shows a title and a list of notes in a fixed-size box centred over a dimmed backdrop. open()
 * stores the texts, shows the panel and lays it out again; closing just hides it, so the last
 * texts stay until the next open(). Painting, hit testing and layout take their positions from
 * box(), so they agree after a resize.
 */
#include "store/NotesPanel.h"

#include "store/FaceDrawing.h"
#include "store/StageText.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    constexpr juce::uint32 boxFill = 0xff17181b;
    constexpr juce::uint32 outline = 0xff2e3138;
    constexpr juce::uint32 grey = 0xff9da1a9;
    constexpr int inset = 24;
    constexpr int textWidth = NotesPanel::boxWidth - 2 * inset;
}

NotesPanel::NotesPanel()
{
    closeButton.setComponentID ("notes-close");
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);
}

void NotesPanel::open (const juce::String& newTitle, const juce::StringArray& newNotes)
{
    title = newTitle;
    notes = newNotes;
    setVisible (true);
    toFront (false);
    // Showing the panel does not change its bounds, so JUCE would not lay it out by itself here.
    resized();
    repaint();
}

juce::Rectangle<int> NotesPanel::box() const
{
    return { (getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight };
}

void NotesPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! box().contains (e.getPosition()))
        setVisible (false);
}

void NotesPanel::resized()
{
    const auto b = box();
    const auto w = closeButton.getIdealWidth();
    // The right edge at 496 leaves the 24 px inset of the 520 px box, and the bottom at 396 leaves
    // the same below.
    closeButton.setBounds (b.getX() + 496 - w, b.getY() + 356, w, 40);
}

void NotesPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto b = box();
    g.setColour (juce::Colour (boxFill));
    g.fillRect (b);
    g.setColour (juce::Colour (outline));
    g.drawRect (b, 1);

    drawSectionLabel (g, { b.getX() + inset, b.getY() + inset, textWidth, 13 }, "RELEASE NOTES", title, false);

    const juce::Rectangle<int> textArea (b.getX() + inset, b.getY() + 53, textWidth, 343);

    if (notes.isEmpty())
    {
        g.setFont (brisel::ui::monoFont (11.0f, 0.8f));
        g.setColour (juce::Colour (grey));
        g.drawText ("NO RELEASE NOTES PUBLISHED", textArea, juce::Justification::centred, false);
        return;
    }

    // Long notes stop at the text area instead of running over the CLOSE button and out of the box.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (textArea.withBottom (closeButton.getY() - 8));

    const auto font = brisel::ui::monoFont (12.0f, 0.0f);
    auto y = (float) textArea.getY();
    const auto lastTop = (float) (b.getY() + 332);

    for (const auto& note : notes)
    {
        // A note starting lower than 332 px into the box is skipped whole; one that starts above
        // that is drawn and cut by the clip, 8 px above the button.
        if (y > lastTop)
            break;

        const auto h = drawWrappedText (&g, font, note, juce::Colour (grey), (float) textArea.getX(), y, (float) textWidth, 4.0f, 0);
        y += h + 10.0f;
    }
}

} // namespace brisel::orvolite::face
