/*
 * Sends one JSON request to the service, folds the answer into an ApiResult, and compares dotted
 * version texts. callApi blocks in http::send, then takes the status, the body and the reason from
 * the answer and settles ok last, because ok depends on the transfer, the status and the body
 * together. Its log lines go through logRedacted. Nothing is shared between calls, and the two
 * file-local helpers serve compareVersions.
 */
#include "service/ApiClient.h"

#include "base/LogRedaction.h"
#include "platform/Json.h"
#include "platform/http/HttpClient.h"

namespace brisel::orvolite
{

namespace
{
    static constexpr int connectTimeoutMs = 25000;
    static constexpr int redirectsFollowed = 5;
    static constexpr int loggedBodyCharacters = 300;
    static constexpr int jsonDecimalPlaces = 15;

    // The leading integer of a version part: an optional minus sign and the digits up to the first
    // other character; saturates instead of overflowing on absurdly long digit runs.
    juce::int64 leadingInteger (const juce::String& part)
    {
        auto p = part.getCharPointer();
        bool negative = false;

        if (*p == '-')
        {
            negative = true;
            ++p;
        }

        juce::int64 value = 0;
        // Below this ceiling value * 10 + 9 still fits an int64, so the test has to come before
        // the multiplication.
        static constexpr juce::int64 ceiling = (std::numeric_limits<juce::int64>::max() - 9) / 10;

        // Stops at the first non-digit: "12-beta" gives 12, and "beta" gives 0.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value >= ceiling ? ceiling : value * 10 + (juce::int64) (*p - '0');

        return negative ? -value : value;
    }

    juce::StringArray versionParts (const juce::String& version)
    {
        auto text = version.trim().toLowerCase();

        // Every leading "v" goes, so "V1.2" and "vv1.2" both become "1.2".
        while (text.startsWithChar ('v'))
            text = text.substring (1);

        juce::StringArray parts;

        if (text.isNotEmpty())
            parts.addTokens (text, ".", {});

        return parts;
    }
} // namespace

ApiResult callApi (const juce::String& url, const juce::String& method, const juce::var& body,
                   const juce::String& bearerToken)
{
    namespace http = platform::http;

    ApiResult result;
    const bool hasBody = ! body.isVoid();

    auto request = http::Request()
                       .withUrl (url)
                       .withMethod (hasBody ? method : juce::String ("GET"))
                       .withConnectTimeoutMs (connectTimeoutMs)
                       .withStallTimeoutMs (connectTimeoutMs)
                       .withMaxRedirects (redirectsFollowed)
                       .withHeader ("Accept", "application/json");

    if (hasBody)
        request = request.withHeader ("Content-Type", "application/json")
                         .withBody (juce::JSON::toString (body, true, jsonDecimalPlaces));

    if (bearerToken.isNotEmpty())
        request = request.withHeader ("Authorization", "Bearer " + bearerToken);

    logRedacted ("[API] " + method + " " + url);

    const auto response = http::send (request);

    if (! response.answered())
    {
        logRedacted ("[API] " + method + " " + url + " -> transport failure (no stream)");
        // The untouched result (ok false, status 0) lets a caller tell a lost connection from a
        // refusal by the service.
        return result;
    }

    const auto text = response.bodyText();
    result.status = response.status;
    // Parsed whatever the status is, so that an error answer can still supply its reason.
    result.json = parseJsonAnswer (text);

    if (isJsonObject (result.json))
        result.reason = jsonValueText (jsonMember (result.json, "reason"));

    // An answer that broke off or stalled half way is never a success, whatever its status said.
    result.ok = response.complete() && result.status >= 200 && result.status <= 299;

    // The body can turn a success into a failure but not the reverse: status 200 with "ok": false
    // ends as false, while status 500 with "ok": true stays false because its body is not asked.
    if (result.ok && jsonHasMember (result.json, "ok"))
        result.ok = jsonBool (jsonMember (result.json, "ok"));

    auto line = "[API] " + method + " " + url + " -> " + juce::String (result.status);

    if (result.reason.isNotEmpty())
        line << " reason=" << result.reason;

    // The list of what the user owns is theirs alone: the log keeps only its size.
    if (url.fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false) == "getOwnedProducts")
        line << " body: (" << text.getNumBytesAsUTF8() << " bytes, not logged)";
    else
        line << " body: " << text.substring (0, loggedBodyCharacters);
    logRedacted (line);

    return result;
}

juce::var unwrapData (const juce::var& answer)
{
    if (jsonHasMember (answer, "data"))
        return jsonMember (answer, "data");

    return answer;
}

bool isHttpUrl (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isNotEmpty() && trimmed.startsWithIgnoreCase ("http");
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto left = versionParts (a);
    const auto right = versionParts (b);
    // The shorter version counts as padded with zeros, so "1.2" equals "1.2.0". Parts compare as
    // numbers, which makes "1.10" newer than "1.9".
    const int count = juce::jmax (left.size(), right.size());

    for (int i = 0; i < count; ++i)
    {
        const auto x = i < left.size() ? leadingInteger (left[i]) : 0;
        const auto y = i < right.size() ? leadingInteger (right[i]) : 0;

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

} // namespace brisel::orvolite
