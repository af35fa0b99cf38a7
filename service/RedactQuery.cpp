/*
 * Replaces an address's query, and any fragment after it, with a fixed marker.
 */
#include "service/RedactQuery.h"

namespace brisel::orvolite
{

juce::String redactQuery (const juce::String& address)
{
    const int question = address.indexOfChar ('?');

    if (question < 0)
        return address;

    return address.substring (0, question) + "?<redacted>";
}

} // namespace brisel::orvolite
