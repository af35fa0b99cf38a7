/*
 * Decides whether a downloaded installer may be used, by comparing its SHA-256 with the published
 * one and by checking its Authenticode signature and signer. For plug-ins, the version row becomes
 * a Published, verdictFor turns that and a file into a Verdict, and logLine writes both out. The
 * self-update functions return a GateResult instead, which starts as refused and turns to passed
 * only after the last test. The functions keep no state between calls, and neither gate runs the
 * other, so a caller that wants both has to call both.
 */
#include "install/InstallGates.h"

#include "base/FileDigest.h"
#include "catalog/VersionRow.h"
#include "platform/system/SignatureCheck.h"

#include <juce_events/juce_events.h>

namespace brisel::orvolite
{

namespace
{
    /** The trust failure's reason for the log and the caller's message. */
    juce::String reasonWordFor (const juce::String& result)
    {
        if (result == "no-signature")   return "no signature";
        if (result == "bad-digest")     return "bad digest (the file was changed after signing)";
        if (result == "untrusted-root") return "untrusted root";
        if (result == "expired")        return "certificate expired (no valid timestamp)";
        if (result == "chaining")       return "chain could not be built";
        if (result == "distrusted")     return "explicitly distrusted";
        if (result == "tool-missing")   return "trust provider unknown";

        // A word not listed above ends here. The text only explains a refusal: checkAuthenticode
        // has already refused everything but "ok".
        return "subject not trusted";
    }

    juce::String thumbprintSuffix (const juce::String& thumbprint)
    {
        return thumbprint.isNotEmpty() ? " thumbprint=" + thumbprint : juce::String();
    }
} // namespace

namespace plugindigest
{

// An unread row takes precedence in source even if a digest was passed in, so the log can tell
// "could not ask" from "asked, and none is published".
Published fromVersionRow (bool rowRead, const juce::String& sha256, const juce::String& rowUrl)
{
    Published published;
    published.sha256 = sha256.trim().toLowerCase();
    published.rowUrl = rowUrl;

    if (! rowRead)
        published.source = "getVersion-unreadable";
    else
        published.source = published.sha256.isNotEmpty() ? "plugin_versions" : "row-without-sha256";

    return published;
}

void fetchPublished (const juce::String& productId, std::function<void (Published)> done,
                     std::shared_ptr<std::atomic<bool>> alive)
{
    // An unanswered row is not dropped: done still receives a Published, with source
    // "getVersion-unreadable".
    VersionRow row;
    fetchVersionRow (productId, row);
    auto published = fromVersionRow (row.answered, row.windowsSha256, row.windowsDownloadURL);

    juce::MessageManager::callAsync ([published, done = std::move (done), alive = std::move (alive)]
    {
        // The flag is tested here, when the message runs, because the owner may have gone since it
        // was posted. A null flag also drops the result.
        if (alive != nullptr && alive->load() && done)
            done (published);
    });
}

// With no published digest the file is not even opened and the code is unverified, which is
// neither a pass nor a refusal; the caller must decide what that means. A missing file counts as
// unreadable.
Verdict verdictFor (const juce::File& file, const Published& published)
{
    Verdict verdict;
    // Normalised again because Published is a plain struct that can be filled without
    // fromVersionRow.
    const auto expected = published.sha256.trim().toLowerCase();

    if (expected.isEmpty())
    {
        verdict.code = Verdict::unverified;
        return verdict;
    }

    const auto got = file.existsAsFile() ? sha256OfFile (file).toLowerCase() : juce::String();
    verdict.gotSha256 = got;

    // Tested before the comparison, so that a file that could not be hashed is reported as
    // unreadable and not as a mismatch.
    if (got.isEmpty())
        verdict.code = Verdict::unreadable;
    else
        verdict.code = got == expected ? Verdict::pass : Verdict::mismatch;

    return verdict;
}

juce::String verdictWord (int code)
{
    switch (code)
    {
        case Verdict::pass:       return "PASS";
        case Verdict::mismatch:   return "REFUSED (mismatch)";
        case Verdict::unreadable: return "REFUSED (unreadable)";
        case Verdict::unverified: return "UNVERIFIED (no published sha256)";
        default:                  return "?";
    }
}

juce::String logLine (const juce::String& productId, const juce::String& stage, const juce::String& url,
                      const Published& published, const Verdict& verdict)
{
    auto line = "[PluginDigest] product=" + productId + " stage=" + stage + " gate=digest " + verdictWord (verdict.code);

    switch (verdict.code)
    {
        case Verdict::pass:       line << " sha256=" << verdict.gotSha256; break;
        case Verdict::mismatch:   line << " expected=" << published.sha256 << " got=" << verdict.gotSha256 << " ALARM"; break;
        case Verdict::unreadable: line << " ALARM"; break;
        case Verdict::unverified: line << " source=" << published.source << " ALARM"; break;
        default: break;
    }

    // Two empty addresses do not count as the same one. The comparison is exact, so a differing
    // query alone gives same_address=false; it is only logged and does not affect the verdict.
    const bool sameAddress = published.rowUrl.isNotEmpty() && published.rowUrl == url;
    line << " url=" << url << " row_url=" << (published.rowUrl.isEmpty() ? juce::String ("-") : published.rowUrl)
         << " same_address=" << (sameAddress ? "true" : "false");
    return line;
}

} // namespace plugindigest

// Stricter than verdictFor: a missing published digest is a refusal here, not a separate
// "unverified" outcome.
GateResult checkUpdateDigest (const juce::File& file, const juce::String& expectedSha256)
{
    GateResult result;
    result.gate = GateResult::digestGate;
    result.verdict = GateResult::refused;

    const auto expected = expectedSha256.trim().toLowerCase();

    if (expected.isEmpty())
    {
        result.failure = GateResult::noPublishedChecksum;
        result.detail = "the server published no sha256 for this file, so there is nothing to check it against";
        return result;
    }

    if (! file.existsAsFile())
    {
        result.failure = GateResult::missingOrUnhashable;
        result.detail = "the downloaded file is not on disk: " + file.getFullPathName();
        return result;
    }

    const auto got = sha256OfFile (file).toLowerCase();

    // The file exists but gave no digest. It shares its failure code with the missing file; only
    // detail tells them apart.
    if (got.isEmpty())
    {
        result.failure = GateResult::missingOrUnhashable;
        result.detail = "the downloaded file could not be hashed";
        return result;
    }

    if (got != expected)
    {
        result.failure = GateResult::checksumMismatch;
        result.detail = "expected sha256 " + expected + ", got " + got;
        return result;
    }

    result.verdict = GateResult::passed;
    result.failure = GateResult::none;
    result.detail = "sha256 " + got;
    return result;
}

GateResult checkAuthenticode (const juce::File& file)
{
    GateResult result;
    result.gate = GateResult::signatureGate;
    result.verdict = GateResult::refused;

    if (! file.existsAsFile())
    {
        result.failure = GateResult::notCorrectlySigned;
        result.detail = "the downloaded file is not on disk: " + file.getFullPathName();
        return result;
    }

    // Trust is settled before the signer is looked at, since a name taken from a signature that
    // does not verify proves nothing.
    const auto report = platform::signatureChecker().verify (file);

    if (report.result != "ok")
    {
        result.failure = GateResult::notCorrectlySigned;
        result.detail = "WinVerifyTrust: " + reasonWordFor (report.result);
        return result;
    }

    const auto signer = report.signer;

    // Exact and case-sensitive: "dorvane" or "Dorvane Ltd" is refused, and so is an empty name.
    // Renewing the certificate under another display name therefore needs expectedPublisher
    // changed too.
    if (signer != expectedPublisher)
    {
        result.failure = GateResult::wrongPublisher;
        result.detail = "signed by \"" + (signer.isEmpty() ? juce::String ("<unreadable>") : signer)
                        + "\", expected \"" + expectedPublisher + "\"" + thumbprintSuffix (report.thumbprint);
        return result;
    }

    result.verdict = GateResult::passed;
    result.failure = GateResult::none;
    result.detail = "Authenticode trusted, signer \"" + signer + "\"" + thumbprintSuffix (report.thumbprint);
    return result;
}

// Ignores the report's trust result, so a name returned here is for display or logging and does
// not show that the signature is valid.
juce::String readSignerName (const juce::File& file, juce::String& thumbprint)
{
    const auto report = platform::signatureChecker().verify (file);
    thumbprint = report.thumbprint;
    return report.signer;
}

// For an unsigned file, text becomes "REFUSED: WinVerifyTrust: no signature" and the result is
// false.
bool checkSignedFile (const juce::File& file, juce::String& text)
{
    const auto result = checkAuthenticode (file);
    text = juce::String (result.verdict == GateResult::refused ? "REFUSED" : "PASS") + ": " + result.detail;
    return result.verdict != GateResult::refused;
}

} // namespace brisel::orvolite
