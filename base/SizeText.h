#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::face
{

/** A byte count as short upper-case text: "-" for 0 or less, "1 BYTE", "1023 BYTES", "1.5 KB",
    "1.0 MB", "2.0 GB". Re-entrant. */
juce::String sizeText (juce::int64 bytes);

} // namespace brisel::orvolite::face
