/*
 * Screens JSON text for excessive nesting before the recursive parser sees it, then offers
 * tolerant readers for the resulting values. The readers answer with an empty or false result for
 * a value of the wrong kind, so callers can chain lookups without checking each step.
 */
#include "platform/Json.h"

namespace brisel::orvolite
{

namespace
{
    bool nestsTooDeep (const juce::String& text)
    {
        int depth = 0;
        juce::juce_wchar quote = 0;   // the framework's parser also takes strings in single quotes
        bool escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            // Brackets inside a string are text and must not count. After a backslash one
            // character is skipped, so an escaped quote does not end the string.
            if (quote != 0)
            {
                if (escaped)          escaped = false;
                else if (c == '\\')   escaped = true;
                else if (c == quote)  quote = 0;
                continue;
            }

            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[' || c == '{')
            {
                // The 256th open level still passes; the 257th is refused.
                if (++depth > maxJsonNesting)
                    return true;
            }
            else if (c == ']' || c == '}')
                depth = juce::jmax (0, depth - 1);
        }

        return false;
    }
} // namespace

juce::var parseJsonAnswer (const juce::String& text)
{
    if (nestsTooDeep (text))
        return {};

    return juce::JSON::parse (text);
}

juce::String jsonValueText (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray() || value.isBinaryData()
        || value.isMethod())
        return {};

    return value.toString();
}

bool jsonBool (const juce::var& value)
{
    // Filtered before the cast, because the framework converts a non-null object to true.
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray() || value.isBinaryData()
        || value.isMethod())
        return false;

    return static_cast<bool> (value);
}

bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

juce::var jsonMember (const juce::var& object, const juce::Identifier& name)
{
    // A null member and a missing one look alike here; jsonHasMember tells them apart.
    if (auto* dynamic = object.getDynamicObject())
        return dynamic->getProperty (name);

    return {};
}

bool jsonHasMember (const juce::var& object, const juce::Identifier& name)
{
    if (auto* dynamic = object.getDynamicObject())
        return dynamic->hasProperty (name);

    return false;
}

} // namespace brisel::orvolite
