// Any bytes as the files the program reads back from disk: the preferences, the favourites, the
// device package's manifest and the record of the device file last copied into the User Library.
#include "tests/fuzz/FuzzSupport.h"

#include "base/Prefs.h"
#include "install/SorvikFiles.h"
#include "platform/Json.h"
#include "samples/Favourites.h"

using namespace brisel::orvolite;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzz::harness (false);

    const auto prefs = prefs::prefsFile();
    prefs.getParentDirectory().createDirectory();
    prefs.replaceWithData (data, size);
    prefs::load();
    prefs::isIntroEnabled();

    const auto favouritesFile = h.root.getChildFile ("favourites.json");
    favouritesFile.replaceWithData (data, size);

    {
        samples::Favourites favourites (favouritesFile);
        favourites.load();

        for (const auto& f : favourites.items())
            ORVO_FUZZ_CHECK (f.packId == f.packId.toLowerCase());
    }

    // A package folder whose only doubtful file is the manifest.
    const auto package = h.root.getChildFile ("package");
    package.createDirectory();
    package.getChildFile ("package-info.json").replaceWithText ("{\"name\":\"Brisel Quinor\"}");
    package.getChildFile ("SORVIK.manifest.json").replaceWithData (data, size);
    juce::String error;
    sorvik::verifyMaxPackage (package, "1.0.0", error);

    const auto recordFile = h.root.getChildFile ("staging.json");
    recordFile.replaceWithData (data, size);
    const auto record = sorvik::readStagingRecord (recordFile);
    ORVO_FUZZ_CHECK (! record.valid || record.sha256.length() == 64);

    for (const auto& bad : h.root.findChildFiles (juce::File::findFiles, false, "favourites.json.bad*"))
        bad.deleteFile();

    return 0;
}
