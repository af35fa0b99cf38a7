/*
 * Turns a format list into display text, keeping duplicates: "VST3", " vst3" and "au" give "VST3 /
 * VST3".
 */
#include "catalog/FormatsText.h"

namespace brisel::orvolite::face
{

juce::String formatsText (const juce::StringArray& formats)
{
    juce::StringArray shown;

    for (const auto& entry : formats)
    {
        const auto word = entry.trim().toLowerCase();

        if (word == "aax" || word == "vst" || word == "vst3")
            shown.add (word.toUpperCase());
    }

    return shown.joinIntoString (" / ");
}

} // namespace brisel::orvolite::face
