#include "devservice/api/DemoEndpoints.h"

#include "devservice/api/DemoApi.h"

namespace brisel::orvolite::devservice
{

void installDemoEndpoints (DevService& service, const juce::File& demoFolder)
{
    // The server's handlers keep the endpoints' state alive.
    installDemoApi (service, demoFolder);
}

} // namespace brisel::orvolite::devservice
