#include "pages/PageServices.h"

#include "account/VersionText.h"
#include "platform/Folders.h"
#include "toolkit/BuildNumber.h"

namespace brisel::orvolite::ui
{

juce::File downloadsFolder()
{
    // The folder layer already applies the rule: an absolute desktop entry, else home/Downloads.
    return platform::downloadsFolder();
}

juce::String versionWithBuild (const juce::String& version)
{
    const auto threeParts = versionToThreeParts (version);
    const auto build = buildNumberOf (version);

    if (build > 0)
        return threeParts + " (" + juce::String (build) + ")";

    return threeParts;
}

} // namespace brisel::orvolite::ui
