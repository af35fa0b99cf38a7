#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The text with secrets removed, in three case-sensitive passes: the query of every address from
    "http" on becomes "?<redacted>"; the string values of the JSON keys "token", "access_token",
    "key_b64", "sig" and "code" become "<redacted>"; the value after "Bearer " becomes "<redacted>".
    Pure and re-entrant. */
juce::String redactForLog (const juce::String& text);

/** Writes redactForLog (text) through the framework's current logger. */
void logRedacted (const juce::String& text);

/** The log form of an e-mail address: first character + "***" + everything from the first "@";
    "***" when there is no "@" after the first character. */
juce::String maskEmail (const juce::String& email);

} // namespace brisel::orvolite
