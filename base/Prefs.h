#pragma once

#include <juce_core/juce_core.h>

/*  The preferences file "orvo-prefs.json": one flat JSON object, read and written whole on every
    call, no cache and no lock. Message thread only.
*/
namespace brisel::orvolite::prefs
{

/** The "orvo-prefs.json" file in the data folder (it may not exist). */
juce::File prefsFile();

/** The parsed file: void when it is missing or malformed, otherwise what the framework's JSON parser
    gives (an object, or an array). */
juce::var load();

/** Sets one key (replacing a file that holds no JSON object by a new object) and replaces the file
    through a hidden temporary file. True only when the whole text was written and moved into place. */
bool setValue (const juce::String& key, const juce::var& value);

/** "intro_enabled" as the framework converts it to a boolean; true when the file, the object or the
    key is missing. */
bool isIntroEnabled();

} // namespace brisel::orvolite::prefs
