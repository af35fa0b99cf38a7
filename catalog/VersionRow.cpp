/*
 * Turns one answer of the version service into a VersionRow. fetchVersionRow makes the call and
 * hands an ok answer to readVersionRow, which finds the row object, reads its fields and copies
 * the finished row out in a single assignment. Text fields go through rowText and build numbers
 * through readBuildNumber, so a missing or odd value becomes empty text or 0 instead of an error.
 * Success and failure each leave a log line.
 */
#include "catalog/VersionRow.h"

#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "platform/Json.h"

namespace brisel::orvolite
{

namespace
{
    // Text rule of version rows: trimmed, and the word "null" counts as nothing.
    juce::String rowText (const juce::var& object, const char* key)
    {
        auto text = jsonValueText (jsonMember (object, key)).trim();
        return text == "null" ? juce::String() : text;
    }

    juce::String rowText (const juce::var& object, const char* key, const char* fallbackKey)
    {
        // The second key is tried whenever the first gives nothing after the text rule, so a first
        // key holding blanks or "null" does not hide a good fallback.
        auto text = rowText (object, key);
        return text.isNotEmpty() ? text : rowText (object, fallbackKey);
    }

    // A number of 0 means there is no usable build; kind then tells the log why, for example
    // "absent" or "string(unusable)".
    struct BuildNumber
    {
        int number = 0;
        juce::String kind;
    };

    bool fitsBuildNumber (double value)
    {
        // Tested before the cast to int, because casting a double outside the int range is
        // undefined. NaN fails the comparison and is refused too.
        return value >= 1.0 && value <= (double) std::numeric_limits<int>::max();
    }

    BuildNumber readBuildNumber (const juce::var& object, const char* key, const char* fallbackKey)
    {
        auto value = jsonMember (object, key);

        // Unlike rowText, the fallback is tried only when the first key reads as void: a first key
        // holding "abc" is reported as unusable even if the second holds a number.
        if (value.isVoid())
            value = jsonMember (object, fallbackKey);

        if (value.isVoid())
        {
            // A missing key and a JSON null both read as void, so the membership test is what
            // tells "null" from "absent".
            const bool present = jsonHasMember (object, key) || jsonHasMember (object, fallbackKey);
            return { 0, present ? "null" : "absent" };
        }

        if (value.isInt() || value.isInt64() || value.isDouble())
        {
            const auto number = static_cast<double> (value);

            // Beyond the 32-bit range a build number cannot be held, so it counts as unusable.
            if (fitsBuildNumber (number) && std::floor (number) == number)
                return { static_cast<int> (number), "number" };

            return { 0, "number(unusable)" };
        }

        if (value.isString())
        {
            const auto text = value.toString().trim();

            if (text.isEmpty() || text == "null")
                return { 0, "string(null)" };

            if (text.containsOnly ("0123456789"))
            {
                // Leading zeros go before the digits are counted, so "0000000000042" is read as
                // 42, while "000" leaves nothing and is unusable.
                const auto digits = text.trimCharactersAtStart ("0");

                // More than ten significant digits cannot fit; leave the rest to the range check.
                if (digits.isNotEmpty() && digits.length() <= 10)
                {
                    // Ten digits fit easily into 64 bits, so "9999999999" is parsed exactly and
                    // then refused for being above 2147483647.
                    const auto number = digits.getLargeIntValue();

                    if (number > 0 && number <= std::numeric_limits<int>::max())
                        return { static_cast<int> (number), "string" };
                }
            }

            return { 0, "string(unusable)" };
        }

        return { 0, "unusable" };
    }

    juce::String orNone (const juce::String& text)
    {
        return text.isNotEmpty() ? text : juce::String ("<none>");
    }

    juce::String buildText (int number)
    {
        return number >= 1 ? juce::String (number) : juce::String ("<none>");
    }
} // namespace

juce::String escapeQueryValue (const juce::String& value)
{
    static constexpr const char* hexDigits = "0123456789ABCDEF";
    juce::String escaped;

    // Goes byte by byte through the UTF-8 text: a space becomes "%20", and "é", which is two
    // bytes, becomes "%C3%A9".
    for (auto* p = value.toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, so that a byte from 0x80 up gives a table index of 8 to 15 after the shift
        // instead of a negative one.
        const auto byte = static_cast<unsigned char> (*p);

        if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 0x80)
            escaped << (char) byte;
        else if (byte == '_' || byte == '-' || byte == '.' || byte == '~' || byte == '(' || byte == ')')
            escaped << (char) byte;
        else
            escaped << '%' << hexDigits[byte >> 4] << hexDigits[byte & 0x0f];
    }

    return escaped;
}

bool readVersionRow (const juce::var& answer, const juce::String& productId, VersionRow& row)
{
    auto object = unwrapData (answer);

    if (jsonHasMember (object, "version"))
        object = jsonMember (object, "version");

    if (! isJsonObject (object))
    {
        logRedacted ("[Update] version row for '" + productId + "' had no readable body");
        return false;
    }

    VersionRow read;
    read.answered = true;
    read.product = rowText (object, "product");
    read.windowsDownloadURL = rowText (object, "windows_download_url", "windowsDownloadURL");
    read.macDownloadURL = rowText (object, "mac_download_url", "macDownloadURL");
    // The fallback here is the general version key, not a camel-case spelling of the first one.
    read.macLatestVersion = rowText (object, "mac_latest_version", "latest_version");
    read.releaseNotes = rowText (object, "release_notes", "releaseNotes");
    read.isRequiredUpdate = jsonBool (jsonMember (object, "is_required_update"));
    read.windowsMinSupportedVersion = rowText (object, "windows_min_supported_version", "windowsMinSupportedVersion");
    read.windowsSha256 = rowText (object, "windows_sha256", "windowsSha256").toLowerCase();

    const auto windowsBuild = readBuildNumber (object, "windows_build_number", "windowsBuildNumber");
    read.windowsBuildNumber = windowsBuild.number;
    read.windowsBuildKind = windowsBuild.kind;

    const auto macBuild = readBuildNumber (object, "mac_build_number", "macBuildNumber");
    read.macBuildNumber = macBuild.number;

    // The Windows keys win over the general ones; which pair supplied the value is remembered for
    // the log line.
    read.latestVersion = rowText (object, "windows_latest_version", "windowsLatestVersion");
    const bool fromWindowsKeys = read.latestVersion.isNotEmpty();

    if (! fromWindowsKeys)
        read.latestVersion = rowText (object, "latest_version", "latestVersion");

    juce::String line ("[Update] version row -> product=");
    line << read.product
         << " latest=" << orNone (read.latestVersion)
         << " version_source=" << (fromWindowsKeys ? "windows_latest_version" : "latest_version (legacy fallback)")
         << " win_url=" << (read.windowsDownloadURL.isNotEmpty() ? "present" : "MISSING")
         << " required_flag=" << (read.isRequiredUpdate ? 1 : 0)
         << " floor=" << orNone (read.windowsMinSupportedVersion)
         << " sha256=" << (read.windowsSha256.isNotEmpty() ? "present" : "<none>")
         << " win_build=" << buildText (read.windowsBuildNumber) << " (" << read.windowsBuildKind << ")"
         << " mac_build=" << buildText (read.macBuildNumber) << " (" << macBuild.kind << ", diagnosis only)";
    logRedacted (line);

    row = read;
    return true;
}

ApiResult fetchVersionRow (const juce::String& productId, VersionRow& row)
{
    const auto url = config::apiBaseUrl() + "/api/getVersion?product=" + escapeQueryValue (productId);
    auto result = callApi (url, "GET", {}, {});

    if (! result.ok)
    {
        logRedacted ("[Update] version row unreadable for '" + productId + "' reason=" + result.reason
                     + " http=" + juce::String (result.status) + " -> nothing is claimed");
        return result;
    }

    // The result stays ok even when the body holds no row. A caller that passed in a default row
    // sees this by answered still being false.
    readVersionRow (result.json, productId, row);
    return result;
}

} // namespace brisel::orvolite
