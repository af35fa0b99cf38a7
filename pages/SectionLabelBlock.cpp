/*
 * Draws one label line whose only state is its text, so a rebuild keeps the old block when type
 * and text both match.
 */
#include "pages/SectionLabelBlock.h"

#include "store/FaceDrawing.h"

namespace brisel::orvolite::ui
{

SectionLabelBlock::SectionLabelBlock (const juce::String& text) : label (text) {}

bool SectionLabelBlock::sameAs (const Block& other) const
{
    const auto* block = dynamic_cast<const SectionLabelBlock*> (&other);
    return block != nullptr && block->label == label;
}

void SectionLabelBlock::paint (juce::Graphics& g)
{
    face::drawSectionLabel (g, { 0, 30, getWidth(), 13 }, label, {}, false);
}

} // namespace brisel::orvolite::ui
