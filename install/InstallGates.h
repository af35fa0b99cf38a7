#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>

namespace brisel::orvolite
{

namespace plugindigest
{
    /** The SHA-256 the service publishes for one product's installer. */
    struct Published
    {
        juce::String sha256; // trimmed, lower-cased; empty when none is published
        juce::String rowUrl; // the row's Windows download address; empty when none
        juce::String source; // "plugin_versions", "row-without-sha256", "getVersion-unreadable",
                             // "plugin_versions-talmo" or "talmo-row-unread"
    };

    /** The digest gate's result for one file. */
    struct Verdict
    {
        static constexpr int pass = 0, mismatch = 1, unreadable = 2, unverified = 3;

        int code = pass;
        juce::String gotSha256; // as computed; empty when not computed or unreadable
    };

    Published fromVersionRow (bool rowRead, const juce::String& sha256, const juce::String& rowUrl);

    /** Reads the product's version row and posts done (published) to the message thread while
        alive is still true. Blocking; runs on a worker thread. */
    void fetchPublished (const juce::String& productId, std::function<void (Published)> done,
                         std::shared_ptr<std::atomic<bool>> alive);

    /** The digest gate: hashes the file unless nothing is published. Blocking; any thread. */
    Verdict verdictFor (const juce::File& file, const Published& published);

    /** "PASS", "REFUSED (mismatch)", "REFUSED (unreadable)", "UNVERIFIED (no published sha256)" or "?". */
    juce::String verdictWord (int code);

    /** The "[PluginDigest]" line of one check. */
    juce::String logLine (const juce::String& productId, const juce::String& stage, const juce::String& url,
                          const Published& published, const Verdict& verdict);
} // namespace plugindigest

/** The result of one gate of the self-update or the device installer. */
struct GateResult
{
    static constexpr int digestGate = 0, signatureGate = 1;
    static constexpr int passed = 0, refused = 1;

    enum Failure
    {
        none = 0,
        noPublishedChecksum = 1,
        missingOrUnhashable = 2,
        checksumMismatch = 3,
        notCorrectlySigned = 4,
        wrongPublisher = 5
    };

    int gate = digestGate;
    int verdict = passed;
    int failure = none;
    juce::String detail;
};

/** The simple display name of the maker's code-signing certificate, compared exactly. */
inline const juce::String expectedPublisher { "Dorvane" };

/** The digest gate of the update installer (gate 0). Blocking; any thread. */
GateResult checkUpdateDigest (const juce::File& file, const juce::String& expectedSha256);

/** The signature gate (gate 1): a valid signature whose signer is the expected publisher.
    Blocking; any thread. */
GateResult checkAuthenticode (const juce::File& file);

/** The signer of the file's embedded signature, empty when unreadable; thumbprint receives its
    SHA-1 as 40 upper-case hex characters (empty when unreadable). Blocking; any thread. */
juce::String readSignerName (const juce::File& file, juce::String& thumbprint);

/** checkAuthenticode with text = "PASS: " or "REFUSED: " + detail; true unless refused. */
bool checkSignedFile (const juce::File& file, juce::String& text);

} // namespace brisel::orvolite
