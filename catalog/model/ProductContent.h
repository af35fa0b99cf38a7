#pragma once

#include "catalog/model/CatalogRound.h"

namespace brisel::orvolite
{

/** Fills a card's content fields while the round builds it (worker thread). No product carries
    downloadable content yet, so cards are left without content. */
void loadContentItems (CatalogCard& card, const OrvoCatalog::Session& session);

} // namespace brisel::orvolite
