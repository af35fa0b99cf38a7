#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::platform
{

/** Decodes PNG and JPEG bytes, or gives a null image (also for GIF bytes, which the framework's
    reader cannot be trusted with). The announced size is checked against
    the limits before any pixel is allocated, and damaged or cut-off data gives a null image instead
    of reaching the system libraries' fatal-error paths (the framework's PNG and JPEG glue returns
    from their error hooks, which those libraries do not survive). Pure; any thread. */
juce::Image decodePicture (const void* data, size_t numBytes,
                           int maxSide = 16384,                        // far above any picture we show
                           juce::int64 maxPixels = juce::int64 (1) << 26);

} // namespace brisel::orvolite::platform
