/*
 * Checks what a downloaded installer must pass: its digest against the published one, and its
 * Authenticode signature and signer. Results come back as numbers plus a text, and the tests pin
 * both, since the wording ends up in log lines. The signature tests replace the shared checker
 * through ScopedChecker, first with recorded answers and then with OsslSigncodeChecker on files
 * signed with test-made certificates.
 */
#include "install/InstallGates.h"
#include "platform/system/SignatureCheck.h"
#include "tests/TestSupport.h"
#include "tests/platform/system/SigningFixture.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

TEST (PluginDigest, PublishedFromTheVersionRow)
{
    struct Case { bool read; const char* sha; const char* sha256; const char* source; };
    // The digest is trimmed and lower-cased, so " ABC " becomes "abc". When it is empty, source
    // tells a row that was read but had no digest from a row that could not be read. The row's
    // address is kept in every case.
    const Case cases[] {
        { true,  " ABC ", "abc", "plugin_versions" },
        { true,  "",      "",    "row-without-sha256" },
        { false, "",      "",    "getVersion-unreadable" },
    };

    for (const auto& c : cases)
    {
        const auto p = plugindigest::fromVersionRow (c.read, c.sha, "https://x/a.exe");
        EXPECT_EQ (p.sha256, c.sha256);
        EXPECT_EQ (p.source, c.source);
        EXPECT_EQ (p.rowUrl, "https://x/a.exe");
    }
}

TEST (PluginDigest, VerdictsAndTheirLogLines)
{
    const auto folder = makeUniqueTempFolder ("orvo-digest");
    const auto file = folder.getChildFile ("Setup.exe");
    file.replaceWithText ("abc");
    // This is the digest of the text written just above, so the two must change together.
    const juce::String abc ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Published in upper case on purpose: the pass below shows that case does not matter. The
    // empty row address is logged as "-" and gives same_address=false.
    const auto published = plugindigest::fromVersionRow (true, abc.toUpperCase(), "");
    const auto missing = folder.getChildFile ("gone.exe");

    const auto pass = plugindigest::verdictFor (file, published);
    EXPECT_EQ (pass.code, 0);
    EXPECT_EQ (pass.gotSha256, abc);
    EXPECT_EQ (plugindigest::logLine ("braxo", "open", "https://h/Setup.exe", published, pass),
               "[PluginDigest] product=braxo stage=open gate=digest PASS sha256=" + abc
                   + " url=https://h/Setup.exe row_url=- same_address=false");

    // Right length but not this file's digest, so the verdict is a mismatch. The row address
    // equals the download address here, which turns same_address to true.
    const auto wrong = plugindigest::fromVersionRow (true, juce::String::repeatedString ("0", 64), "https://h/Setup.exe");
    const auto mismatch = plugindigest::verdictFor (file, wrong);
    EXPECT_EQ (mismatch.code, 1);
    EXPECT_EQ (plugindigest::logLine ("braxo", "open", "https://h/Setup.exe", wrong, mismatch),
               "[PluginDigest] product=braxo stage=open gate=digest REFUSED (mismatch) expected=" + wrong.sha256 + " got=" + abc
                   + " ALARM url=https://h/Setup.exe row_url=https://h/Setup.exe same_address=true");

    // A published digest with no file to hash gets its own code, 2, so the log can tell a missing
    // file from a changed one.
    const auto unreadable = plugindigest::verdictFor (missing, published);
    EXPECT_EQ (unreadable.code, 2);
    EXPECT_TRUE (plugindigest::logLine ("b", "open", "u", published, unreadable).contains ("REFUSED (unreadable) ALARM url=u"));

    // The file is missing here as well, yet the code is 3 and not 2: the lack of a published
    // digest is decided before the file is looked at.
    const auto none = plugindigest::fromVersionRow (true, "", "");
    const auto unverified = plugindigest::verdictFor (missing, none);
    EXPECT_EQ (unverified.code, 3);
    EXPECT_TRUE (unverified.gotSha256.isEmpty());
    EXPECT_TRUE (plugindigest::logLine ("b", "open", "u", none, unverified)
                     .endsWith ("UNVERIFIED (no published sha256) source=row-without-sha256 ALARM url=u row_url=- same_address=false"));
    // A code outside the known verdicts gives a placeholder word.
    EXPECT_EQ (plugindigest::verdictWord (7), "?");
    folder.deleteRecursively();
}

TEST (UpdateDigest, EveryFailureAndThePass)
{
    const auto folder = makeUniqueTempFolder ("orvo-update-digest");
    const auto file = folder.getChildFile ("update.exe");
    file.replaceWithText ("abc");
    const juce::String abc ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto missing = folder.getChildFile ("none.exe");

    struct Case { juce::File file; juce::String expected; int verdict; int failure; juce::String detail; };
    // Failure 1 means no published digest (blanks alone count as none), 2 means no file (a folder
    // counts as none), and 3 means the digests differ. The last row passes although its digest has
    // a leading blank and upper-case letters.
    const Case cases[] {
        { file,    "  ",                  1, 1, "the server published no sha256 for this file, so there is nothing to check it against" },
        { missing, abc,                   1, 2, "the downloaded file is not on disk: " + missing.getFullPathName() },
        { folder,  abc,                   1, 2, "the downloaded file is not on disk: " + folder.getFullPathName() },
        { file,    "ff",                  1, 3, "expected sha256 ff, got " + abc },
        { file,    " " + abc.toUpperCase(), 0, 0, "sha256 " + abc },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.detail);
        const auto result = checkUpdateDigest (c.file, c.expected);
        EXPECT_EQ (result.gate, 0);
        EXPECT_EQ (result.verdict, c.verdict);
        EXPECT_EQ (result.failure, c.failure);
        EXPECT_EQ (result.detail, c.detail);
    }

    folder.deleteRecursively();
}

// Installs a checker for one scope. Installing hands back the checker that was there before, which
// is owned here and put back by the destructor, so nested uses unwind in the right order.
struct ScopedChecker
{
    explicit ScopedChecker (std::unique_ptr<platform::SignatureChecker> checker)
        : previous (platform::installSignatureChecker (std::move (checker))) {}
    ~ScopedChecker() { platform::installSignatureChecker (std::move (previous)); }
    std::unique_ptr<platform::SignatureChecker> previous;
};

TEST (SignatureGate, ReasonWordsOfEveryTrustFailure)
{
    const auto folder = makeUniqueTempFolder ("orvo-gate-words");
    const auto file = folder.getChildFile ("x.exe");
    file.replaceWithText ("x");

    struct Case { const char* result; const char* detail; };
    // Every one of these results ends in failure 4; only the detail text tells them apart.
    const Case cases[] {
        { "no-signature",   "WinVerifyTrust: no signature" },
        { "bad-digest",     "WinVerifyTrust: bad digest (the file was changed after signing)" },
        { "untrusted-root", "WinVerifyTrust: untrusted root" },
        { "expired",        "WinVerifyTrust: certificate expired (no valid timestamp)" },
        { "chaining",       "WinVerifyTrust: chain could not be built" },
        { "tool-missing",   "WinVerifyTrust: trust provider unknown" },
        { "failed",         "WinVerifyTrust: subject not trusted" },
    };

    for (const auto& c : cases)
    {
        // Made anew for each row, so the earlier checker is back in place before the next one is
        // installed.
        ScopedChecker checker (std::make_unique<platform::RecordingSignatureChecker> (platform::SignatureReport { c.result, {}, {} }));
        const auto result = checkAuthenticode (file);
        EXPECT_EQ (result.gate, 1);
        EXPECT_EQ (result.verdict, 1);
        EXPECT_EQ (result.failure, 4) << c.result;
        EXPECT_EQ (result.detail, c.detail);
    }

    // A valid signature whose signer cannot be read is not the maker's.
    ScopedChecker checker (std::make_unique<platform::RecordingSignatureChecker> (platform::SignatureReport { "ok", {}, {} }));
    // Failure 5 stands for a trusted signature with the wrong signer, as opposed to 4. With no
    // thumbprint to show, the detail ends after the expected name.
    EXPECT_EQ (checkAuthenticode (file).failure, 5);
    EXPECT_EQ (checkAuthenticode (file).detail, "signed by \"<unreadable>\", expected \"Dorvane\"");

    const auto gone = folder.getChildFile ("gone.exe");
    // The recorded answer is still "ok", so failure 4 here shows that the file's presence is
    // checked separately from the checker's answer.
    EXPECT_EQ (checkAuthenticode (gone).failure, 4);
    EXPECT_EQ (checkAuthenticode (gone).detail, "the downloaded file is not on disk: " + gone.getFullPathName());
    folder.deleteRecursively();
}

TEST (SignatureGate, TestMadeCertificatesThroughTheRealChecker)
{
    SigningFixture signing;
    ASSERT_TRUE (signing.ok);
    // The lambda refers to signing, which is declared first and therefore outlives the checker.
    ScopedChecker checker (std::make_unique<platform::OsslSigncodeChecker> ([&] { return signing.trustBundle(); }));

    const auto maker = signing.signedBy ("maker", "maker.exe");
    const auto other = signing.signedBy ("other", "other.exe");
    const auto tampered = signing.tamperedCopyOf (maker, "tampered.exe");
    // A copy that was never made would be refused as missing, and the digest check below would not
    // be reached.
    ASSERT_TRUE (tampered.existsAsFile());

    juce::String text;
    EXPECT_TRUE (checkSignedFile (maker, text));
    EXPECT_EQ (text, "PASS: Authenticode trusted, signer \"Dorvane\" thumbprint=" + signing.thumbprintOf ("maker"));

    // Failure 5 and not 4: the certificate chain is accepted and only the signer's name is wrong.
    const auto wrong = checkAuthenticode (other);
    EXPECT_EQ (wrong.failure, 5);
    EXPECT_EQ (wrong.detail, "signed by \"Another Maker\", expected \"Dorvane\" thumbprint=" + signing.thumbprintOf ("other"));
    EXPECT_FALSE (checkSignedFile (other, text));
    EXPECT_TRUE (text.startsWith ("REFUSED: signed by"));

    const auto plain = checkAuthenticode (signing.unsigned_());
    EXPECT_EQ (plain.failure, 4);
    EXPECT_EQ (plain.detail, "WinVerifyTrust: no signature");

    EXPECT_EQ (checkAuthenticode (tampered).detail, "WinVerifyTrust: bad digest (the file was changed after signing)");

    juce::String thumbprint;
    EXPECT_EQ (readSignerName (maker, thumbprint), "Dorvane");
    EXPECT_EQ (thumbprint, signing.thumbprintOf ("maker"));
    // The variable still holds the maker's thumbprint from the call above, so the empty value
    // below proves that the function clears it.
    EXPECT_EQ (readSignerName (signing.unsigned_(), thumbprint), "");
    EXPECT_EQ (thumbprint, "");
}

} // namespace
} // namespace brisel::orvolite
