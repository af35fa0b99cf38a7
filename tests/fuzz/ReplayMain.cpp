// Runs a fuzz target once over every file of the folders (or files) given, in name order, so that
// the committed corpora stay regression tests in the ordinary build.
#include "tests/fuzz/FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::Array<juce::File> inputs;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File given (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

        if (given.isDirectory())
        {
            auto files = given.findChildFiles (juce::File::findFiles, false);
            files.sort();
            inputs.addArray (files);
        }
        else if (given.existsAsFile())
        {
            inputs.add (given);
        }
        else
        {
            fprintf (stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
    }

    if (inputs.isEmpty())
    {
        fprintf (stderr, "the corpus is empty\n");
        return 2;
    }

    for (const auto& file : inputs)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
        {
            fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }

        fprintf (stderr, "%s\n", file.getFileName().toRawUTF8());
        LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    }

    orvoFuzzTearDown();
    printf ("%d input(s) replayed\n", inputs.size());
    return 0;
}
