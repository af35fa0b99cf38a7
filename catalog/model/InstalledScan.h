#pragma once

#include "catalog/CatalogCard.h"

namespace brisel::orvolite
{

/** One product's installed scan. */
struct InstalledScan
{
    struct Install
    {
        juce::File bundle;
        juce::String version;
    };

    juce::String productId;
    juce::Array<Install> installs;
    int probedLocations = 0;
};

/** The scan of one product on this computer. Blocking; any thread.
    For now no install location is known on this platform, so nothing is found. */
InstalledScan detectInstalled (const juce::String& productId, const juce::String& name);

/** Fills the Talmo card's installed fields (installed, installedVersion, probeCount). */
void scanTalmoApp (CatalogCard& card);

} // namespace brisel::orvolite
