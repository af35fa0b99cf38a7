#pragma once

#include "catalog/CatalogCard.h"

#include <juce_graphics/juce_graphics.h>

namespace brisel::orvolite
{
class OrvoModel;
}

namespace brisel::orvolite::face
{

/** What a product is doing on this machine right now, as every screen shows it. Made fresh from the
    model each time it is needed; never kept across model changes. */
struct ProductState
{
    enum Kind : juce::int32
    {
        busy = 0,
        queued = 1,
        paused = 2,
        readyToInstall = 3,
        installed = 4,
        updateAvailable = 5,
        failed = 6,
        notInstalled = 7
    };

    juce::int32 kind = notInstalled;
    float progress = -1.0f;         // 0..1 while busy; -1 when there is no total
    bool updating = false;          // the work updates an installed product
    bool waitingForLive = false;    // the device waits for Ableton Live or Max to close
    juce::String detail;            // the failure text, or the device's waiting sentence

    /** The upper-case status word; contentOnly is true for products that are not plug-ins. */
    juce::String statusWord (bool contentOnly) const;

    /** The label of the busy action row: the busy word, an ellipsis and the percentage when known. */
    juce::String busyWord() const;

    /** The colour of the status word; busy takes the product's accent. */
    juce::Colour statusColour (juce::Colour accent) const;
};

/** The grey of neutral status words, and the accent to pass when a product has none. */
static constexpr juce::uint32 neutralGrey = 0xff9da1a9;

/** The state of the card's product from the model's device, download, queue, uninstall, installer
    file and error state. Message thread. */
ProductState productStateFor (const OrvoModel& model, const CatalogCard& card);

/** The card's own "#rrggbb" accent when it is well formed, else the table's (found tells which). */
juce::Colour productAccent (const CatalogCard& card, bool& found);

/** The built-in accent of a product id (any case, trimmed); transparent black and found = false for
    an id that is not in the table. */
juce::Colour accentForProduct (const juce::String& productId, bool& found);

/** The upper-case name shown for a product: without a leading "Brisel ", or the fixed Ilvo name. */
juce::String displayName (const juce::String& productId, const juce::String& name);

/** The one-line tagline: the built-in one, else the description up to its first sentence end. */
juce::String tagline (const juce::String& productId, const juce::String& description);

} // namespace brisel::orvolite::face
