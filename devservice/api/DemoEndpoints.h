#pragma once

#include "devservice/DevService.h"

#include <memory>

namespace brisel::orvolite::devservice
{

/** Registers the service's API endpoints on the server, with the demo data found in demoFolder
    (the folder the `orvo-devservice` executable serves). */
void installDemoEndpoints (DevService& service, const juce::File& demoFolder);

class DemoApi;

/** The same, with the demo pack archives built into (and reused from) packCache; hands back the
    endpoints' state for scripting. */
std::shared_ptr<DemoApi> installDemoEndpoints (DevService& service, const juce::File& demoFolder, const juce::File& packCache);

} // namespace brisel::orvolite::devservice
