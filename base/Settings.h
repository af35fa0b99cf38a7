#pragma once

#include <juce_core/juce_core.h>

/*  Named settings: "orvo-config.json" in the data folder, then the environment, then a built-in
    default. Nothing is cached; every function here is re-entrant and may be called on any thread.
*/
namespace brisel::orvolite::config
{

/** The "orvo-config.json" file in the data folder (it may not exist). */
juce::File configFile();

/** The property `name` of the config file's JSON object as trimmed text (a string unchanged, a number
    as its text, a boolean as "true" or "false"). Empty when the file is missing, unreadable, not a
    JSON object, lacks the property or holds something else (null, an object, an array).
    The file is read afresh on every call. */
juce::String readConfigFileValue (const juce::String& name);

/** A resolved setting and the step that gave it: "config-file", "env" or "fallback". */
struct ResolvedSetting
{
    juce::String value, source;
};

/** The first non-empty of: the config file's value, the trimmed environment variable `name`,
    the fallback (unchanged). */
ResolvedSetting resolveSetting (const juce::String& name, const juce::String& fallback);

/** The built-in root of the account and catalogue service (scheme and host only). */
juce::String builtInServiceRoot();

/** The built-in blog feed address, the fallback of "BLOG_FEED_URL". */
juce::String defaultBlogFeedUrl();

/** "API_BASE_URL" with the built-in root as fallback, every trailing "/" removed. */
juce::String apiBaseUrl();

/** "GOOGLE_START_URL" with the built-in root (never the resolved API base) + "/api/googleStart". */
juce::String googleStartUrl();

} // namespace brisel::orvolite::config
