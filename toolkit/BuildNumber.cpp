#include "toolkit/BuildNumber.h"

#include <limits>

namespace brisel::orvolite
{

int buildNumberOf (const juce::String& version)
{
    const auto text = version.trim();
    int field = 0, start = 0;

    // Fields are counted with empty ones kept, so "1..2.3" has four.
    for (int i = 0; i <= text.length(); ++i)
    {
        if (i < text.length() && text[i] != '.')
            continue;

        if (field == 3)
        {
            const auto token = text.substring (start, i).trim();

            if (token.isEmpty() || ! token.containsOnly ("0123456789"))
                return 0;

            // A number too large for an int is not a build number.
            const auto digits = token.trimCharactersAtStart ("0");

            if (digits.length() > 10)
                return 0;

            const auto value = digits.getLargeIntValue();
            return value > std::numeric_limits<int>::max() ? 0 : (int) value;
        }

        ++field;
        start = i + 1;
    }

    return 0;
}

} // namespace brisel::orvolite
