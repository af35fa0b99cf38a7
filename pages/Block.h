#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::ui
{

/** One block of a page's stack: a component that knows its height for a width and can refresh
    itself from the model. Message thread. */
class Block : public juce::Component
{
public:
    Block() = default;

    /** The block's height at that width. */
    virtual int heightForWidth (int width) const = 0;

    /** Re-reads what the block shows; repaints by default. */
    virtual void refresh() { repaint(); }

    /** True when other, freshly built, would show exactly what this block shows, so a rebuild may
        keep this one (with its hover and focus) in place of it. Never true by default. */
    virtual bool sameAs (const Block& other) const { return false; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Block)
};

} // namespace brisel::orvolite::ui
