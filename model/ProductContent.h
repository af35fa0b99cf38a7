#pragma once

#include "model/CatalogRound.h"

namespace brisel::orvolite
{

/** Fills a card's content fields while the round builds it (worker thread). No product carries
    downloadable content yet, so cards are left without content. */
void loadContentItems (CatalogCard& card, const OrvoCatalog::Session& session);

/** Recounts one card's content totals from its items and the files on disk. */
void recountCardContent (CatalogCard& card);

/** The card's items, in order, whose file is not complete on disk. */
std::vector<ContentDownloader::Job> missingContentItems (const CatalogCard& card);

} // namespace brisel::orvolite
