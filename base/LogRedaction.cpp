#include "base/LogRedaction.h"

#include <cstring>
#include <string>

namespace brisel::orvolite
{

namespace
{
    const juce::String redacted ("<redacted>");

    // The JSON keys and query keys whose values are secrets.
    constexpr const char* secretKeys[] = { "token", "access_token", "key_b64", "sig", "code" };

    bool endsAddress (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isWhitespace (c) || c == '"' || c == '\'' || c == ')';
    }

    bool isSchemeChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.';
    }

    juce::juce_wchar asciiLower (juce::juce_wchar c)
    {
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    }

    /** indexOfIgnoreCase for a lower-case ASCII pattern, folding only ASCII letters: the keys and
        words looked for are ASCII, and this runs on every log line. */
    int indexOfAsciiIgnoreCase (const juce::String& text, int from, const char* pattern)
    {
        const auto patternLength = (int) std::strlen (pattern);
        const auto length = text.length();

        if (patternLength == 0)
            return from <= length ? from : -1;

        auto p = text.getCharPointer();
        int i = 0;
        for (; i < from && ! p.isEmpty(); ++i)
            ++p;

        for (; i + patternLength <= length; ++i, ++p)
        {
            if (asciiLower (*p) != (juce::juce_wchar) pattern[0])
                continue;

            auto q = p;
            int k = 0;
            while (k < patternLength && asciiLower (*q) == (juce::juce_wchar) pattern[k])
            {
                ++q;
                ++k;
            }

            if (k == patternLength)
                return i;
        }

        return -1;
    }

    bool isWordChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_';
    }

    bool isBase64UrlChar (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }

    /** Every "scheme://" address, in any case: its query and its fragment are secrets (login codes
        come back both ways). */
    juce::String redactAddressQueries (const juce::String& text)
    {
        juce::String out;
        const int length = text.length();
        int pos = 0;

        for (;;)
        {
            const int mark = text.indexOf (pos, "://");
            if (mark < 0)
            {
                out << text.substring (pos);
                return out;
            }

            int start = mark;
            while (start > pos && isSchemeChar (text[start - 1]))
                --start;

            if (start == mark)
            {
                out << text.substring (pos, mark + 3);
                pos = mark + 3;
                continue;
            }

            out << text.substring (pos, start);

            int end = mark + 3;
            while (end < length && ! endsAddress (text[end]))
                ++end;

            const auto address = text.substring (start, end);
            const int query = address.indexOfChar ('?');
            const int fragment = address.indexOfChar ('#');
            const int cut = (query < 0) ? fragment : (fragment < 0 ? query : juce::jmin (query, fragment));

            if (cut >= 0)
                out << address.substring (0, cut) << address[cut] << redacted;
            else
                out << address;

            pos = end;
        }
    }

    int skipBlanks (const juce::String& text, int at)
    {
        while (at < text.length() && juce::CharacterFunctions::isWhitespace (text[at]))
            ++at;
        return at;
    }

    /** "key" : "value" with any blanks, escaped quotes inside the value, or a bare value (a number,
        true, a word) up to the next comma, brace or blank. */
    juce::String redactJsonValues (juce::String text)
    {
        for (auto* key : secretKeys)
        {
            const auto pattern = "\"" + juce::String (key) + "\"";
            int from = 0;

            for (;;)
            {
                const int at = text.indexOf (from, pattern);
                if (at < 0)
                    break;

                from = at + 1;
                const int colon = skipBlanks (text, at + pattern.length());
                if (text[colon] != ':')
                    continue;

                const int open = skipBlanks (text, colon + 1);
                if (open >= text.length())
                    break;

                if (text[open] == '"')
                {
                    int close = open + 1;
                    while (close < text.length() && text[close] != '"')
                        close += (text[close] == '\\') ? 2 : 1;

                    text = text.substring (0, open + 1) + redacted + text.substring (juce::jmin (close, text.length()));
                }
                else if (text[open] != '{' && text[open] != '[' && ! text.substring (open).startsWith ("null"))
                {
                    int close = open;
                    while (close < text.length() && text[close] != ',' && text[close] != '}' && text[close] != ']'
                           && ! juce::CharacterFunctions::isWhitespace (text[close]))
                        ++close;

                    text = text.substring (0, open) + redacted + text.substring (close);
                }
            }
        }

        return text;
    }

    /** key=value outside an address (a form body, a pasted query): the value up to "&", a blank or a quote. */
    juce::String redactKeyValuePairs (juce::String text)
    {
        for (auto* key : secretKeys)
        {
            const auto pattern = juce::String (key) + "=";
            const auto lowerPattern = std::string (key) + "=";
            int from = 0;

            for (;;)
            {
                const int at = indexOfAsciiIgnoreCase (text, from, lowerPattern.c_str());
                if (at < 0)
                    break;

                from = at + 1;
                if (at > 0 && isWordChar (text[at - 1]))
                    continue;

                const int open = at + pattern.length();
                int close = open;
                while (close < text.length() && text[close] != '&' && text[close] != '"' && text[close] != '\''
                       && ! juce::CharacterFunctions::isWhitespace (text[close]))
                    ++close;

                if (text.substring (open, close) != redacted)
                    text = text.substring (0, open) + redacted + text.substring (close);
            }
        }

        return text;
    }

    /** "Bearer" in any case, followed by one or more blanks and the token. */
    juce::String redactBearerTokens (juce::String text)
    {
        static const juce::String bearer ("Bearer");
        int from = 0;

        for (;;)
        {
            const int at = indexOfAsciiIgnoreCase (text, from, "bearer");
            if (at < 0)
                return text;

            from = at + 1;
            const int open = skipBlanks (text, at + bearer.length());
            if (open == at + bearer.length() || open >= text.length())
                continue;

            int end = open;
            while (end < text.length() && ! juce::CharacterFunctions::isWhitespace (text[end]) && text[end] != '"')
                ++end;

            // "bearer Bearer x": the later word carries the token.
            if (text.substring (open, end).equalsIgnoreCase (bearer))
                continue;

            text = text.substring (0, at + bearer.length()) + " " + redacted + text.substring (end);
        }
    }

    /** A bare signed token: three base64url parts whose first is a JSON header ("eyJ" is '{"'). */
    juce::String redactBareJwts (juce::String text)
    {
        int from = 0;

        for (;;)
        {
            const int at = text.indexOf (from, "eyJ");
            if (at < 0)
                return text;

            from = at + 1;
            if (at > 0 && isBase64UrlChar (text[at - 1]))
                continue;

            int end = at;
            int dots = 0;
            int partLength = 0;
            while (end < text.length() && (isBase64UrlChar (text[end]) || text[end] == '.'))
            {
                if (text[end] == '.')
                {
                    if (partLength == 0)
                        break;
                    ++dots;
                    partLength = 0;
                }
                else
                {
                    ++partLength;
                }
                ++end;
            }

            if (dots >= 2 && partLength > 0)
                text = text.substring (0, at) + redacted + text.substring (end);
        }
    }

    bool isEmailLocalChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || juce::String (".!#$%&'*+/=?^_`{|}~-").containsChar (c);
    }

    bool isDomainChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '.';
    }

    /** Any e-mail address in the line takes its log form. */
    juce::String maskEmails (const juce::String& text)
    {
        juce::String out;
        int pos = 0;

        for (;;)
        {
            const int at = text.indexOfChar (pos, '@');
            if (at < 0)
            {
                out << text.substring (pos);
                return out;
            }

            int start = at;
            while (start > pos && isEmailLocalChar (text[start - 1]) && text[start - 1] != '\'')
                --start;

            int end = at + 1;
            while (end < text.length() && isDomainChar (text[end]))
                ++end;
            while (end > at + 1 && text[end - 1] == '.')
                --end;

            const auto domain = text.substring (at + 1, end);
            const bool isAddress = start < at && domain.containsChar ('.') && ! domain.startsWithChar ('.');

            if (! isAddress)
            {
                out << text.substring (pos, at + 1);
                pos = at + 1;
                continue;
            }

            out << text.substring (pos, start) << maskEmail (text.substring (start, end));
            pos = end;
        }
    }
    /** The ASCII word at this place, any case; word is lower case. */
    bool asciiWordAt (const char* at, const char* word)
    {
        for (; *word != 0; ++at, ++word)
            if (*at == 0 || (char) asciiLower ((juce::juce_wchar) (unsigned char) *at) != *word)
                return false;

        return true;
    }

    /** A secret key (any case) followed by a quote or "=": the start of a JSON or a key=value secret. */
    bool secretKeyAt (const char* at, const char* key)
    {
        if (! asciiWordAt (at, key))
            return false;

        const auto next = at[std::strlen (key)];
        return next == '"' || next == '=';
    }

    /** The bytes a word the passes look for can begin with, in either case. Made at compile time,
        so that no line written during start-up meets an empty table. */
    struct WordStarts
    {
        constexpr WordStarts()
        {
            for (const char* word : { "://", "@", "eyJ", "bearer" })
                add (word[0]);

            for (auto* key : secretKeys)
                add (key[0]);
        }

        constexpr void add (char c)
        {
            table[(unsigned char) c] = true;

            if (c >= 'a' && c <= 'z')
                table[(unsigned char) (c - 'a' + 'A')] = true;
        }

        bool table[256] {};
    };

    constexpr WordStarts wordStarts;

    /** False only when no pass could change the text: it holds no "://", no "@", no "eyJ", no
        "bearer" and no secret key followed by a quote or "=" (words in any ASCII case). Every pass
        starts from one of these, and all of them are ASCII, so the UTF-8 bytes are enough. */
    bool mayHoldSecret (const juce::String& text)
    {
        for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            if (! wordStarts.table[(unsigned char) *p])
                continue;

            const auto c = (char) asciiLower ((juce::juce_wchar) (unsigned char) *p);

            if (c == '@' || (c == ':' && p[1] == '/' && p[2] == '/') || (*p == 'e' && p[1] == 'y' && p[2] == 'J'))
                return true;

            if (c < 'a' || c > 'z')
                continue;

            if (c == 'b' && asciiWordAt (p, "bearer"))
                return true;

            for (auto* key : secretKeys)
                if (c == key[0] && secretKeyAt (p, key))
                    return true;
        }

        return false;
    }
} // namespace

juce::String redactForLog (const juce::String& text)
{
    // Most lines carry nothing any pass looks for; they cost one scan of their bytes.
    if (! mayHoldSecret (text))
        return text;

    // Bearer values first: a key's bare value could otherwise take the word "Bearer" and leave the token.
    const auto onePass = [] (const juce::String& t)
    {
        return maskEmails (redactBareJwts (redactKeyValuePairs (redactJsonValues (redactBearerTokens (redactAddressQueries (t))))));
    };

    // One rule's replacement can complete what another rule looks for (an address whose fragment
    // only shows once a value inside it is gone), so the passes run until nothing changes.
    auto result = onePass (text);

    // A line the first pass left alone is already as far as the passes go (the common case).
    if (result == text)
        return result;

    for (int pass = 0; pass < 8; ++pass)
    {
        auto next = onePass (result);

        if (next == result)
            break;

        result = std::move (next);
    }

    return result;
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

namespace
{
    bool isEscaped (juce::juce_wchar c)
    {
        return c != '\t' && (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029);
    }

    /** True when some character needs an escape; a look at the UTF-8 bytes: a control byte, DEL,
        C2 80-9F (the C1 controls) or E2 80 A8/A9 (the line and paragraph separators). */
    bool holdsControlCharacters (const juce::String& text)
    {
        for (const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8()); *p != 0; ++p)
        {
            if ((*p < 0x20 && *p != '\t') || *p == 0x7f)
                return true;

            if (*p == 0xc2 && p[1] >= 0x80 && p[1] < 0xa0)
                return true;

            if (*p == 0xe2 && p[1] == 0x80 && (p[2] == 0xa8 || p[2] == 0xa9))
                return true;
        }

        return false;
    }
} // namespace

juce::String escapeControlCharacters (const juce::String& text)
{
    // Every line of the log passes here; almost none holds a control character.
    if (! holdsControlCharacters (text))
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    auto runStart = text.getCharPointer();

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (! isEscaped (c))
            continue;

        out.appendCharPointer (runStart, p);

        if (c == '\n')       out << "\\n";
        else if (c == '\r')  out << "\\r";
        else                 out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);

        runStart = p + 1;
    }

    out.appendCharPointer (runStart);
    return out;
}

} // namespace brisel::orvolite
