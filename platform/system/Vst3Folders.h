#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::platform
{

/** The machine's VST3 folder: $CommonProgramFiles/VST3 when that variable is set (trimmed),
    else /usr/lib/vst3. Read afresh on every call; the folder need not exist. */
juce::File machineVst3Folder();

/** The user's VST3 folder: $LOCALAPPDATA/Programs/Common/VST3 when that variable is set (trimmed),
    else ~/.vst3; empty when neither the variable nor a home folder is known. */
juce::File userVst3Folder();

} // namespace brisel::orvolite::platform
