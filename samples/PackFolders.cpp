/*
 * Maps pack ids and archive paths to places below the music folder and creates nothing there. An
 * id is repaired by safeName(), whereas an archive path with an unsuitable segment is refused, so
 * it can't silently lead to another file. libraryFile() and packZipFile() both start from
 * packFolder() and so agree on the folder whatever the id's letter case. renderCacheName() stands
 * apart: it yields a bare file name, not a path.
 */
#include "samples/PackFolders.h"

#include "platform/Folders.h"

namespace brisel::orvolite::samples
{

namespace
{
    // getChildFile would read a name beginning with "~" as the home folder and resolve "..";
    // names reaching here are single, checked segments, so they are appended as they are.
    juce::File childNamed (const juce::File& parent, const juce::String& name)
    {
        return juce::File (parent.getFullPathName() + juce::File::getSeparatorString() + name);
    }

    juce::File musicBase()
    {
        const auto music = platform::musicFolder();

        // Without a music folder from the platform, "Music" in the home folder takes its place.
        if (music.getFullPathName().isNotEmpty())
            return music;

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music");
    }
} // namespace

juce::String safeName (const juce::String& name)
{
    auto result = name;

    for (auto c : juce::String ("/\\?%*|\"<>:"))
        result = result.replaceCharacter (c, '-');

    result = result.trim();

    // Tested after trimming, so " .. " is caught as well.
    if (result.isEmpty() || result == "." || result == "..")
        return "brisel-pack";

    return result;
}

juce::File packFolder (const juce::String& packId)
{
    // Lower-cased: a case-sensitive file system would otherwise give two spellings two folders.
    return childNamed (childNamed (childNamed (musicBase(), "Brisel"), "Sample Packs"), safeName (packId.toLowerCase()));
}

juce::File libraryFile (const juce::String& packId, const juce::String& path)
{
    const auto folder = packFolder (packId);
    auto result = folder;

    juce::StringArray segments;
    segments.addTokens (path, "/", {});

    for (const auto& segment : segments)
    {
        // Leading, trailing and doubled slashes give empty segments; skipping them makes
        // "/a//b.wav" the same file as "a/b.wav".
        if (segment.isEmpty())
            continue;

        if (segment == "." || segment == ".." || segment.startsWithChar ('~') || segment.containsAnyOf ("\\:"))
            return {};

        result = childNamed (result, segment);
    }

    // A path without usable segments, such as "" or "/", leaves the pack folder itself, which is
    // not its own child and so gives the empty file.
    if (! result.isAChildOf (folder))
        return {};

    return result;
}

juce::File packZipFile (const juce::String& packId)
{
    const auto folder = packFolder (packId);

    if (! folder.isDirectory())
        return {};

    juce::Array<juce::File> zips;

    // The ending is tested here and not in the pattern, so "A.ZIP" counts whatever the file
    // system's case rules are.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileName().endsWithIgnoreCase (".zip"))
            zips.add (file);

    if (zips.isEmpty())
        return {};

    // The order of a folder listing is not guaranteed; sorting makes the choice repeatable.
    std::sort (zips.begin(), zips.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });

    return zips.getFirst();
}

juce::String nameHash (const juce::String& text)
{
    static constexpr juce::uint64 offsetBasis = 14695981039346656037ull;
    static constexpr juce::uint64 prime = 1099511628211ull;
    auto hash = offsetBasis;

    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Going through unsigned char keeps bytes above 127 from being sign-extended, which would
        // change the upper bits of the hash. The multiplication is meant to wrap around at 64
        // bits.
        hash ^= (juce::uint64) (unsigned char) *p;
        hash *= prime;
    }

    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

juce::String renderCacheName (const juce::String& packId, const juce::String& address)
{
    static constexpr int longestExtension = 5;   // "aiff", "flac", "wave"; anything longer is not kept
    // The query is cut off first, so a slash or dot inside it can't pass for part of the file
    // name: "x/loop.WAV?t=a/b.c" gives "loop.WAV".
    const auto fileName = address.upToFirstOccurrenceOf ("?", false, false).fromLastOccurrenceOf ("/", false, false);
    auto name = safeName (packId.toLowerCase()) + "-r" + nameHash (address);

    if (fileName.containsChar ('.'))
    {
        const auto extension = fileName.fromLastOccurrenceOf (".", false, false).toLowerCase();

        // An extension that fails the test is left out and the name ends with the hash; "WAV" is
        // kept as ".wav", "waveform" is not.
        if (extension.isNotEmpty() && extension.length() <= longestExtension && extension.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
            name << "." << extension;
    }

    return name;
}

} // namespace brisel::orvolite::samples
