#include "devservice/api/DemoEndpoints.h"

#include "devservice/api/DemoApi.h"
#include "devservice/api/DemoContent.h"

#include <iostream>

namespace brisel::orvolite::devservice
{

void installDemoEndpoints (DevService& service, const juce::File& demoFolder)
{
    // The server's handlers keep the endpoints' state alive.
    installDemoApi (service, demoFolder);
}

std::shared_ptr<DemoApi> installDemoEndpoints (DevService& service, const juce::File& demoFolder, const juce::File& packCache)
{
    auto api = installDemoApi (service, demoFolder, packCache);

    // The model file is large, so only the demo run writes it (once, into the cache folder).
    if (const auto model = api->content().hostModel (service, packCache); model.failed())
        std::cerr << "[devservice] " << model.getErrorMessage() << std::endl;

    return api;
}

} // namespace brisel::orvolite::devservice
