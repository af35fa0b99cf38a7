// Any bytes as the downloaded device package. Whatever the archive holds, nothing is written
// outside the packages folder, and a refused package leaves no unpacked files behind.
#include "tests/fuzz/FuzzSupport.h"

#include "install/SorvikFiles.h"

using namespace brisel::orvolite;

namespace
{
    int filesUnder (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no).size();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzz::harness (false);
    const auto work = h.root.getChildFile ("device");
    const auto archive = work.getChildFile ("package.zip");
    const auto packages = work.getChildFile ("Packages");
    const auto legacy = work.getChildFile ("Legacy");

    work.deleteRecursively();
    work.createDirectory();
    archive.replaceWithData (data, size);

    const auto result = sorvik::installMaxPackage (archive, "1.0.0", "00", packages, legacy,
                                                   [] { return false; },
                                                   [] (const juce::File&, juce::String& detail) { detail = "fuzz"; return false; });

    fuzz::note (result.error + " " + result.signatureDetail);

    // The engine's signature is always refused here, so no package may stay installed.
    ORVO_FUZZ_CHECK (! result.ok);

    // Only the archive itself remains: everything unpacked was inside Packages and was removed,
    // and nothing reached the rest of the tree.
    const int archives = archive.existsAsFile() ? 1 : 0; // writing no bytes leaves no file
    ORVO_FUZZ_CHECK (filesUnder (work) == archives);
    ORVO_FUZZ_CHECK (filesUnder (h.root) == archives);
    return 0;
}
