#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::face
{

/** The chrome bar's navigation words. */
enum class Nav : int
{
    library = 0,
    store = 1,
    samples = 2,
    talmo = 3,
    manage = 4,
    system = 5
};

/** The word of the navigation entry; empty for any other value. */
juce::String navWord (Nav nav);

} // namespace brisel::orvolite::face
