#include "OrvoServices.h"

#include "model/Clipboard.h"
#include "model/OrvoModel.h"
#include "platform/system/SignatureCheck.h"
#include "platform/system/UninstallRegistry.h"
#include "samples/SampleServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite
{

OrvoServices::OrvoServices()
{
    previousChecker = platform::installSignatureChecker (std::make_unique<platform::OsslSigncodeChecker> (platform::defaultTrustBundle));
    previousRegistry = platform::installUninstallRegistry (std::make_unique<platform::FileUninstallRegistry> (platform::defaultUninstallRegistryRoot()));
    previousClipboard = installClipboard (std::make_unique<FunctionClipboard> ([] (const juce::String& text)
    {
        // The framework's copy reports nothing: read it back, so a desktop that refused the
        // selection is told apart from a copy that worked.
        juce::SystemClipboard::copyTextToClipboard (text);
        return juce::SystemClipboard::getTextFromClipboard() == text;
    }));

    model = std::make_unique<OrvoModel>();
    sampleServices = std::make_unique<samples::SampleServices> (*model);
}

OrvoServices::~OrvoServices()
{
    // The sample services' pools and audio device go before the model they read; the model's
    // downloader thread is joined here, before the services it reaches are swapped back.
    sampleServices.reset();
    model.reset();

    installClipboard (std::move (previousClipboard));
    platform::installUninstallRegistry (std::move (previousRegistry));
    platform::installSignatureChecker (std::move (previousChecker));
}

} // namespace brisel::orvolite
