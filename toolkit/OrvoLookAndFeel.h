#pragma once

#include "toolkit/BriselLookAndFeel.h"

namespace brisel::orvolite::ui
{

/** The program's look: the toolkit theme with the cyan accent and a flat text-editor fill.
    The application installs one as the default look-and-feel; widgets must go before it. */
class OrvoLookAndFeel : public brisel::ui::BriselLookAndFeel
{
public:
    static constexpr juce::uint32 orvoAccent = 0xff81e3ff;

    OrvoLookAndFeel();

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoLookAndFeel)
};

} // namespace brisel::orvolite::ui
