#include "catalog/CatalogProduct.h"

namespace brisel::orvolite
{

bool CatalogProduct::isPlugin() const
{
    return type.isEmpty() || type == "plugin";
}

} // namespace brisel::orvolite
