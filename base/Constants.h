#pragma once

#include "base/Version.h"

#include <juce_core/juce_core.h>

/*  Process-wide immutable texts. They are inline namespace-scope constants: each is constructed
    during static initialisation, before main(), in the order written here, so any code that runs
    after start-up may use them from any thread. Do not read them from another file's static
    initialiser.
*/
namespace brisel::orvolite
{

/** The one version of the program ("getApplicationVersion", the boot line, update checks). */
inline const juce::String appVersion { ORVO_VERSION_TEXT };

// Files of the per-user data folder.
inline const juce::String configFileName { "orvo-config.json" };
inline const juce::String prefsFileName  { "orvo-prefs.json" };
inline const juce::String logFileName    { "orvo-lite.log" };

// The log as the application creates it.
inline const juce::String logWelcomeText { "BRISEL ORVO lite (W-ORVO-PAR2 QX)" };
inline constexpr juce::int64 logMaxInitialBytes = 524288; // 512 KiB kept of an old log

// Built-in addresses of the maker (reserved example hosts, HTTPS).
inline const juce::String makerWebSiteRoot     { "https://www.brisel.example" };
inline const juce::String makerSupportSiteRoot { "https://support.brisel.example" };

// The Talmo product.
inline const juce::String talmoProductId          { "talmo" };
inline const juce::String talmoDisplayName        { "Brisel TALMO" };
inline const juce::String talmoExecutableName     { "Brisel TALMO.exe" };
inline const juce::String talmoProductPageUrl     { makerWebSiteRoot + "/talmo" };
inline const juce::String talmoQuickStartGuideUrl { makerSupportSiteRoot + "/product-guides/talmo-quickstart" };
inline const juce::String talmoExpertModeGuideUrl { makerSupportSiteRoot + "/talmo-guides/talmo-expert-mode" };
inline const juce::String talmoSupportAddress     { "talmo-support@brisel.example" };

/** The catalogue id of the all-access plan tile. */
inline const juce::String allAccessPlanId { "plan:all-access" };

// Separators and the placeholder of the pages.
inline const juce::String arrowSeparator { juce::CharPointer_UTF8 (" \xe2\x86\x92 ") }; // space, U+2192, space
inline const juce::String dotSeparator   { juce::CharPointer_UTF8 (" \xc2\xb7 ") };     // space, U+00B7, space
inline const juce::String noValueText    { "-" };

} // namespace brisel::orvolite
