/*
 * Zero and negative counts give a dash; the framework words the rest.
 */
#include "base/SizeText.h"

namespace brisel::orvolite::face
{

juce::String sizeText (juce::int64 bytes)
{
    if (bytes <= 0)
        return "-";

    return juce::File::descriptionOfSizeInBytes (bytes).toUpperCase();
}

} // namespace brisel::orvolite::face
