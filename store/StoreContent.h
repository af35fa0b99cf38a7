#pragma once

#include "catalog/CatalogCard.h"
#include "store/FaceDrawing.h"
#include "store/RailRow.h"
#include "store/StagePlate.h"

#include <vector>

namespace brisel::orvolite
{
class OrvoModel;
}

namespace brisel::orvolite::face
{

class OrvoStageScreen;

/** The rail row of a card on the screen's page (store or library wording). Message thread. */
RailRow::Item railRowFor (const OrvoStageScreen& screen, const CatalogCard& card);

/** The second line of a STORE rail row: the first store chip, else the tagline without its closing
    dots and spaces; upper case. */
juce::String storeSubtitle (const CatalogCard& card);

/** "FREE", "OWNED" or "PAID". */
juce::String priceWord (const CatalogCard& card);

/** "FREE", "ALL-ACCESS" for the Talmo app, else "PAY ONCE". */
juce::String licenceWord (const CatalogCard& card);

/** Appends the built-in facts of a known pack; false for any other id. */
bool packFacts (const CatalogCard& card, std::vector<Fact>& facts);

/** The card's own tagline, trimmed, else the built-in one or the description's first sentence. */
juce::String taglineFor (const CatalogCard& card);

/** The cards included in the all-access plan: plug-ins first, then the others, in manifest order. */
std::vector<const CatalogCard*> planProducts (const OrvoModel& model);

/** Appends "PRODUCT PAGE" when the card has a web purchase address. */
void addProductPageAction (OrvoStageScreen& screen, const juce::String& productId, std::vector<StagePlate::Action>& actions);

} // namespace brisel::orvolite::face
