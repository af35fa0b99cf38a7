#pragma once

#include "pages/Block.h"

namespace brisel::orvolite::ui
{

/** A section label ("// " and the label in cyan) 30 px below the block's top, 47 px high. */
class SectionLabelBlock : public Block
{
public:
    explicit SectionLabelBlock (const juce::String& label);

    int heightForWidth (int width) const override { return 47; }
    bool sameAs (const Block& other) const override;
    void paint (juce::Graphics& g) override;

    const juce::String label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionLabelBlock)
};

} // namespace brisel::orvolite::ui
