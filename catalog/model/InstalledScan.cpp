/*
 * Answers scans without looking at the disk: detectInstalled returns just the product id, and
 * scanTalmoApp resets the card to not installed with one probe counted.
 */
#include "catalog/model/InstalledScan.h"

#include "app/base/LogRedaction.h"

namespace brisel::orvolite
{

InstalledScan detectInstalled (const juce::String& productId, const juce::String& name)
{
    juce::ignoreUnused (name);

    InstalledScan scan;
    scan.productId = productId;
    return scan;
}

void scanTalmoApp (CatalogCard& card)
{
    card.installed = false;
    card.installedVersion = {};
    card.probeCount = 1;
    logRedacted ("[Scan] talmo installed=0 version=- exe=-");
}

} // namespace brisel::orvolite
