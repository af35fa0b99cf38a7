#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brisel::orvolite::platform
{

/** What the check of one file's embedded code signature found. */
struct SignatureReport
{
    /** "ok" (valid and chained to a trusted root), "missing-file", "no-signature", "bad-digest"
        (changed after signing), "untrusted-root", "expired", "chaining", "tool-missing" or "failed". */
    juce::String result;
    juce::String signer;     // simple display name of the signing certificate; empty when unreadable
    juce::String thumbprint; // SHA-1 of that certificate, 40 upper-case hex characters; empty when unreadable
};

/** Verifies the embedded signature of a PE file. Blocking and re-entrant; any thread. */
class SignatureChecker
{
public:
    virtual ~SignatureChecker() = default;
    virtual SignatureReport verify (const juce::File& file) = 0;
};

/** Runs "osslsigncode verify" (argument vector, no shell) against a trust bundle, then reads the
    signer from the extracted signature with libcrypto. */
class OsslSigncodeChecker final : public SignatureChecker
{
public:
    /** The bundle is asked for on every check, so a changed setting applies at once. */
    explicit OsslSigncodeChecker (std::function<juce::File()> trustBundleToUse);

    SignatureReport verify (const juce::File& file) override;

    /** The result word for the tool's exit code and its whole output; exposed for tests. */
    static juce::String resultWordFor (int exitCode, const juce::String& output);

    /** Signer name and thumbprint of a PEM or DER PKCS#7 signature; false when it cannot be read. */
    static bool readSigner (const juce::MemoryBlock& signature, juce::String& name, juce::String& thumbprint);

private:
    std::function<juce::File()> trustBundle;
};

/** A double that answers with a chosen report and records the paths it was asked about. */
class RecordingSignatureChecker final : public SignatureChecker
{
public:
    explicit RecordingSignatureChecker (SignatureReport reportToGive) : report (std::move (reportToGive)) {}

    SignatureReport verify (const juce::File& file) override;
    juce::StringArray checkedPaths() const;

private:
    mutable std::mutex lock;
    SignatureReport report;
    juce::StringArray paths;
};

/** The trust bundle of the real checker: the environment variable "ORVO_TRUST_BUNDLE" when set,
    else the system's CA bundle. */
juce::File defaultTrustBundle();

/** The checker in use; an OsslSigncodeChecker on defaultTrustBundle() is made on first use. */
SignatureChecker& signatureChecker();

/** Replaces the checker in use (start-up or tests). Returns the previous one. */
std::unique_ptr<SignatureChecker> installSignatureChecker (std::unique_ptr<SignatureChecker> replacement);

} // namespace brisel::orvolite::platform
