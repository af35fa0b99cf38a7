#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace brisel::orvolite::devservice
{

/** One generated demo picture. */
struct DemoPicture
{
    juce::String name;   // "<id>.png", "<id>-thumb.png", "<id>-scene.png", "<id>-poster.png"
    std::string png;
};

/** The cover, thumbnail, scene and poster pictures of a demo product, drawn in its accent colour
    ("#rrggbb"; grey when unreadable). Made once per id and kept. Thread-safe. */
std::vector<DemoPicture> demoPictures (const juce::String& productId, const juce::String& accent);

} // namespace brisel::orvolite::devservice
