#include "devservice/api/DemoEndpoints.h"

namespace brisel::orvolite::devservice
{

void installDemoEndpoints (DevService&, const juce::File&)
{
}

} // namespace brisel::orvolite::devservice
