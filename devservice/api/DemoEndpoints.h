#pragma once

#include "devservice/DevService.h"

namespace brisel::orvolite::devservice
{

/** Registers the service's API endpoints on the server, with the demo data found in demoFolder
    (the folder the `orvo-devservice` executable serves). */
void installDemoEndpoints (DevService& service, const juce::File& demoFolder);

} // namespace brisel::orvolite::devservice
