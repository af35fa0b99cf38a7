/*
 * Builds catalogue cards in memory for the stage screen tests. The two makers fill a
 * CatalogProduct first and construct the card from it, then set the ownership flags on the card
 * itself. withCategory takes a finished card by value and returns the changed copy, so the calls
 * can be nested.
 */
#pragma once

#include "catalog/CatalogCard.h"

namespace brisel::orvolite::stagetests
{

inline CatalogCard pluginCard (const juce::String& id, bool owned = true)
{
    CatalogProduct product;
    product.id = id;
    product.name = "Brisel " + id;
    product.description = "A plug-in called " + id + ". It does things.";
    product.windowsInstallerURL = "https://cdn.example.com/" + id + ".exe";
    product.purchaseURL = "https://shop.example.com/" + id;
    product.latestVersion = "1.2.0";
    product.compatibleWith = { "vst3" };
    CatalogCard card (product);
    card.owned = owned;
    return card;
}

// A pack starts out neither free nor owned, whereas pluginCard defaults to owned.
inline CatalogCard packCard (const juce::String& id, bool free = false, bool owned = false)
{
    CatalogProduct product;
    product.id = id;
    product.name = "Brisel " + id;
    product.type = "pack";
    product.downloadURL = "https://cdn.example.com/" + id + ".zip";
    product.latestVersion = "1.0";
    CatalogCard card (product);
    card.free = free;
    card.owned = owned;
    return card;
}

inline CatalogCard withCategory (CatalogCard card, const juce::String& id, const juce::String& label, int position)
{
    card.pluginCategory = { id, label, position };
    return card;
}

} // namespace brisel::orvolite::stagetests
