/*
 * Works out the machine's and the user's VST3 folders from environment variables, with Unix-style
 * paths as the fallback; nothing on disk is checked.
 */
#include "platform/system/Vst3Folders.h"

#include <cstdlib>

namespace brisel::orvolite::platform
{

namespace
{
    juce::String environmentPath (const char* name)
    {
        // An unset, blank or relative value gives an empty string, so callers need only test for
        // that before building a path.
        const char* value = std::getenv (name);
        const auto path = value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)).trim() : juce::String();
        return juce::File::isAbsolutePath (path) ? path : juce::String();
    }
} // namespace

juce::File machineVst3Folder()
{
    const auto common = environmentPath ("CommonProgramFiles");
    return common.isNotEmpty() ? juce::File (common).getChildFile ("VST3") : juce::File ("/usr/lib/vst3");
}

juce::File userVst3Folder()
{
    const auto local = environmentPath ("LOCALAPPDATA");

    if (local.isNotEmpty())
        return juce::File (local).getChildFile ("Programs").getChildFile ("Common").getChildFile ("VST3");

    const auto home = environmentPath ("HOME");
    return home.isNotEmpty() ? juce::File (home).getChildFile (".vst3") : juce::File();
}

} // namespace brisel::orvolite::platform
