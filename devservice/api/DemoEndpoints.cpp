#include "devservice/api/DemoEndpoints.h"

#include "devservice/api/DemoApi.h"

namespace brisel::orvolite::devservice
{

void installDemoEndpoints (DevService& service, const juce::File& demoFolder)
{
    // The server's handlers keep the endpoints' state alive.
    installDemoApi (service, demoFolder);
}

std::shared_ptr<DemoApi> installDemoEndpoints (DevService& service, const juce::File& demoFolder, const juce::File& packCache)
{
    return installDemoApi (service, demoFolder, packCache);
}

} // namespace brisel::orvolite::devservice
