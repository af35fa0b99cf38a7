#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** One entry of the products manifest, as OrvoCatalog::parseProduct reads it. */
struct CatalogProduct
{
    /** The plug-in's store category; all empty / 0 unless the manifest gave a complete one. */
    struct PluginCategory
    {
        juce::String id;
        juce::String label;
        int position = 0;
    };

    juce::String id;                  // lower-cased
    juce::String name;
    juce::String description;
    juce::String type;                // lower-cased; empty or "plugin" marks a plug-in
    juce::String latestVersion;
    juce::String windowsInstallerURL;
    juce::int64 sizeBytes = 0;        // Windows download size; 0 when unknown
    juce::String downloadEndpoint;
    juce::String downloadURL;
    juce::String purchaseURL;
    juce::String imageURL;
    juce::String thumbnailURL;
    bool allAccessIncluded = true;
    bool owned = false;               // the manifest says the user owns it
    juce::String accent;
    juce::String tagline;
    juce::StringArray storeChips;
    PluginCategory pluginCategory;
    int freeProduct = 0;              // 0 absent or null, 1 false, 2 true
    juce::StringArray compatibleWith; // normalised plug-in formats, "au" removed
    juce::String sceneURL;
    juce::String demoVideoURL;
    juce::String demoVideoPosterURL;
    juce::String releasedAt;
    juce::StringArray releaseNotes;   // flattened

    /** The type is empty or "plugin". */
    bool isPlugin() const;

    /** False for an entry without an id: it keeps its place in the lists, but no action (install,
        open, uninstall, content) can name it. */
    bool isActionable() const;
};

} // namespace brisel::orvolite
