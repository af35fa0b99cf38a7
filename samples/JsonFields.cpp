/*
 * Turns loosely typed JSON values into text, integers and string lists, answering unsuitable input
 * with a fallback, zero or an empty result. The getters that take a key ask isPresent() first,
 * which is also what makes their later use of getDynamicObject() valid. Integers of both widths go
 * through toInteger64(); the 32-bit form is then clamped.
 */
#include "samples/JsonFields.h"

#include <cmath>
#include <limits>

namespace brisel::orvolite::samples::json
{

namespace
{
    juce::int64 saturate (double d)
    {
        // NaN compares false with both limits below and would reach the cast, whose result is
        // undefined for it.
        if (std::isnan (d))
            return 0;

        static constexpr double ceiling = 9.2e18; // just below 2^63, exactly representable as a double

        // Casting a double outside the 64-bit range is undefined, so such values are caught first:
        // 1e19 gives the largest integer.
        if (d >= ceiling)
            return std::numeric_limits<juce::int64>::max();

        if (d <= -ceiling)
            return std::numeric_limits<juce::int64>::min();

        return (juce::int64) d;
    }

    int clampToInt (juce::int64 v)
    {
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), v);
    }
} // namespace

bool isPresent (const juce::var& object, const juce::Identifier& key)
{
    if (auto* o = object.getDynamicObject())
        if (o->hasProperty (key))
            return ! o->getProperty (key).isVoid() && ! o->getProperty (key).isUndefined();

    return false;
}

juce::String text (const juce::var& object, const juce::Identifier& key)
{
    if (! isPresent (object, key))
        return {};

    const auto& v = object.getDynamicObject()->getProperty (key);

    // Containers, methods and binary data have no useful text form; numbers and booleans do, so 12
    // reads as "12".
    if (v.isArray() || v.isObject() || v.isMethod() || v.isBinaryData())
        return {};

    return v.toString();
}

juce::int64 toInteger64 (const juce::var& value)
{
    if (value.isDouble())
        return saturate ((double) value);

    if (value.isString())
    {
        const auto t = value.toString().trim();

        // A fractional or exponent text is read as a number and truncated.
        if (t.containsAnyOf (".eE"))
            return saturate (t.getDoubleValue());

        // Whole numbers skip the double, which would lose digits above 2^53.
        return t.getLargeIntValue();
    }

    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    return 0;
}

int integer (const juce::var& object, const juce::Identifier& key, int fallback)
{
    // The fallback covers only a missing or null value; a present one with no numeric form, such
    // as an array, gives 0.
    if (! isPresent (object, key))
        return fallback;

    return clampToInt (toInteger64 (object.getDynamicObject()->getProperty (key)));
}

juce::int64 integer64 (const juce::var& object, const juce::Identifier& key, juce::int64 fallback)
{
    if (! isPresent (object, key))
        return fallback;

    return toInteger64 (object.getDynamicObject()->getProperty (key));
}

juce::StringArray texts (const juce::var& object, const juce::Identifier& key)
{
    juce::StringArray result;

    // A value that is no array gives an empty list. Elements are not filtered, so the result has
    // one string for each of them.
    if (isPresent (object, key))
        if (auto* array = object.getDynamicObject()->getProperty (key).getArray())
            for (const auto& element : *array)
                result.add (element.toString());

    return result;
}

} // namespace brisel::orvolite::samples::json
