#include "install/DownloadAddress.h"

#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "platform/Json.h"
#include "service/RedactQuery.h"
#include "platform/Json.h"
#include "platform/http/HttpClient.h"

namespace brisel::orvolite
{

namespace
{
    static constexpr int connectTimeoutMs = 25000;

    // scheme://host[:port], lower-cased; empty when the address has none we can trust
    // (user information in the authority is never taken for the service's host).
    juce::String originOf (const juce::String& address)
    {
        const int schemeEnd = address.indexOf ("://");

        if (schemeEnd <= 0)
            return {};

        const auto rest = address.substring (schemeEnd + 3);
        int end = rest.length();

        for (auto c : { '/', '?', '#', '\\' })
            if (const int at = rest.indexOfChar (c); at >= 0)
                end = juce::jmin (end, at);

        const auto authority = rest.substring (0, end);

        if (authority.isEmpty() || authority.containsChar ('@'))
            return {};

        return (address.substring (0, schemeEnd) + "://" + authority).toLowerCase();
    }
} // namespace

ApiResult requestDownloadAddress (const juce::String& path, int intent, const juce::String& bearerToken,
                                  juce::String& address)
{
    namespace http = platform::http;

    ApiResult result;
    const auto trimmed = path.trim();

    if (trimmed.isEmpty())
        return result;

    const auto base = config::apiBaseUrl();
    auto url = trimmed.startsWithChar ('/') ? base + trimmed : trimmed;
    const juce::String intentWord = intent == 1 ? "preview" : "download";
    url << (url.containsChar ('?') ? "&" : "?") << "intent=" << intentWord;

    auto request = http::Request()
                       .withUrl (url)
                       .withConnectTimeoutMs (connectTimeoutMs)
                       .withMaxRedirects (0)
                       .withHeader ("Accept", "application/json");

    // The session token is for the service itself; an endpoint elsewhere never sees it.
    const auto serviceOrigin = originOf (base);

    if (bearerToken.isNotEmpty() && serviceOrigin.isNotEmpty() && originOf (url) == serviceOrigin)
        request = request.withHeader ("Authorization", "Bearer " + bearerToken);

    logRedacted ("[API] GET " + redactQuery (url));

    const auto response = http::send (request);

    // An answer that stalled or broke off before its end is no answer: the model then says the
    // server could not be reached instead of quoting a status whose body never came.
    if (! response.answered() || ! response.complete())
    {
        logRedacted ("[API] downloadPack -> transport failure (no stream)");
        return result;
    }

    result.status = response.status;
    result.json = parseJsonAnswer (response.bodyText());

    if (isJsonObject (result.json))
        result.reason = jsonValueText (jsonMember (result.json, "reason"));

    logRedacted ("[API] downloadPack intent=" + intentWord + " -> " + juce::String (result.status)
                 + (result.reason.isNotEmpty() ? " reason=" + result.reason : juce::String()));

    if (result.status >= 300 && result.status <= 399)
    {
        const auto location = response.headers.get ("Location");

        // A relative Location is meant relative to the address asked; one that resolves to no
        // web address is no address at all.
        if (location.isNotEmpty())
        {
            const auto resolved = http::resolveAddress (url, location);

            if (resolved.isNotEmpty())
            {
                address = resolved;
                result.ok = true;
            }
        }
    }

    return result;
}

} // namespace brisel::orvolite
