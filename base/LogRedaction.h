#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The text with secrets removed: the query and fragment of every "scheme://" address (any case)
    become "?<redacted>" / "#<redacted>"; the values of the JSON keys "token", "access_token",
    "key_b64", "sig" and "code" (quoted or bare, any blanks around the colon, escaped quotes) and of
    the same keys written "key=value" become "<redacted>"; the value after "Bearer" (any case, any
    blanks) and any bare signed token (three base64url parts) become "<redacted>"; e-mail addresses
    take their maskEmail form. Pure and re-entrant. */
juce::String redactForLog (const juce::String& text);

/** Writes redactForLog (text) through the framework's current logger. */
void logRedacted (const juce::String& text);

/** The log form of an e-mail address: first character + "***" + everything from the first "@";
    "***" when there is no "@" after the first character. */
juce::String maskEmail (const juce::String& email);

/** The text with line breaks and other control characters written as escapes ("\\n", "\\r",
    "\\x1b"), so that no logged text can start a line of its own. Tabs stay. */
juce::String escapeControlCharacters (const juce::String& text);

} // namespace brisel::orvolite
