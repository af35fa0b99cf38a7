#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** Deepest nesting of arrays and objects an answer may have before it is refused. The framework's
    parser recurses once per level, so a hostile answer of a few megabytes of "[" would otherwise
    run the worker's stack out. */
static constexpr int maxJsonNesting = 256;

/** Parses a service answer (an object or an array) with the framework's parser. Void when the text
    is not JSON, is a bare value, or nests deeper than maxJsonNesting. Pure; any thread. */
juce::var parseJsonAnswer (const juce::String& text);

/** A JSON value as text: strings unchanged, numbers and booleans as the framework writes them,
    void (missing or null), objects and arrays as an empty text. */
juce::String jsonValueText (const juce::var& value);

/** A JSON value read as a boolean: booleans as they are, numbers when not 0, strings as the
    framework reads them ("true", "yes", a non-zero number); void, objects and arrays are false. */
bool jsonBool (const juce::var& value);

/** True for a JSON object. (The framework's var::isObject is also true for arrays.) */
bool isJsonObject (const juce::var& value);

/** A member of an object value; void when the value is no object or lacks the member. */
juce::var jsonMember (const juce::var& object, const juce::Identifier& name);

/** True when the value is an object that has the member (even when the member is null). */
bool jsonHasMember (const juce::var& object, const juce::Identifier& name);

} // namespace brisel::orvolite
