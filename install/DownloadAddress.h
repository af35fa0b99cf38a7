#pragma once

#include "service/ApiClient.h"

namespace brisel::orvolite
{

/** Asks the service for the signed address of a pack file (intent 0: download, 1: preview).
    Blocks; any thread. On success `address` receives it and the result is ok. */
ApiResult requestDownloadAddress (const juce::String& path, int intent, const juce::String& bearerToken,
                                  juce::String& address);

} // namespace brisel::orvolite
