/*
 * Turns the downloadable content of a catalog card into download jobs and measures how much of it
 * is already on disk. Sound banks come from a server manifest, while the de-reverb model is
 * described by a local override file or a built-in JSON text; both kinds pass the same number
 * reader and file name check. loadContentItems appends the jobs and has recountCardContent total
 * them, and missingContentItems later picks those still to fetch. Completeness is judged here by
 * file size alone; the SHA-256 is only carried along in the job.
 */
#include "model/ProductContent.h"

#include "base/DeviceId.h"
#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "platform/Folders.h"
#include "platform/Json.h"

#include <cmath>
#include <set>

namespace brisel::orvolite
{

namespace
{
    static constexpr juce::int64 bytesPerMb = 1048576;
    static constexpr juce::int64 minimumPerMb = 9437184;     // 90 % of a MiB, times ten
    // Rounded down to whole MB, so an accepted size_mb times bytesPerMb stays within
    // maxContentBytes.
    static constexpr int maxModelSizeMb = (int) (maxContentBytes / bytesPerMb);
    static constexpr juce::int64 maxManifestFileBytes = 65536;

    const juce::String builtInModelHost { "https://models.brisel.example" };

    /** A JSON number or numeric text as a 64-bit integer; false for anything that does not fit. */
    bool readInt64 (const juce::var& value, juce::int64& out)
    {
        // A bool would otherwise reach the text branch, where JUCE writes it as 1 or 0 and it
        // would pass for a number.
        if (value.isBool() || value.isObject() || value.isArray())
            return false;

        if (value.isInt() || value.isInt64())
        {
            out = (juce::int64) value;
            return true;
        }

        if (value.isDouble())
        {
            const auto d = (double) value;

            // A cast of a double outside the range is undefined; such a size is absurd anyway.
            if (! std::isfinite (d) || d <= -9.0e18 || d >= 9.0e18)
                return false;

            // The cast drops the fraction, so 12.9 becomes 12.
            out = (juce::int64) d;
            return true;
        }

        // A missing member reads as 0 and succeeds; for a bank that means the exact size is not
        // known.
        if (value.isVoid())
        {
            out = 0;
            return true;
        }

        const auto text = value.toString().trim();

        if (text.isEmpty())
        {
            out = 0;
            return true;
        }

        // Any 18 digits fit in 64 bits, whose largest value has 19. A lone minus sign fails as
        // empty, while -5 is read as such and left for the callers' range checks to refuse.
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 18)
            return false;

        out = text.getLargeIntValue();
        return true;
    }

    // Written as JSON text so that the built-in values go through the same parsing and checks as
    // an override file. Trailing slashes are trimmed, so a host set with or without them gives the
    // same address.
    juce::String builtInManifestText()
    {
        const auto host = config::resolveSetting ("DEREVERB_MODEL_HOST", builtInModelHost).value.trimCharactersAtEnd ("/");
        auto manifest = new juce::DynamicObject();
        manifest->setProperty ("model", "Brisel de-echo de-reverb");
        manifest->setProperty ("url", host + builtInModelPath);
        manifest->setProperty ("filename", builtInModelFileName);
        manifest->setProperty ("size_mb", builtInModelSizeMb);
        manifest->setProperty ("sha256", builtInModelSha256);
        return juce::JSON::toString (juce::var (manifest), true);
    }

    juce::String contentDeniedText (const ApiResult& result)
    {
        if (result.status == 0)
            return "The content catalog could not be reached.";

        // Tested before the general reason, so an expired session shows its own text instead of
        // the raw reason.
        if (result.status == 401 || result.reason == "unauthorized")
            return OrvoCatalog::sessionRenewedText;

        if (result.reason.isNotEmpty())
            return "Content unavailable (" + result.reason + ").";

        return "Content unavailable.";
    }

    // Both the id "warm_pads" and, when the id is empty, the file "warm_pads.bin" give "WARM
    // PADS".
    juce::String titleOf (const BankEntry& bank)
    {
        auto title = bank.bankId.isNotEmpty() ? bank.bankId : bank.file.upToLastOccurrenceOf (".", false, false);
        return title.replaceCharacter ('_', ' ').toUpperCase();
    }
    // Takes the best size known: exact, then nominal, then the minimum. Totals built from it can
    // therefore be estimates.
    juce::int64 sizeOf (const ContentDownloader::Job& item)
    {
        if (item.expectedBytes > 0)
            return item.expectedBytes;

        return item.nominalBytes > 0 ? item.nominalBytes : item.minimumBytes;
    }

    // With an exact size the file must match it to the byte. Otherwise reaching the minimum is
    // enough, and the floor of 1 keeps an empty file from counting as complete.
    bool isComplete (const ContentDownloader::Job& item)
    {
        const auto file = item.folder.getChildFile (item.fileName);

        if (item.fileName.isEmpty() || ! file.existsAsFile())
            return false;

        const auto size = file.getSize();

        if (item.expectedBytes > 0)
            return size == item.expectedBytes;

        return size >= juce::jmax ((juce::int64) 1, item.minimumBytes);
    }
} // namespace

// Accepts only a name that stays a single entry inside its folder, since the callers join it to a
// content folder.
bool isPlainContentFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\"))
        return false;

    // JUCE skips leading white space when it joins a child path and can read a leading ~ as the
    // home folder, so such a name could lead to a different file.
    if (name.startsWithChar ('~') || juce::CharacterFunctions::isWhitespace (name[0]))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    // JUCE strips characters it does not allow and shortens long names. A name that would change
    // is refused, not repaired: "a:b.bin" fails here.
    return juce::File::createLegalFileName (name) == name;
}

// Trimming and upper case give one folder per product, however the id is written.
juce::File contentFolderOf (const juce::String& productId)
{
    return platform::dataFolder().getChildFile (productId.trim().toUpperCase());
}

juce::File modelManifestOverrideFile()
{
    return contentFolderOf (dereverbProductId).getChildFile (modelManifestFileName);
}

// Appends the accepted banks to the caller's array and leaves it untouched on any refusal. An
// answer without a true "valid" member is a failure even when the HTTP call itself went well.
ApiResult fetchBankManifest (const juce::String& productId, const juce::String& deviceIdText,
                             const juce::String& token, juce::Array<BankEntry>& banks)
{
    auto body = new juce::DynamicObject();
    body->setProperty ("product", productId);
    body->setProperty ("device_id", deviceIdText);

    auto result = callApi (config::apiBaseUrl() + "/api/getBankManifest", "POST", juce::var (body), token);
    const auto& answer = result.json;
    const bool isObject = isJsonObject (answer);

    if (! isObject || ! jsonBool (jsonMember (answer, "valid")))
    {
        result.ok = false;

        if (result.reason.isEmpty() && isObject)
            result.reason = jsonValueText (jsonMember (answer, "reason"));

        logRedacted ("[Content] " + productId + " manifest DENIED reason=" + result.reason + " http=" + juce::String (result.status));
        return result;
    }

    // If "banks" is absent or not an array the pointer is null, and the result is a manifest with
    // no items, not an error.
    const auto* elements = jsonMember (answer, "banks").getArray();

    // An overlong list is refused whole, before any entry is read, instead of being cut to the
    // limit.
    if (elements != nullptr && elements->size() > maxBankEntries)
    {
        result.ok = false;
        result.reason = "too many items";
        logRedacted ("[Content] " + productId + " manifest REFUSED: " + juce::String (elements->size())
                     + " items, more than " + juce::String (maxBankEntries));
        return result;
    }

    juce::Array<BankEntry> kept;
    std::set<juce::String> files;   // lower case: the same name in another case is the same file on Windows

    if (elements != nullptr)
        for (const auto& element : *elements)
        {
            if (! isJsonObject (element))
                continue;

            BankEntry entry;
            entry.bankId = jsonValueText (jsonMember (element, "bank_id"));
            entry.file = jsonValueText (jsonMember (element, "file"));
            entry.url = jsonValueText (jsonMember (element, "url"));
            entry.sha256 = jsonValueText (jsonMember (element, "sha256")).trim().toLowerCase();

            if (entry.file.isEmpty() || entry.url.isEmpty())
                continue;

            // The order of the checks matters: a name enters the set only after its form and size
            // have passed, so a refused entry does not block a later good one with the same file.
            // Of two good entries the first wins.
            juce::String problem;

            if (! isPlainContentFileName (entry.file))
                problem = "the file name is not a plain name";
            else if (! readInt64 (jsonMember (element, "size_bytes"), entry.sizeBytes)
                     || entry.sizeBytes < 0 || entry.sizeBytes > maxContentBytes)
                problem = "the size is not believable";
            else if (! files.insert (entry.file.toLowerCase()).second)
                problem = "another bank has the same file";

            if (problem.isNotEmpty())
            {
                logRedacted ("[Content] " + productId + " bank " + (entry.bankId.isNotEmpty() ? entry.bankId : entry.file)
                             + " REFUSED: " + problem);
                continue;
            }

            kept.add (entry);
        }

    banks.addArray (kept);
    logRedacted ("[Content] " + productId + " manifest -> " + juce::String (kept.size()) + " item(s)");
    return result;
}

// An override file replaces the built-in manifest completely. If it is too large or does not
// parse, there is no return to the built-in values; only the file name gets a fallback.
ModelManifest loadModelManifest()
{
    ModelManifest manifest;
    const auto overrideFile = modelManifestOverrideFile();
    juce::String text;

    if (overrideFile.existsAsFile())
    {
        manifest.source = "override";

        // A manifest is a few hundred bytes; a huge file is not read into memory.
        if (overrideFile.getSize() <= maxManifestFileBytes)
            text = overrideFile.loadFileAsString();
    }
    else
    {
        manifest.source = "built-in";
        text = builtInManifestText();
    }

    const auto json = parseJsonAnswer (text);

    if (isJsonObject (json))
    {
        juce::int64 size = 0;
        manifest.url = jsonValueText (jsonMember (json, "url"));
        manifest.filename = jsonValueText (jsonMember (json, "filename"));
        manifest.sha256 = jsonValueText (jsonMember (json, "sha256")).trim().toLowerCase();

        juce::String problem;

        // An empty file name passes, because the fallback below fills it in.
        if (! readInt64 (jsonMember (json, "size_mb"), size) || size < 0 || size > maxModelSizeMb)
            problem = "the size is not believable";
        else if (manifest.filename.isNotEmpty() && ! isPlainContentFileName (manifest.filename))
            problem = "the file name is not a plain name";

        if (problem.isNotEmpty())
        {
            logRedacted ("[Content] " + dereverbProductId + " model manifest (" + manifest.source + ") REFUSED: " + problem);
            // All fields are cleared together so that no part of a refused manifest is used. The
            // result then has the fallback name but no address.
            manifest.url = {};
            manifest.filename = {};
            manifest.sha256 = {};
            size = 0;
        }

        manifest.sizeMb = (int) size;
    }

    if (manifest.filename.isEmpty())
        manifest.filename = modelFallbackFileName;

    return manifest;
}

// The manifest gives the model's size only in whole MB, so expectedBytes stays 0 and completeness
// rests on minimumBytes.
ContentDownloader::Job modelContentJob()
{
    const auto manifest = loadModelManifest();
    ContentDownloader::Job job;
    job.productId = dereverbProductId;
    job.itemId = manifest.filename.upToLastOccurrenceOf (".", false, false);
    job.title = "DE-REVERB MODEL";
    job.folder = contentFolderOf (dereverbProductId).getChildFile ("models");
    job.fileName = manifest.filename;
    job.url = manifest.url;
    job.expectedBytes = 0;
    job.sha256 = manifest.sha256;

    // At least 1 MB is assumed, so a size of 0 still demands a real file. For 120 MB the nominal
    // size is 125829120 bytes and the minimum 113246208; multiplying before dividing by ten keeps
    // the fraction out of the constant.
    const juce::int64 n = manifest.sizeMb < 2 ? 1 : manifest.sizeMb;
    job.nominalBytes = n * bytesPerMb;
    job.minimumBytes = n * minimumPerMb / 10;
    return job;
}

// Jobs are appended, so the card should arrive with an empty list. When the banks cannot be
// listed, contentApplies is set, contentLoaded is not set here, and contentMessage holds the
// cause.
void loadContentItems (CatalogCard& card, const OrvoCatalog::Session& session)
{
    // The model needs neither a session nor a device id, so it is handled before those checks.
    if (card.id == dereverbProductId)
    {
        card.contentApplies = true;
        card.contentLoaded = true;
        card.contentItems.push_back (modelContentJob());
        recountCardContent (card);
        return;
    }

    if (card.id != soundBanksProductId)
        return;

    card.contentApplies = true;

    if (session.token.isEmpty())
    {
        card.contentMessage = "Sign in to download the sound banks.";
        return;
    }

    const auto device = deviceId();

    if (device.isEmpty())
    {
        card.contentMessage = "This device could not be identified.";
        return;
    }

    juce::Array<BankEntry> banks;
    const auto result = fetchBankManifest (soundBanksProductId, device, session.token, banks);

    if (! result.ok)
    {
        card.contentMessage = contentDeniedText (result);
        return;
    }

    const auto folder = contentFolderOf (card.id);

    for (const auto& bank : banks)
    {
        ContentDownloader::Job job;
        job.productId = card.id;
        job.itemId = bank.bankId.isNotEmpty() ? bank.bankId : bank.file;
        job.title = titleOf (bank);
        job.folder = folder;
        job.fileName = bank.file;
        job.url = bank.url;
        // 0 when the manifest gave no size; the card's sizes then stop counting as exact.
        job.expectedBytes = bank.sizeBytes;
        job.sha256 = bank.sha256;
        card.contentItems.push_back (std::move (job));
    }

    // Set only after a successful answer, and also when that answer lists no banks.
    card.contentLoaded = true;
    recountCardContent (card);
}

// Starts from zero and looks at the disk again, so it can be repeated after files change. An
// incomplete file counts as missing in full: with items of 300 and 200 bytes and only the first
// complete, the total is 500 and 200 are missing.
void recountCardContent (CatalogCard& card)
{
    card.contentBytesTotal = 0;
    card.contentBytesMissing = 0;
    card.contentItemsComplete = 0;
    card.contentSizesExact = true;

    for (const auto& item : card.contentItems)
    {
        const auto size = sizeOf (item);
        card.contentBytesTotal += size;

        // One item without an exact size is enough to mark the whole card's sizes as inexact.
        if (item.expectedBytes <= 0)
            card.contentSizesExact = false;

        if (isComplete (item))
            ++card.contentItemsComplete;
        else
            card.contentBytesMissing += size;
    }
}

// Checks the disk afresh instead of using the card's counters, so the list can differ from an
// earlier recount. The jobs are copies in the card's order.
std::vector<ContentDownloader::Job> missingContentItems (const CatalogCard& card)
{
    std::vector<ContentDownloader::Job> missing;

    for (const auto& item : card.contentItems)
        if (! isComplete (item))
            missing.push_back (item);

    return missing;
}

} // namespace brisel::orvolite
