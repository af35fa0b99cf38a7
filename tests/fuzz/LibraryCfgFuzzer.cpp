// Any bytes as the newest Live's Library.cfg. The User Library it names must be an existing folder
// inside the absolute path the file gives, never a home folder reached through "~".
#include "tests/fuzz/FuzzSupport.h"

#include "install/SorvikFiles.h"

using namespace brisel::orvolite;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzz::harness (false);
    const auto appData = h.root.getChildFile ("AppData");
    const auto cfg = appData.getChildFile ("Ableton/Live 12.0/Preferences/Library.cfg");

    // Folders the file may name, so that accepted paths are reached too.
    static const bool made = [&h]
    {
        h.root.getChildFile ("Music/User Library").createDirectory();
        return true;
    }();
    (void) made;

    cfg.getParentDirectory().createDirectory();
    cfg.replaceWithData (data, size);

    const auto text = fuzz::textOf (data, size);
    sorvik::xmlElementValue (text, "ProjectPath");
    sorvik::xmlElementValue (text, "ProjectName");

    const auto library = sorvik::readLibraryCfg (appData);

    if (library != juce::File())
    {
        ORVO_FUZZ_CHECK (library.isDirectory());
        ORVO_FUZZ_CHECK (library != juce::File ("~") && library != juce::File::getSpecialLocation (juce::File::userHomeDirectory));
        ORVO_FUZZ_CHECK (! library.getFileName().startsWithChar ('~'));
    }

    return 0;
}
