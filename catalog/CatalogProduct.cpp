/*
 * Classifies an entry by exact comparison, relying on the type being lower-cased already.
 */
#include "catalog/CatalogProduct.h"

namespace brisel::orvolite
{

bool CatalogProduct::isPlugin() const
{
    return type.isEmpty() || type == "plugin";
}

bool CatalogProduct::isActionable() const
{
    return id.trim().isNotEmpty();
}

} // namespace brisel::orvolite
