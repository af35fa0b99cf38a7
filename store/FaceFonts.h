#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::face
{

/** The embedded display face at that height, no tracking. Falls back to the Bold mono face, then to
    the Regular mono face, when it cannot be opened. The face is opened once per process. */
juce::Font displayFont (float height);

/** The Bold mono face with tracking in px; the Regular mono face when Bold cannot be made. */
juce::Font boldFont (float height, float trackingPx);

/** The Medium mono face with tracking in px; the Regular mono face when Medium cannot be made. */
juce::Font mediumFont (float height, float trackingPx);

/** Opens a display face from TrueType bytes and logs the outcome ("[Face] display face ..."); null
    when the bytes do not open. displayFont uses it once with the embedded face. */
juce::Typeface::Ptr openDisplayFace (const void* data, size_t size);

} // namespace brisel::orvolite::face
