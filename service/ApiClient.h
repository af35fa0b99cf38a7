#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite
{

/** The outcome of one service call. status is 0 when no answer arrived. */
struct ApiResult
{
    bool ok = false;
    int status = 0;
    juce::String reason;
    juce::var json;
};

/** Sends one JSON request to the service and reads the whole answer. Blocks; any thread.
    A void body makes a GET; an empty token sends no authorisation header. */
ApiResult callApi (const juce::String& url, const juce::String& method, const juce::var& body,
                   const juce::String& bearerToken);

/** The member "data" of an object that has one, else the answer itself. */
juce::var unwrapData (const juce::var& answer);

/** True for a trimmed, non-empty text that begins with "http" in any case. */
bool isHttpUrl (const juce::String& text);

/** -1 when a is older than b, 1 when newer, 0 when equal. */
int compareVersions (const juce::String& a, const juce::String& b);

} // namespace brisel::orvolite
