#pragma once

#include "catalog/CatalogCard.h"

namespace brisel::orvolite
{

/** The user's Downloads folder (absolute), else the home folder's "Downloads". Not created here. */
juce::File downloadsFolder();

/** Creates the Downloads folder when missing and opens it in the file manager. */
void openDownloadsFolder();

/** The card's installer address: the Windows installer for a plug-in, else the download address. */
juce::String installerAddressOf (const CatalogCard& card);

/** The file in the Downloads folder named after the installer address, or id + ".exe" / ".zip".
    The name never leaves the Downloads folder. */
juce::File installerFileOf (const CatalogCard& card);

/** The installer address is an HTTP address and the installer file exists. */
bool isInstallerOnDisk (const CatalogCard& card);

/** The installer address is an HTTP address and its ".part" exists with a size above 0. */
bool hasPartialInstaller (const CatalogCard& card);

} // namespace brisel::orvolite
