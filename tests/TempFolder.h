#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <string>

namespace brisel::orvolite::testing
{

/** Makes a new, empty folder under the temporary folder with a name no other process can take
    at the same moment (ctest runs test processes in parallel). */
inline juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    base.createDirectory();
    std::string pattern = base.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (juce::String (pattern));
}

} // namespace brisel::orvolite::testing
