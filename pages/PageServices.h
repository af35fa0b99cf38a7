#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::ui
{

/** The user's Downloads folder (the desktop's download folder when it names an absolute path,
    else "Downloads" in the home folder). Not created here. */
juce::File downloadsFolder();

/** The three-part version, followed by " (build)" when the version carries a build number above
    0: "0.13.23.31" gives "0.13.23 (31)". */
juce::String versionWithBuild (const juce::String& version);

} // namespace brisel::orvolite::ui
