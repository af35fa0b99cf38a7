/*
 * Builds a one-line search box around a text editor whose own background and outline are
 * suppressed, so that the component paints the frame, magnifier and clear cross itself. Edits go
 * through textChanged, which lays out, repaints and then calls onChange; a click on the cross
 * takes the same steps by hand. Focus changes in the editor cause a repaint because the frame's
 * colour depends on them.
 */
#include "store/SearchField.h"

#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour grey (0xff9da1a9);
}

void SearchField::FieldEditor::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);

    if (onFocusChange)
        onFocusChange();
}

void SearchField::FieldEditor::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    if (onFocusChange)
        onFocusChange();
}

SearchField::SearchField()
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setFont (brisel::ui::monoFont (13.0f, 0.0f));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setBorder (juce::BorderSize<int> (0));

    const juce::Colour clear (0x00000000);
    editor.setColour (juce::TextEditor::backgroundColourId, clear);
    editor.setColour (juce::TextEditor::outlineColourId, clear);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, clear);
    editor.setColour (juce::TextEditor::shadowColourId, clear);
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe8e9ec));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff81e3ff).withAlpha (0.3f));
    editor.setLookAndFeel (&noWell);

    editor.onTextChange = [this] { textChanged(); };
    editor.onEscapeKey = [this] { if (onEscape) onEscape(); };
    editor.onFocusChange = [this] { repaint(); };

    addAndMakeVisible (editor);
}

SearchField::~SearchField()
{
    // The editor only refers to noWell and does not own it, so the link is cut before the members
    // are destroyed.
    editor.setLookAndFeel (nullptr);
}

void SearchField::setPlaceholder (const juce::String& text, juce::Colour colour)
{
    // The text alone decides: the same text with another colour changes nothing.
    if (text == placeholder)
        return;

    placeholder = text;
    editor.setTextToShowWhenEmpty (text, colour);
    repaint();
}

void SearchField::textChanged()
{
    // The editor's width depends on whether it holds text, so the layout must be redone before the
    // repaint.
    resized();
    repaint();

    if (onChange)
        onChange (editor.getText());
}

void SearchField::resized()
{
    static constexpr int inset = 39;   // magnifier on the left, clear cross on the right
    // Without text there is no cross, and the editor takes 24 px of its room: in a 300 px field it
    // is 246 px wide when empty and 222 px otherwise.
    const auto roomForCross = editor.getText().isEmpty() ? 24 : 0;
    editor.setBounds (inset, 0, juce::jmax (getWidth() - 2 * inset + roomForCross, 0), getHeight());
}

void SearchField::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.setColour (juce::Colour (0xff131417).withAlpha (0.72f));
    g.fillRect (bounds);

    g.setColour (editor.hasKeyboardFocus (true) ? juce::Colour (0xff81e3ff) : juce::Colour (0xff2e3138));
    g.drawRect (bounds, 1);

    g.setColour (grey);
    // Centres the 12 px tall magnifier; the handle ends at c + 12.
    const auto c = ((float) getHeight() - 12.0f) * 0.5f;
    g.drawEllipse (15.0f, c, 8.5f, 8.5f, 1.3f);

    juce::Path handle;
    handle.startNewSubPath (22.3f, c + 7.3f);
    handle.lineTo (27.0f, c + 12.0f);
    g.strokePath (handle, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (editor.getText().isNotEmpty())
    {
        // The cross spans 25 to 17 px from the right edge, inside the 35 px clear zone.
        const auto gx = (float) getWidth() - 25.0f;
        const auto gy = ((float) getHeight() - 8.0f) * 0.5f;
        g.drawLine (gx, gy, gx + 8.0f, gy + 8.0f, 1.3f);
        g.drawLine (gx, gy + 8.0f, gx + 8.0f, gy, 1.3f);
    }
}

void SearchField::mouseDown (const juce::MouseEvent& e)
{
    // With no text the clear zone is inactive, and a click there gives the editor focus like one
    // on the magnifier.
    if (editor.getText().isEmpty() || e.x < getWidth() - clearZoneWidth)
    {
        editor.grabKeyboardFocus();
        return;
    }

    // Emptied without a notification so that textChanged does not run as well; otherwise onChange
    // would be called twice.
    editor.setText ({}, juce::dontSendNotification);
    resized();
    repaint();

    if (onChange)
        onChange ({});
}

} // namespace brisel::orvolite::ui
