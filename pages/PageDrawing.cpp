/*
 * Stateless helpers that turn product and system data into the texts, colours, folders and fitted
 * drawing the pages use.
 */
#include "pages/PageDrawing.h"

#include "platform/Folders.h"
#include "store/FaceText.h"
#include "store/ProductState.h"

#include <sys/utsname.h>

namespace brisel::orvolite::ui
{

void drawFitted (juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
                 juce::Rectangle<int> area, juce::Justification justification)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0 || text.isEmpty())
        return;

    g.setFont (font);
    g.setColour (colour);
    g.drawText (face::fitText (font, text, (float) area.getWidth()), area, justification, false);
}

juce::String productSizeText (juce::int64 bytes)
{
    if (bytes <= 0)
        return {};

    // Units are decimal: 1,250,000,000 bytes are 1250 megabytes, which reaches 1000 and becomes
    // "1.25 GB".
    const auto megabytes = (double) bytes / 1000000.0;

    if (megabytes >= 1000.0)
        return juce::String (megabytes / 1000.0, 2) + " GB";

    return juce::String (megabytes, 1) + " MB";
}

juce::Colour rowAccent (const CatalogCard& card, bool& found)
{
    found = false;

    if (! card.isPlugin())
        return {};

    return face::productAccent (card, found);
}

juce::File contentFolderOf (const juce::String& productId)
{
    const auto name = productId.trim().toUpperCase();

    // getChildFile() follows ".." upwards and takes a leading "/" or "~" as an absolute path, so
    // such ids are refused before they reach it.
    if (name.isEmpty() || name.containsOnly (".") || name.containsAnyOf ("/\\") || name.startsWithChar ('~'))
        return {};

    return platform::dataFolder().getChildFile (name);
}

juce::String systemNameText()
{
    auto text = juce::SystemStats::getOperatingSystemName();

    utsname names {};

    // The release is added only if the name lacks it, so it does not appear twice; if uname()
    // fails, the name stands alone.
    if (::uname (&names) == 0 && ! text.containsIgnoreCase (names.release))
        text << " " << juce::String (names.release);

    return text.trim().toUpperCase();
}

} // namespace brisel::orvolite::ui
