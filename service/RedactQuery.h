#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The address before its first "?" followed by "?<redacted>"; unchanged when it has no "?". */
juce::String redactQuery (const juce::String& address);

} // namespace brisel::orvolite
