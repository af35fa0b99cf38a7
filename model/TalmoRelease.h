#pragma once

#include "install/InstallGates.h"

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The Talmo application's current release, as the last catalogue round read it. */
struct TalmoRelease
{
    juce::String latestVersion;
    juce::String windowsDownloadURL;
    juce::String windowsSha256;
    juce::String macLatestVersion;
};

/** The process-wide record, made on first use; all empty until a round fills it.
    Message thread only. */
TalmoRelease& talmoRelease();

namespace plugindigest
{
    /** The published digest of the Talmo application from its release record. Message thread. */
    Published fromTalmoRelease();
}

} // namespace brisel::orvolite
