#pragma once

#include "pages/Block.h"

namespace brisel::orvolite::ui
{

/** "// " in cyan and a grey category label, 15 px high. */
class CategoryBlock : public Block
{
public:
    explicit CategoryBlock (const juce::String& label);

    int heightForWidth (int width) const override { return 15; }
    bool sameAs (const Block& other) const override;
    void paint (juce::Graphics& g) override;

    const juce::String label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryBlock)
};

} // namespace brisel::orvolite::ui
