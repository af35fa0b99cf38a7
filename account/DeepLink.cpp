/*
 * Takes a sign-in link apart step by step: the scheme up to the first colon, then the path, then
 * the query pieces, returning early as soon as a part does not fit.
 */
#include "account/DeepLink.h"

namespace brisel::orvolite::auth
{

DeepLink parseDeepLink (const juce::String& url)
{
    const auto text = url.trim();
    const int colon = text.indexOfChar (':');

    if (colon <= 0 || ! text.substring (0, colon).equalsIgnoreCase ("briselorvo"))
        return {};

    auto rest = text.substring (colon + 1);

    while (rest.startsWithChar ('/'))
        rest = rest.substring (1);

    const auto path = rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("/", false, false);

    if (! path.equalsIgnoreCase ("auth"))
        return {};

    DeepLink link;
    link.isAuth = true;

    const int question = rest.indexOfChar ('?');

    if (question < 0)
        return link;

    juce::StringArray pieces;
    pieces.addTokens (rest.substring (question + 1), "&", {});

    for (const auto& piece : pieces)
    {
        const auto key = piece.upToFirstOccurrenceOf ("=", false, false);
        const auto value = juce::URL::removeEscapeChars (piece.fromFirstOccurrenceOf ("=", false, false));

        // Keys match exactly, in lower case; unknown ones are ignored, and of a repeated key the
        // last value wins.
        if (key == "code")        link.code = value;
        else if (key == "state")  link.state = value;
        else if (key == "error")  link.error = value;
    }

    return link;
}

} // namespace brisel::orvolite::auth
