#include "pages/PageServices.h"

#include "account/VersionText.h"
#include "model/InstallerFile.h"
#include "toolkit/BuildNumber.h"

namespace brisel::orvolite::ui
{

juce::File downloadsFolder()
{
    // One rule for the whole program: the pages show the folder the installers are written to.
    return orvolite::downloadsFolder();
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
