/*
 * Cuts a version at its third dot: removeRange starts at index 3, so four parts lose one and three
 * lose none.
 */
#include "account/VersionText.h"

namespace brisel::orvolite
{

juce::String versionToThreeParts (const juce::String& version)
{
    const auto trimmed = version.trim();

    juce::StringArray parts;
    parts.addTokens (trimmed, ".", {});

    if (parts.size() <= 3)
        return trimmed;

    parts.removeRange (3, parts.size() - 3);
    return parts.joinIntoString (".");
}

} // namespace brisel::orvolite
