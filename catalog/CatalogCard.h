#pragma once

#include "catalog/CatalogProduct.h"
#include "install/ContentDownloader.h"

#include <vector>

namespace brisel::orvolite
{

/** A manifest product with the user's ownership, the installed state and the product's content,
    as the screens read it. Cards are values; the model replaces them whole every round.
    N.B. `owned` here is the card's own ownership (manifest or account service) and hides the
    manifest's flag, which stays readable as CatalogProduct::owned. */
struct CatalogCard : CatalogProduct
{
    CatalogCard() = default;
    explicit CatalogCard (const CatalogProduct& product) : CatalogProduct (product) {}
    explicit CatalogCard (CatalogProduct&& product) : CatalogProduct (std::move (product)) {}

    bool free = false;
    bool owned = false;
    bool accountKnown = true;
    juce::String ownershipWord { "NOT OWNED" };
    bool installed = false;
    juce::String installedVersion;
    int probeCount = 0;
    bool contentApplies = false;
    bool contentLoaded = false;
    juce::String contentMessage;
    std::vector<ContentDownloader::Job> contentItems;
    juce::int64 contentBytesTotal = 0;
    juce::int64 contentBytesMissing = 0;
    int contentItemsComplete = 0;
    bool contentSizesExact = true;

    /** Installed, both versions known, and the installed one compares older. */
    bool hasUpdate() const;

    /** A web address to install from (installer for a plug-in, download for anything else),
        or the Max for Live device "sorvik", whose package comes through its own request. */
    bool hasInstallSource() const;
};

} // namespace brisel::orvolite
