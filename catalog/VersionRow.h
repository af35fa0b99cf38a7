#pragma once

#include "service/ApiClient.h"

namespace brisel::orvolite
{

/** One row of the version service. A default row claims nothing (answered false). */
struct VersionRow
{
    juce::String product;
    juce::String latestVersion;
    juce::String windowsDownloadURL;
    juce::String macDownloadURL;
    juce::String macLatestVersion;
    juce::String releaseNotes;
    bool isRequiredUpdate = false;
    juce::String windowsMinSupportedVersion;
    juce::String windowsSha256;          // lower-case hex
    int windowsBuildNumber = 0;          // 0 when unusable
    int macBuildNumber = 0;              // 0 when unusable
    juce::String windowsBuildKind { "absent" };
    bool answered = false;               // the service gave a row object
};

/** GET of <API base>/api/getVersion?product=<id> without a token; fills row only when the call is ok
    and the answer holds a row object (bare, in "version", in "data" or in "data"."version"); otherwise
    row is left exactly as it was. Blocking; call on a worker thread. */
ApiResult fetchVersionRow (const juce::String& productId, VersionRow& row);

/** Reads a row from an ok answer's JSON into row, with the same rules and log lines as
    fetchVersionRow. False (row untouched) when the answer holds no row object. Pure apart from logging. */
bool readVersionRow (const juce::var& answer, const juce::String& productId, VersionRow& row);

/** The product id escaped as a URL query value: letters, digits and "_-.~()" stay, every other
    UTF-8 byte becomes "%XX" with upper-case hex. */
juce::String escapeQueryValue (const juce::String& value);

} // namespace brisel::orvolite
