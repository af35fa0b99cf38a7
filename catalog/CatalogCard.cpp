/*
 * Derives its answers from the card's current fields on each call and stores nothing; a missing
 * version on either side counts as no update.
 */
#include "catalog/CatalogCard.h"

#include "service/ApiClient.h"

namespace brisel::orvolite
{

bool CatalogCard::hasUpdate() const
{
    return installed && installedVersion.isNotEmpty() && latestVersion.isNotEmpty()
           && compareVersions (installedVersion, latestVersion) < 0;
}

bool CatalogCard::hasInstallSource() const
{
    if (id.equalsIgnoreCase ("sorvik"))
        return true;

    return isHttpUrl (isPlugin() ? windowsInstallerURL : downloadURL);
}

} // namespace brisel::orvolite
