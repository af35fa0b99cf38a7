#pragma once

#include "catalog/CatalogCard.h"

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite::ui
{

/** Draws the text cut to the rectangle's width (face::fitText), so nothing spills out of its box. */
void drawFitted (juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
                 juce::Rectangle<int> area, juce::Justification justification);

/** A product's download size for the tables: "12.3 MB", "1.25 GB"; empty when 0 or unknown. */
juce::String productSizeText (juce::int64 bytes);

/** The accent bar colour of a table row: a plug-in's own "#rrggbb", else the product table's one;
    found is false for other products and for plug-ins with neither. */
juce::Colour rowAccent (const CatalogCard& card, bool& found);

/** The folder a product's extra content lives in: its id (trimmed, upper-cased) in the per-user data
    folder. An invalid File when the id is not a plain name, so an id never leads outside it. */
juce::File contentFolderOf (const juce::String& productId);

/** The system's name as the platform reports it, with its release, upper-cased ("LINUX 6.1.0-18"). */
juce::String systemNameText();

} // namespace brisel::orvolite::ui
