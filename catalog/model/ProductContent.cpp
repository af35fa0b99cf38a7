/*
 * Leaves the card unchanged; both arguments are accepted and ignored.
 */
#include "catalog/model/ProductContent.h"

namespace brisel::orvolite
{

void loadContentItems (CatalogCard& card, const OrvoCatalog::Session& session)
{
    juce::ignoreUnused (card, session);
}

} // namespace brisel::orvolite
