/*
 * Keeps one process-wide release record and turns its Windows fields into a published digest,
 * whose source text tells whether that record was complete.
 */
#include "model/TalmoRelease.h"

namespace brisel::orvolite
{

TalmoRelease& talmoRelease()
{
    static TalmoRelease release;
    return release;
}

plugindigest::Published plugindigest::fromTalmoRelease()
{
    const auto& release = talmoRelease();
    Published published;
    published.sha256 = release.windowsSha256;
    published.rowUrl = release.windowsDownloadURL;
    // One empty field of the three is enough for the unread source.
    published.source = release.latestVersion.isNotEmpty() && release.windowsDownloadURL.isNotEmpty()
                               && release.windowsSha256.isNotEmpty()
                           ? "plugin_versions-talmo"
                           : "talmo-row-unread";
    return published;
}

} // namespace brisel::orvolite
