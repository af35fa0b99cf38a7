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
        if (segment.isEmpty())
            continue;

        if (segment == "." || segment == ".." || segment.startsWithChar ('~') || segment.containsAnyOf ("\\:"))
            return {};

        result = childNamed (result, segment);
    }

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

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileName().endsWithIgnoreCase (".zip"))
            zips.add (file);

    if (zips.isEmpty())
        return {};

    std::sort (zips.begin(), zips.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });

    return zips.getFirst();
}

juce::String renderCacheName (const juce::String& address)
{
    const auto withoutQuery = address.upToFirstOccurrenceOf ("?", false, false);
    auto name = withoutQuery.fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty())
        name = address.fromLastOccurrenceOf ("/", false, false);

    return safeName (name);
}

} // namespace brisel::orvolite::samples
