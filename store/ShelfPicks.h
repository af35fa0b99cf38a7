#pragma once

#include "catalog/CatalogCard.h"

#include <vector>

namespace brisel::orvolite
{
class OrvoModel;

/** The launch's rotation of the shelf band's offer and blog picks; the main view sets it once at
    start-up. Message thread. */
extern int shelfRotation;
}

namespace brisel::orvolite::face
{

/** Library order: a card with a release date before one without; newer dates (as ISO text) first.
    Meant for a stable sort, so cards that compare equal keep their manifest order. */
bool libraryOrder (const CatalogCard& a, const CatalogCard& b);

/** Store order: categorised cards first, by category position, then category id, then by display
    name (natural order, case ignored). Meant for a stable sort. */
bool storeOrder (const CatalogCard& a, const CatalogCard& b);

/** The cards with a release date, newest first, followed by the undated ones in their order. */
std::vector<CatalogCard> offerCandidates (std::vector<CatalogCard> cards);

/** What the shelf band shows: an offer with the plan tile, or up to two blog posts. */
struct ShelfBand
{
    int kind = 0;               // 1 offer, 2 blog
    juce::String offerProductId;
    bool planTile = false;
    int blogCount = 0;          // 0..2
};

/** The offer is the rotated pick among the products neither free nor owned; with none, blog posts. */
ShelfBand pickShelfBand (const OrvoModel& model, int numberOfPosts);

/** Up to `wanted` post indices starting at the rotation, wrapping round; none unless both counts
    are above 0. */
std::vector<int> pickBlogPosts (int count, int wanted);

} // namespace brisel::orvolite::face
