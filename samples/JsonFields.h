#pragma once

#include <juce_core/juce_core.h>

/*  Strict camelCase readers of the pack service's JSON: a key counts only when the element is an
    object, the key exists and its value is not null. Out-of-range numbers saturate instead of
    overflowing.
*/
namespace brisel::orvolite::samples::json
{

bool isPresent (const juce::var& object, const juce::Identifier& key);
juce::String text (const juce::var& object, const juce::Identifier& key);
int integer (const juce::var& object, const juce::Identifier& key, int fallback);
juce::int64 integer64 (const juce::var& object, const juce::Identifier& key, juce::int64 fallback);
juce::StringArray texts (const juce::var& object, const juce::Identifier& key);

/** A value's 64-bit integer form: numbers truncated (saturating), numeric texts read as numbers. */
juce::int64 toInteger64 (const juce::var& value);

} // namespace brisel::orvolite::samples::json
