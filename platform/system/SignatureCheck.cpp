/*
 * Checks the code signature embedded in a file by running osslsigncode as a child process and
 * turning its printed text into one result word. OsslSigncodeChecker::verify runs the tool's own
 * check first, and only after an "ok" runs it again to extract the signature, from which
 * readSigner takes the signer's name and thumbprint. Callers get the current checker from
 * signatureChecker() and can swap it with installSignatureChecker; both use one process-wide
 * pointer guarded by checkerLock.
 */
#include "platform/system/SignatureCheck.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <cstdlib>
#include <string>

namespace brisel::orvolite::platform
{

namespace
{
    static constexpr int toolTimeoutMs = 60000; // a large installer takes a while to hash

    /** Runs the tool with these arguments and collects its whole output; false when it did not start
        or did not end in time (it is then killed). */
    bool runTool (const juce::StringArray& arguments, juce::String& output, int& exitCode)
    {
        juce::ChildProcess child;

        // Both streams are merged into one text because resultWordFor searches all of the tool's
        // messages, whichever stream they came on.
        if (! child.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return false;

        juce::MemoryOutputStream collected;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) toolTimeoutMs;

        for (;;)
        {
            char buffer[4096];
            const int got = child.readProcessOutput (buffer, (int) sizeof (buffer));

            if (got > 0)
            {
                collected.write (buffer, (size_t) got);
                continue;
            }

            if (! child.isRunning())
                break;

            if (juce::Time::getMillisecondCounter() > end)
            {
                child.kill();
                return false;
            }

            juce::Thread::sleep (2);
        }

        output = collected.toString();
        exitCode = (int) child.getExitCode();
        return true;
    }

    /** A fresh folder nobody else can take (mkdtemp), for the extracted signature. */
    juce::File makePrivateTempFolder()
    {
        auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        // mkdtemp overwrites the six X characters in place, so the path is built in a mutable
        // std::string, and that same string then holds the folder's real name. An empty File tells
        // the caller that no folder was made.
        std::string pattern = base.getChildFile ("orvo-signature-XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            return {};

        return juce::File (juce::String (pattern));
    }

    juce::String simpleDisplayName (X509* certificate)
    {
        // The subject, its entries and their data stay owned by the certificate and are not freed
        // here; only the UTF-8 buffer made by ASN1_STRING_to_UTF8 belongs to this function.
        auto* subject = X509_get_subject_name (certificate);

        // The simple display name: the common name, else the organisation, else its unit, else the e-mail.
        for (const int nid : { NID_commonName, NID_organizationName, NID_organizationalUnitName, NID_pkcs9_emailAddress })
        {
            const int index = X509_NAME_get_index_by_NID (subject, nid, -1);

            if (index < 0)
                continue;

            auto* data = X509_NAME_ENTRY_get_data (X509_NAME_get_entry (subject, index));
            unsigned char* utf8 = nullptr;
            const int length = ASN1_STRING_to_UTF8 (&utf8, data);

            if (length <= 0)
                continue;

            const juce::String name (juce::CharPointer_UTF8 ((const char*) utf8), (size_t) length);
            OPENSSL_free (utf8);

            if (name.isNotEmpty())
                return name;
        }

        return {};
    }

    std::mutex checkerLock;
    std::unique_ptr<SignatureChecker>& currentChecker()
    {
        static std::unique_ptr<SignatureChecker> current;
        return current;
    }
} // namespace

OsslSigncodeChecker::OsslSigncodeChecker (std::function<juce::File()> trustBundleToUse)
    : trustBundle (std::move (trustBundleToUse))
{
}

juce::String OsslSigncodeChecker::resultWordFor (int exitCode, const juce::String& output)
{
    // The first match wins, so the order of the tests ranks the causes. A run that ends with exit
    // code 1 and prints both "Signature verification: ok" and "certificate has expired" fails the
    // "ok" test on its code and becomes "expired".
    if (output.contains ("No signature found"))
        return "no-signature";

    if (output.contains ("MISMATCH"))
        return "bad-digest";

    // Success needs the exit code and the text to agree, and one failed verification in the output
    // overrules another that went well.
    if (exitCode == 0 && output.contains ("Signature verification: ok") && ! output.contains ("Signature verification: failed"))
        return "ok";

    if (output.contains ("certificate has expired"))
        return "expired";

    if (output.contains ("unable to get local issuer certificate") || output.contains ("self-signed certificate")
        || output.contains ("self signed certificate"))
        return "untrusted-root";

    // These texts are tested after the expiry and root messages, so when they are printed beside
    // one of those the more exact word is returned.
    if (output.contains ("unable to get issuer certificate") || output.contains ("PKCS7_verify error"))
        return "chaining";

    return "failed";
}

bool OsslSigncodeChecker::readSigner (const juce::MemoryBlock& signature, juce::String& name, juce::String& thumbprint)
{
    name = {};
    thumbprint = {};

    if (signature.isEmpty())
        return false;

    auto* bio = BIO_new_mem_buf (signature.getData(), (int) signature.getSize());

    if (bio == nullptr)
        return false;

    PKCS7* message = PEM_read_bio_PKCS7 (bio, nullptr, nullptr, nullptr);

    // PEM is tried first. That attempt moves the BIO's read position, so the DER attempt gets a
    // new one over the same bytes. Neither BIO copies the bytes, so the signature block has to
    // outlive both.
    if (message == nullptr)
    {
        BIO_free (bio);
        bio = BIO_new_mem_buf (signature.getData(), (int) signature.getSize());
        message = bio != nullptr ? d2i_PKCS7_bio (bio, nullptr) : nullptr;
    }

    BIO_free (bio);

    if (message == nullptr)
        return false;

    bool found = false;

    // The first signer, found among the message's certificates by its issuer and serial number.
    if (auto* signers = PKCS7_get0_signers (message, nullptr, 0))
    {
        if (sk_X509_num (signers) > 0)
        {
            auto* certificate = sk_X509_value (signers, 0);
            name = simpleDisplayName (certificate);

            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int digestLength = 0;

            if (X509_digest (certificate, EVP_sha1(), digest, &digestLength) == 1 && digestLength == 20)
                thumbprint = juce::String::toHexString (digest, (int) digestLength, 0).toUpperCase();

            found = name.isNotEmpty() || thumbprint.isNotEmpty();
        }

        // The certificates still belong to the message: only the stack that lists them is freed
        // here, and certificate must not be used after PKCS7_free.
        sk_X509_free (signers);
    }

    PKCS7_free (message);
    return found;
}

SignatureReport OsslSigncodeChecker::verify (const juce::File& file)
{
    SignatureReport report;

    if (! file.existsAsFile())
    {
        report.result = "missing-file";
        return report;
    }

    const auto bundle = trustBundle != nullptr ? trustBundle() : defaultTrustBundle();
    juce::String output;
    int exitCode = -1;

    if (! runTool ({ "osslsigncode", "verify", "-in", file.getFullPathName(), "-CAfile", bundle.getFullPathName() },
                   output, exitCode))
    {
        report.result = "tool-missing";
        return report;
    }

    report.result = resultWordFor (exitCode, output);

    if (report.result != "ok")
        return report;

    // The verdict is settled by now. A failure to make the folder, extract the signature or parse
    // it leaves signer and thumbprint empty but keeps "ok".
    const auto folder = makePrivateTempFolder();

    if (folder == juce::File())
        return report;

    const auto extracted = folder.getChildFile ("signature.pem");
    juce::String ignored;
    int extractCode = -1;

    if (runTool ({ "osslsigncode", "extract-signature", "-pem", "-in", file.getFullPathName(), "-out", extracted.getFullPathName() },
                 ignored, extractCode)
        && extractCode == 0)
    {
        juce::MemoryBlock signature;
        extracted.loadFileAsData (signature);
        readSigner (signature, report.signer, report.thumbprint);
    }

    folder.deleteRecursively();
    return report;
}

SignatureReport RecordingSignatureChecker::verify (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The path is noted before the existence test, so missing files and repeated checks are
    // recorded too.
    paths.add (file.getFullPathName());

    if (! file.existsAsFile())
        return { "missing-file", {}, {} };

    return report;
}

juce::StringArray RecordingSignatureChecker::checkedPaths() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return paths;
}

juce::File defaultTrustBundle()
{
    if (const char* value = std::getenv ("ORVO_TRUST_BUNDLE"))
        if (juce::String (value).trim().isNotEmpty() && juce::File::isAbsolutePath (juce::String (value).trim()))
            return juce::File (juce::String (value).trim());

    return juce::File ("/etc/ssl/certs/ca-certificates.crt");
}

SignatureChecker& signatureChecker()
{
    const std::lock_guard<std::mutex> guard (checkerLock);
    auto& current = currentChecker();

    if (current == nullptr)
        current = std::make_unique<OsslSigncodeChecker> ([] { return defaultTrustBundle(); });

    // The lock ends with this call, so the reference is valid only as long as this checker is kept
    // alive, also after a replacement.
    return *current;
}

std::unique_ptr<SignatureChecker> installSignatureChecker (std::unique_ptr<SignatureChecker> replacement)
{
    const std::lock_guard<std::mutex> guard (checkerLock);
    auto previous = std::move (currentChecker());
    // A null replacement is accepted: the next signatureChecker() call then makes the default
    // checker again.
    currentChecker() = std::move (replacement);
    return previous;
}

} // namespace brisel::orvolite::platform
