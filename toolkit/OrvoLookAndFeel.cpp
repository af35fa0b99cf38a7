/*
 * Sets its own accent on the toolkit theme and fills text editors with a plain rectangle in the
 * editor's background colour.
 */
#include "toolkit/OrvoLookAndFeel.h"

namespace brisel::orvolite::ui
{

OrvoLookAndFeel::OrvoLookAndFeel()
{
    setAccentColour (juce::Colour (orvoAccent));
}

void OrvoLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

} // namespace brisel::orvolite::ui
