#pragma once

#include <juce_core/juce_core.h>

/*  Musical key texts as the pack service gives them ("Am", "F# minor", "Bb"), reduced to a root
    spelt with sharps and a mode. Pure; any thread.
*/
namespace brisel::orvolite::samples::keyname
{

enum Mode
{
    Any = 0,
    Major = 1,
    Minor = 2
};

/** The root of a key text with flats turned into sharps ("Bbm" gives "A#"); empty when the trimmed
    text does not begin with a letter A to G. Roots without a sharp twin ("Cb", "E#") stay as they are. */
juce::String rootOf (const juce::String& keyText);

/** Major for a bare root, "maj" or "major" after it, Minor for "m", "min" or "minor"; Any otherwise,
    also when there is no root. The rest is not trimmed, so "C minor" is Any. */
Mode modeOf (const juce::String& keyText);

/** "MAJOR", "MINOR", or the empty text for Any and every other value. */
juce::String modeName (Mode mode);

/** The twelve key names with sharps in chromatic order, from "C" to "B". */
const juce::StringArray& chromaticKeys();

} // namespace brisel::orvolite::samples::keyname
