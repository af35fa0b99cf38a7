// Writes the program's icon as PNG files into an XDG icon theme tree:
// <folder>/hicolor/<n>x<n>/apps/brisel-orvo.png for each size of the icon set.
#include "app/AppIcon.h"

#include <juce_graphics/juce_graphics.h>

int main (int argc, char** argv)
{
    // argc counts the program name too, so 2 means exactly one argument. Wrong usage exits with 2,
    // a failed write with 1.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <icon folder>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    // A relative argument is resolved against the working directory, while an absolute path is
    // taken as it is.
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    for (const auto size : brisel::orvolite::appicon::sizes)
    {
        const auto side = juce::String (size) + "x" + juce::String (size);
        const auto target = root.getChildFile ("hicolor").getChildFile (side).getChildFile ("apps").getChildFile ("brisel-orvo.png");

        if (! target.getParentDirectory().createDirectory())
            return 1;

        juce::MemoryOutputStream bytes;
        juce::PNGImageFormat png;

        // The PNG is encoded in memory first, so a failed encode stops here before the target file
        // is touched.
        if (! png.writeImageToStream (brisel::orvolite::appicon::load (size), bytes)
            || ! target.replaceWithData (bytes.getData(), bytes.getDataSize()))
        {
            std::fprintf (stderr, "could not write %s\n", target.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
