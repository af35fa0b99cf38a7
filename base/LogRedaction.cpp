#include "base/LogRedaction.h"

namespace brisel::orvolite
{

namespace
{
    const juce::String redacted ("<redacted>");

    bool endsAddress (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isWhitespace (c) || c == '"' || c == '\'' || c == ')';
    }

    juce::String redactAddressQueries (const juce::String& text)
    {
        juce::String out;
        const int length = text.length();
        int pos = 0;

        for (;;)
        {
            const int hit = text.indexOf (pos, "http");
            if (hit < 0)
            {
                out << text.substring (pos);
                return out;
            }

            out << text.substring (pos, hit);

            int end = hit;
            while (end < length && ! endsAddress (text[end]))
                ++end;

            const auto address = text.substring (hit, end);
            const int query = address.indexOfChar ('?');

            if (query >= 0)
                out << address.substring (0, query) << "?" << redacted;
            else
                out << address;

            pos = end;
        }
    }

    juce::String redactJsonValues (juce::String text)
    {
        for (auto* key : { "token", "access_token", "key_b64", "sig", "code" })
        {
            const auto pattern = "\"" + juce::String (key) + "\":";
            int from = 0;

            for (;;)
            {
                const int at = text.indexOf (from, pattern);
                if (at < 0)
                    break;

                const int open = text.indexOfChar (at + pattern.length(), '"');
                if (open < 0)
                    break;

                const int close = text.indexOfChar (open + 1, '"');
                if (close < 0)
                    break;

                text = text.substring (0, open + 1) + redacted + text.substring (close);
                from = at + 1;
            }
        }

        return text;
    }

    juce::String redactBearerTokens (juce::String text)
    {
        static const juce::String bearer ("Bearer ");
        int from = 0;

        for (;;)
        {
            const int at = text.indexOf (from, bearer);
            if (at < 0)
                return text;

            int end = at + bearer.length();
            while (end < text.length() && ! juce::CharacterFunctions::isWhitespace (text[end]))
                ++end;

            text = text.substring (0, at) + bearer + redacted + text.substring (end);
            from = at + 1;
        }
    }
} // namespace

juce::String redactForLog (const juce::String& text)
{
    return redactBearerTokens (redactJsonValues (redactAddressQueries (text)));
}

void logRedacted (const juce::String& text)
{
    juce::Logger::writeToLog (redactForLog (text));
}

juce::String maskEmail (const juce::String& email)
{
    const int at = email.indexOfChar ('@');

    if (at < 1)
        return "***";

    return juce::String::charToString (email[0]) + "***" + email.substring (at);
}

} // namespace brisel::orvolite
