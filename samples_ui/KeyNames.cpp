/*
 * Splits a key text into a root spelt with sharps and a mode. modeOf first asks rootOf whether
 * there is a root at all, then judges the text behind its one or two characters; nothing is kept
 * between calls but the constant name list.
 */
#include "samples_ui/KeyNames.h"

namespace brisel::orvolite::samples::keyname
{

namespace
{
    bool isAccidental (juce::juce_wchar c)
    {
        // Case counts: a capital B is no flat, so "BB" has the root "B" and the mode Any.
        return c == '#' || c == 'b';
    }
}

juce::String rootOf (const juce::String& keyText)
{
    const auto text = keyText.trim();

    if (text.isEmpty())
        return {};

    const auto letter = juce::CharacterFunctions::toUpperCase (text[0]);

    if (! juce::String ("ABCDEFG").containsChar (letter))
        return {};

    juce::String root;
    root << juce::String::charToString (letter);

    if (text.length() > 1 && isAccidental (text[1]))
        root << juce::String::charToString (text[1]);

    if (root == "Db") return "C#";
    if (root == "Eb") return "D#";
    if (root == "Gb") return "F#";
    if (root == "Ab") return "G#";
    if (root == "Bb") return "A#";

    return root;
}

Mode modeOf (const juce::String& keyText)
{
    if (rootOf (keyText).isEmpty())
        return Any;

    const auto text = keyText.trim();
    // The root's own length decides where the mode starts: "Bbm" skips two characters and "Am"
    // one, both leaving "m".
    const int skip = (text.length() > 1 && isAccidental (text[1])) ? 2 : 1;
    const auto rest = text.substring (skip).toLowerCase();

    if (rest.isEmpty() || rest == "maj" || rest == "major")
        return Major;

    if (rest == "m" || rest == "min" || rest == "minor")
        return Minor;

    return Any;
}

juce::String modeName (Mode mode)
{
    switch (mode)
    {
        case Major: return "MAJOR";
        case Minor: return "MINOR";
        case Any:   break;
    }

    return {};
}

const juce::StringArray& chromaticKeys()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

} // namespace brisel::orvolite::samples::keyname
