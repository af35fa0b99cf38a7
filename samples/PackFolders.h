#pragma once

#include <juce_core/juce_core.h>

/*  Where a pack's sounds and its full zip live on this computer. Pure path computations and
    file-system queries; any thread.
*/
namespace brisel::orvolite::samples
{

/** Each of / \ ? % * | " < > : becomes "-", the result is trimmed; empty, "." or ".." give "brisel-pack". */
juce::String safeName (const juce::String& name);

/** Music folder / "Brisel" / "Sample Packs" / the lower-cased pack id made safe. Not created here. */
juce::File packFolder (const juce::String& packId);

/** The file of a sound at its "/"-separated path inside the archive, under its pack folder.
    The empty file when a segment is ".", "..", begins with "~" or holds "\" or ":"; every other
    result lies inside the pack folder. */
juce::File libraryFile (const juce::String& packId, const juce::String& path);

/** The first "*.zip" directly inside the pack folder, names compared ignoring case; else the empty file. */
juce::File packZipFile (const juce::String& packId);

/** The safe file name of an address's last path segment (query cut, escapes not decoded). */
juce::String renderCacheName (const juce::String& address);

} // namespace brisel::orvolite::samples
