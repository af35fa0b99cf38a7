#pragma once

#include "app/OrvoUpdateBar.h"

namespace brisel::orvolite::ui
{

/** The launch overlay of an update. It is never shown: the owner only asks it whether it would have
    been and logs the answer. Message thread. */
class OrvoUpdateOverlay : public juce::Component
{
public:
    /** The release notes the overlay would carry; never shown either. */
    class Notes : public juce::Component
    {
    public:
        Notes() = default;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Notes)
    };

    /** The strip must outlive the overlay. */
    explicit OrvoUpdateOverlay (OrvoUpdateBar& strip);

    /** True when the strip's overlay decision says shown and the strip is not hidden. The overlay
        stays hidden either way. */
    bool refresh();

private:
    OrvoUpdateBar& bar;
    Notes notes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoUpdateOverlay)
};

} // namespace brisel::orvolite::ui
