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

/** 16 lower-case hex digits of the 64-bit FNV-1a hash of the text's UTF-8 bytes. */
juce::String nameHash (const juce::String& text);

/** The preview cache's name for a ready-made preview: the pack's safe lower-cased id, "-r", the hash
    of the whole address and the lower-cased extension of its file name (when it has a short one).
    Two packs whose previews end in the same file name get two names. */
juce::String renderCacheName (const juce::String& packId, const juce::String& address);

} // namespace brisel::orvolite::samples
