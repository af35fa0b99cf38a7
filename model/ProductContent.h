#pragma once

#include "model/CatalogRound.h"

namespace brisel::orvolite
{

/** One sound bank as the bank manifest lists it. */
struct BankEntry
{
    juce::String bankId;
    juce::String file;
    juce::String url;
    juce::int64 sizeBytes = 0;
    juce::String sha256;      // trimmed, lower case
};

/** The de-reverb model's manifest. */
struct ModelManifest
{
    juce::String url;
    juce::String filename;
    juce::String sha256;      // trimmed, lower case
    int sizeMb = 0;
    juce::String source;      // "override" or "built-in"
};

// Products with downloadable content, by exact id.
inline const juce::String soundBanksProductId  { "glima" };
inline const juce::String dereverbProductId    { "ostrel" };

inline const juce::String modelManifestFileName { "dereverb_manifest.json" };
inline const juce::String modelFallbackFileName { "reverb_hq.onnx" };

/** The path of the built-in model below the model host (setting "DEREVERB_MODEL_HOST"). */
inline const juce::String builtInModelPath { "/brisel-ostrel/deecho_dereverb.onnx" };
inline const juce::String builtInModelFileName { "deecho_dereverb.onnx" };
static constexpr int builtInModelSizeMb = 106;
/** The SHA-256 of the built-in model file. */
inline const juce::String builtInModelSha256 { "6d58d2057a5a9c274458c12714a621e4a5c6128803e88361dc24690d86e650dc" };

/** A bank list longer than this is refused whole; no real account has that many banks. */
static constexpr int maxBankEntries = 4096;
/** Larger sizes than this are not believed (a bank or the model). */
static constexpr juce::int64 maxContentBytes = (juce::int64) 64 * 1024 * 1024 * 1024;

/** Fills a card's content fields while the round builds it: the de-reverb model for "ostrel", the
    user's sound banks for "glima" (may block on the network), nothing for other ids. Worker thread. */
void loadContentItems (CatalogCard& card, const OrvoCatalog::Session& session);

/** Blocking POST of the bank manifest. Entries are appended only when the answer is "valid"; each
    entry has a plain file name, a believable size and a file no earlier entry names. Any thread. */
ApiResult fetchBankManifest (const juce::String& productId, const juce::String& deviceId,
                             const juce::String& token, juce::Array<BankEntry>& banks);

/** The product's content folder: the data folder / the id trimmed and upper-cased. */
juce::File contentFolderOf (const juce::String& productId);

/** The local override manifest, "OSTREL" / "dereverb_manifest.json" in the data folder. */
juce::File modelManifestOverrideFile();

/** The built-in or the overriding model manifest; an unusable manifest leaves the address empty.
    Reads the disk; any thread. */
ModelManifest loadModelManifest();

/** The one content item of the Ostrel product, from loadModelManifest. */
ContentDownloader::Job modelContentJob();

/** True for a name that stays inside its folder as it is: not blank, no separators, not "." or "..",
    no leading "~" or white space, and unchanged by the framework's legal-name rule. */
bool isPlainContentFileName (const juce::String& name);

/** Recounts one card's content totals from its items and the files on disk. */
void recountCardContent (CatalogCard& card);

/** The card's items, in order, whose file is not complete on disk. */
std::vector<ContentDownloader::Job> missingContentItems (const CatalogCard& card);

} // namespace brisel::orvolite
