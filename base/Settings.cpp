/*
 * Looks up named settings afresh on each call and turns them into the service addresses.
 * resolveSetting asks readConfigFileValue first, then the environment, then takes the caller's
 * fallback, and names the step that answered. Empty text stands for "not set" at each step, so a
 * missing file, a null and a blank string all pass on to the next source.
 */
#include "base/Settings.h"

#include "base/Constants.h"
#include "platform/Folders.h"
#include "platform/Json.h"

namespace brisel::orvolite::config
{

namespace
{
    juce::String propertyAsText (const juce::var& value)
    {
        if (value.isString())
            return value.toString();

        // The framework writes a boolean as "1"/"0"; a setting reads like the JSON it came from.
        if (value.isBool())
            return static_cast<bool> (value) ? "true" : "false";

        if (value.isInt() || value.isInt64() || value.isDouble())
            return value.toString();

        // null, objects and arrays hold no text of their own
        return {};
    }
} // namespace

juce::File configFile()
{
    return platform::dataFolder().getChildFile (configFileName);
}

juce::String readConfigFileValue (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    const auto file = configFile();
    if (! file.existsAsFile())
        return {};

    const auto parsed = parseJsonAnswer (file.loadFileAsString());
    // The object belongs to the var in `parsed`, which must stay in scope while the pointer is
    // used.
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return {};

    const juce::Identifier key (name);
    if (! object->hasProperty (key))
        return {};

    // Trimming here makes a value of blanks only count as unset in resolveSetting.
    return propertyAsText (object->getProperty (key)).trim();
}

ResolvedSetting resolveSetting (const juce::String& name, const juce::String& fallback)
{
    auto fromFile = readConfigFileValue (name);
    if (fromFile.isNotEmpty())
        return { fromFile, "config-file" };

    if (name.isNotEmpty())
    {
        auto fromEnv = juce::SystemStats::getEnvironmentVariable (name, {}).trim();
        if (fromEnv.isNotEmpty())
            return { fromEnv, "env" };
    }

    return { fallback, "fallback" };
}

juce::String builtInServiceRoot()
{
    return "https://api.brisel.example";
}

juce::String defaultBlogFeedUrl()
{
    return makerWebSiteRoot + "/api/orvo-feed.json";
}

juce::String apiBaseUrl()
{
    auto value = resolveSetting ("API_BASE_URL", builtInServiceRoot()).value;

    while (value.endsWithChar ('/'))
        value = value.dropLastCharacters (1);

    return value;
}

juce::String googleStartUrl()
{
    return resolveSetting ("GOOGLE_START_URL", builtInServiceRoot() + "/api/googleStart").value;
}

} // namespace brisel::orvolite::config
