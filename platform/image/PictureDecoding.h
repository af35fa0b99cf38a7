#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::platform
{

/** Decodes an encoded picture, or gives an empty image when the bytes do not decode (a damaged or
    cut-short file included). PNG and JPEG are read here with the codecs' own error handling: the
    framework's readers on this platform crash on damaged files (their error callbacks return instead
    of jumping out). Other formats go to the framework. */
juce::Image decodePicture (const void* data, size_t size);

} // namespace brisel::orvolite::platform
