/*
 * Decides whether a newer program version is offered, prepares its download and checks the
 * downloaded installer. computeUpdateVerdict compares the installed version text with the server's
 * row, and the strip, the overlay and the log line build on its verdict. makeUpdateJob describes
 * the download, and runUpdateGates then checks the file and yields a code that the refusal texts
 * translate. The functions share no state; what they need comes in as arguments, except the
 * reminder time, which is read from the preferences.
 */
#include "model/SelfUpdate.h"

#include "account/VersionText.h"
#include "base/Prefs.h"
#include "model/ProductContent.h"
#include "platform/Json.h"
#include "service/ApiClient.h"

#include <limits>

namespace brisel::orvolite
{

namespace
{
    /** The fourth field of a version when it is all digits, else 0. The toolkit has the same rule for
        the screens; this layer sits below it. */
    int buildOf (const juce::String& version)
    {
        juce::StringArray fields;
        fields.addTokens (version.trim(), ".", {});

        if (fields.size() < 4)
            return 0;

        const auto token = fields[3].trim();

        if (token.isEmpty() || ! token.containsOnly ("0123456789"))
            return 0;

        // Leading zeros go first, so that padding does not count towards the length limit.
        const auto digits = token.trimCharactersAtStart ("0");

        // Ten digits fit in 64 bits, so the value can be read and then compared with the int
        // limit: 2147483647 is kept, 2147483648 becomes 0.
        if (digits.length() > 10)
            return 0;

        const auto value = digits.getLargeIntValue();
        return value > std::numeric_limits<int>::max() ? 0 : (int) value;
    }

    // The labels show builds only when the three-part versions are equal, since then the build is
    // what tells the two apart.
    bool rowMatchesInstalled (const juce::String& installed, const VersionRow& row)
    {
        return row.windowsBuildNumber > 0 && compareVersions (versionToThreeParts (installed), row.latestVersion) == 0;
    }

    // Works on bytes, not characters, so that a letter escaped as several UTF-8 bytes, such as
    // %C3%A9, comes together again at the end. A broken escape is copied as it stands.
    juce::String decodeUrlEscapes (const juce::String& text)
    {
        juce::MemoryOutputStream bytes;
        const auto utf8 = text.toStdString();
        const auto hex = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c); };

        for (size_t i = 0; i < utf8.size(); ++i)
        {
            const char c = utf8[i];

            if (c == '+')
                bytes.writeByte (' ');
            else if (c == '%' && i + 2 < utf8.size() && hex (utf8[i + 1]) >= 0 && hex (utf8[i + 2]) >= 0)
            {
                // "%2B" gives (2 << 4) | 11 = 43, a plus sign. Skipping both digits moves past the
                // escape, so that plus is not turned into a space.
                bytes.writeByte ((char) ((hex (utf8[i + 1]) << 4) | hex (utf8[i + 2])));
                i += 2;
            }
            else
                bytes.writeByte (c);
        }

        return bytes.toUTF8();
    }

    // Keeps an empty field visible in the log lines.
    juce::String noneWhenEmpty (const juce::String& text) { return text.isEmpty() ? juce::String ("<none>") : text; }
    juce::String noneWhenZero (int n)                     { return n <= 0 ? juce::String ("<none>") : juce::String (n); }
} // namespace

juce::String updateVerdictWord (UpdateVerdict verdict)
{
    switch (verdict)
    {
        case unreadable:         return "unreadable";
        case noVersionField:     return "no-version-field";
        case noInstalledVersion: return "no-installed-version";
        case upToDate:           return "up-to-date";
        case installedIsNewer:   return "installed-is-newer";
        case noWindowsAddress:   return "no-windows-address";
        case updateAvailable:    return "update-available";
    }

    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a verdict is added without a word.
    return "unreadable";
}

bool isUpdateAddress (const juce::String& address)
{
    const auto trimmed = address.trim();
    return isHttpUrl (trimmed) && (trimmed.startsWithIgnoreCase ("http://") || trimmed.startsWithIgnoreCase ("https://"));
}

UpdateVerdict computeUpdateVerdict (const juce::String& installed, const VersionRow& row)
{
    if (! row.answered)
        return unreadable;

    if (row.latestVersion.isEmpty())
        return noVersionField;

    const auto three = versionToThreeParts (installed);

    if (three.isEmpty())
        return noInstalledVersion;

    // Worked out once because both an older version and an older build lead to it. A newer version
    // without a usable address is reported but not offered.
    const auto newerVerdict = isUpdateAddress (row.windowsDownloadURL) ? updateAvailable : noWindowsAddress;
    const int c = compareVersions (three, row.latestVersion);

    if (c > 0)
        return installedIsNewer;

    if (c < 0)
        return newerVerdict;

    const int b = buildOf (installed), r = row.windowsBuildNumber;

    // If either build is unknown, equal versions count as up to date, so a missing build number
    // does not cause an offer.
    if (b == 0 || r == 0 || b == r)
        return upToDate;

    return r < b ? installedIsNewer : newerVerdict;
}

juce::String latestVersionLabel (const juce::String& installed, const VersionRow& row)
{
    if (rowMatchesInstalled (installed, row))
        return row.latestVersion + " (" + juce::String (row.windowsBuildNumber) + ")";

    return row.latestVersion;
}

juce::String installedVersionLabel (const juce::String& installed, const VersionRow& row)
{
    const auto three = versionToThreeParts (installed);
    const int build = buildOf (installed);

    // Needs the installed build as well, so an unknown one is not shown as "(0)".
    if (rowMatchesInstalled (installed, row) && build > 0)
        return three + " (" + juce::String (build) + ")";

    return three;
}

UpdateStripDecision decideUpdateStrip (const juce::String& installed, const VersionRow& row, bool silenced)
{
    UpdateStripDecision decision;
    decision.verdict = computeUpdateVerdict (installed, row);
    // Silencing hides the strip but leaves the verdict as it is; the texts are filled in only for
    // a strip that shows.
    decision.show = decision.verdict == updateAvailable && ! silenced;

    if (decision.show)
    {
        decision.title = "UPDATE AVAILABLE " + latestVersionLabel (installed, row).toUpperCase();
        decision.youHave = "YOU HAVE " + installedVersionLabel (installed, row).toUpperCase();
    }

    return decision;
}

UpdateOverlayDecision decideUpdateOverlay (const juce::String& installed, const VersionRow& row,
                                           juce::int64 nowSeconds, juce::int64 remindAfter, bool released)
{
    UpdateOverlayDecision decision;
    const auto floor = row.windowsMinSupportedVersion.trim();
    const auto three = versionToThreeParts (installed);
    // Without a floor or a readable installed version nothing is required. The flag is set even
    // when the overlay stays hidden, and the log reports it.
    decision.required = floor.isNotEmpty() && three.isNotEmpty() && compareVersions (three, floor) < 0;
    // A required update skips the reminder time but not the other two conditions. With a reminder
    // at 1000, an optional one is hidden at 999 and shown from 1000 on.
    decision.show = computeUpdateVerdict (installed, row) == updateAvailable && ! released
                    && (decision.required || remindAfter <= 0 || nowSeconds >= remindAfter);
    return decision;
}

juce::String updateInstallerFileName (const VersionRow& row)
{
    // The query is cut off first, because a slash inside it would otherwise be taken for the last
    // one in the path.
    const auto address = row.windowsDownloadURL.upToFirstOccurrenceOf ("?", false, false);
    // Decoding comes before the legal-name step, so an escaped slash is seen as a slash and
    // removed.
    auto name = juce::File::createLegalFileName (decodeUrlEscapes (address.fromLastOccurrenceOf ("/", false, false))).trim();

    // ".." or a name like "~x.exe" would leave the Downloads folder; such a name is not used.
    if (name.isEmpty() || ! name.containsChar ('.') || ! isPlainContentFileName (name))
    {
        const auto version = row.latestVersion.isEmpty() ? juce::String ("latest") : row.latestVersion;
        // The version is the server's text too, so it goes through the same rule and check, with a
        // fixed name as the last resort.
        name = juce::File::createLegalFileName ("Brisel_Orvo_" + version + ".exe").trim();

        if (! isPlainContentFileName (name))
            name = "Brisel_Orvo_latest.exe";
    }

    return name;
}

// The address is taken over unchanged. The published checksum is not put on the job;
// runUpdateGates receives it separately.
ContentDownloader::Job makeUpdateJob (const VersionRow& row, const juce::File& folder)
{
    ContentDownloader::Job job;
    job.productId = "orvo";
    job.itemId = "installer";
    job.title = "BRISEL ORVO " + row.latestVersion.toUpperCase();
    job.folder = folder;
    job.fileName = updateInstallerFileName (row);
    job.url = row.windowsDownloadURL;
    return job;
}

// 0 stands for no reminder, which decideUpdateOverlay treats as already due.
juce::int64 readRemindAfter()
{
    const auto prefs = prefs::load();

    if (! isJsonObject (prefs) || ! jsonHasMember (prefs, "update_remind_after"))
        return 0;

    // The range test below is written as a negation so that it also catches NaN, for which the
    // comparison is false.
    const auto value = jsonMember (prefs, "update_remind_after");

    // A double outside the range would make the conversion undefined.
    if (value.isDouble() && ! (std::abs ((double) value) < 9.0e18))
        return 0;

    return (juce::int64) value;
}

// The checksum comes first, and a refusal there ends the run before the signature is looked at.
// The results list the gates that ran, in order.
UpdateGateOutcome runUpdateGates (const juce::File& installer, const juce::String& publishedSha256)
{
    UpdateGateOutcome outcome;
    const auto digest = checkUpdateDigest (installer, publishedSha256);
    outcome.results.push_back (digest);

    if (digest.verdict == GateResult::refused)
    {
        // A refusal that names no reason still gets a code, so it can be told from a pass.
        outcome.code = digest.failure != GateResult::none ? digest.failure : (int) GateResult::missingOrUnhashable;
        return outcome;
    }

    const auto signature = checkAuthenticode (installer);
    outcome.results.push_back (signature);

    if (signature.verdict == GateResult::refused)
        outcome.code = signature.failure != GateResult::none ? signature.failure : (int) GateResult::notCorrectlySigned;

    return outcome;
}

// The numbers must keep the same meaning here and in updateRefusalLogSentence. Any other code
// gives an empty text.
juce::String updateRefusalStripText (int code)
{
    switch (code)
    {
        case 1: return "UPDATE NOT OPENED: THE SERVER PUBLISHED NO CHECKSUM";
        case 2: return "UPDATE NOT OPENED: THE FILE COULD NOT BE CHECKED";
        case 3: return "UPDATE NOT OPENED: THE FILE DOES NOT MATCH THE SERVER";
        case 4: return "UPDATE NOT OPENED: THE FILE IS NOT CORRECTLY SIGNED";
        case 5: return "UPDATE NOT OPENED: THE FILE IS NOT SIGNED BY BRISEL";
        default: return {};
    }
}

juce::String updateRefusalLogSentence (int code)
{
    switch (code)
    {
        case 1: return "The server published no checksum to check this update against, so the installer was not opened.";
        case 2: return "The downloaded update could not be read for checking, so the installer was not opened.";
        case 3: return "The downloaded update does not match what the server published, so the installer was not opened.";
        case 4: return "The downloaded update is damaged or not correctly signed, so the installer was not opened.";
        case 5: return "The downloaded update is not signed by Brisel, so the installer was not opened.";
        default: return {};
    }
}

juce::String updateLaunchCheckLine (const juce::String& installed)
{
    const auto trimmed = installed.trim();
    const int build = buildOf (trimmed);
    return "[Update] launch check: installed=" + versionToThreeParts (trimmed) + " build=" + noneWhenZero (build)
           + " stamp=" + trimmed + " product=orvo";
}

// The verdict is worked out again here, while the strip and overlay states are reported as the
// caller passes them.
juce::String updateVerdictLine (const juce::String& installed, const VersionRow& row, bool barShown,
                                const UpdateOverlayDecision& overlay, juce::int64 remindAfter)
{
    auto line = "[Update] verdict=" + updateVerdictWord (computeUpdateVerdict (installed, row))
                + " installed=" + versionToThreeParts (installed)
                + " installed_build=" + noneWhenZero (buildOf (installed))
                + " latest=" + noneWhenEmpty (row.latestVersion)
                + " latest_build=" + noneWhenZero (row.windowsBuildNumber)
                + " bar=" + (barShown ? "SHOWN" : "hidden")
                + " overlay=" + (overlay.show ? "SHOWN" : "hidden")
                + " floor=" + noneWhenEmpty (row.windowsMinSupportedVersion)
                + " mandatory=" + (overlay.required ? "1" : "0")
                + " remind_after=" + juce::String (remindAfter);

    // The server's flag is only logged; what makes the overlay mandatory is the minimum supported
    // version.
    if (row.isRequiredUpdate)
        line << " (server says required - NOT enforced)";

    return line;
}

juce::String updateGateLine (const GateResult& result)
{
    // Whatever is not a pass prints as REFUSED.
    return juce::String ("[Update] gate=") + (result.gate == GateResult::digestGate ? "digest" : "signature") + " "
           + (result.verdict == GateResult::passed ? "PASS" : "REFUSED") + " -- " + result.detail;
}

} // namespace brisel::orvolite
