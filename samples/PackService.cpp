/*
 * Fetches the pack directory, the download ledger and the samples of one pack, and turns the JSON
 * answers into typed values. Each fetch follows the same path: get() makes the call, unwrapData()
 * and arrayMember() lead to the list, and its elements are read one by one, with unusable ones
 * skipped. Results are appended to the caller's vector, and the returned ApiResult reports on the
 * call, so an answer without the expected array still succeeds and adds nothing. Only
 * fetchPackSamples() may make several calls.
 */
#include "samples/PackService.h"

#include "base/Settings.h"
#include "base/LogRedaction.h"
#include "samples/JsonFields.h"

namespace brisel::orvolite::samples
{

namespace
{
    ApiResult get (const juce::String& path, const juce::String& token)
    {
        return callApi (config::apiBaseUrl() + path, "GET", juce::var(), token);
    }

    const juce::Array<juce::var>* arrayMember (const juce::var& object, const juce::Identifier& key)
    {
        // A missing, null or non-array member gives nullptr, so callers need a single test. The
        // pointer leads into the JSON value's own storage, which must stay alive while it is used.
        if (! json::isPresent (object, key))
            return nullptr;

        return object.getDynamicObject()->getProperty (key).getArray();
    }
} // namespace

juce::String escapePackKey (const juce::String& text)
{
    juce::String escaped;
    const char* bytes = text.toRawUTF8();

    // Works on UTF-8 bytes, not characters: a space becomes "%20", a tab "%09" and "é" the two
    // groups "%C3%A9". The tests against 0x80 keep a byte of a multi-byte character from passing
    // as a letter.
    for (auto* p = bytes; *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;

        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            escaped << (char) c;
        else if (juce::String ("_-.~()").containsChar ((juce::juce_wchar) c) && c < 0x80)
            escaped << (char) c;
        else
            escaped << "%" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2);
    }

    return escaped;
}

ApiResult fetchPackDirectory (std::vector<Pack>& packs)
{
    auto result = get ("/api/packDirectory", {});

    if (! result.ok)
        return result;

    int refused = 0;

    if (auto* array = arrayMember (unwrapData (result.json), "packs"))
    {
        for (const auto& element : *array)
        {
            // A fresh Pack for each element, since parsePack() may leave a refused one partly
            // filled.
            Pack pack;

            if (parsePack (element, pack))
                packs.push_back (std::move (pack));
            else
                ++refused;
        }
    }

    if (refused > 0)
        logRedacted ("[PackDirectory] " + juce::String (refused) + " pack COZULEMEDI ve atlandi; "
                     + juce::String ((int) packs.size()) + " pack geldi");

    juce::StringArray ids;

    for (const auto& pack : packs)
        ids.add (pack.id);

    logRedacted ("[PackDirectory] " + juce::String ((int) packs.size()) + " pack: " + ids.joinIntoString (", "));
    return result;
}

ApiResult fetchPackLedger (const juce::String& token, std::vector<PackLedgerEntry>& entries)
{
    auto result = get ("/api/getPackDownloads", token);

    if (! result.ok)
        return result;

    if (auto* array = arrayMember (unwrapData (result.json), "downloads"))
    {
        for (const auto& element : *array)
        {
            PackLedgerEntry entry;
            // Lower-cased here, while Pack::id keeps the service's spelling, so the two are
            // matched only after lowering the id.
            entry.product = json::text (element, "product").toLowerCase();

            if (entry.product.isEmpty())
                continue;

            entry.sampleId = json::text (element, "sampleId");
            entry.firstDownloadedAt = json::text (element, "firstDownloadedAt");
            entry.lastDownloadedAt = json::text (element, "lastDownloadedAt");
            entry.downloadCount = json::integer (element, "downloadCount", 0);
            entries.push_back (std::move (entry));
        }
    }

    logRedacted ("[PackLedger] " + juce::String ((int) entries.size()) + " satir");
    return result;
}

ApiResult fetchPackSamples (const juce::String& packKey, std::vector<Row>& rows)
{
    int page = 1;
    // Runs on across pages and counts refused rows: after a first page of 50 elements, the next
    // page starts at 51.
    int position = 0;
    int furtherPages = 0;
    ApiResult result;

    for (;;)
    {
        auto path = "/api/packSamples?product=" + escapePackKey (packKey);

        if (page > 1)
            path << "&page=" << page;

        result = get (path, {});

        // A failure on a later page returns that failed result, but rows from earlier pages stay
        // in the caller's vector.
        if (! result.ok)
            return result;

        const auto answer = unwrapData (result.json);
        int refused = 0;

        if (auto* array = arrayMember (answer, "samples"))
        {
            for (const auto& element : *array)
            {
                Row row;

                if (parseRow (element, packKey, ++position, row))
                    rows.push_back (std::move (row));
                else
                    ++refused;
            }
        }

        if (refused > 0)
            logRedacted ("[PackSamples] " + juce::String (refused) + " ornek satiri COZULEMEDI ve atlandi (" + packKey
                         + " sayfa " + juce::String (page) + ")");

        if (! json::isPresent (answer, "next"))
            break;

        const auto next = json::integer (answer, "next", 0);

        // The page number has to rise, or the loop could ask for the same pages for ever. On page
        // 3, a "next" of 3 or 2 ends it and 5 goes straight to page 5; a value with no numeric
        // form reads as 0 and ends it too.
        if (next <= page)
            break;

        page = next;

        // A rising "next" alone would not end the loop, so the number of rounds is bounded as
        // well. Stopping here still returns the last call's successful result with the rows
        // gathered so far.
        if (++furtherPages >= mostFurtherPages)
            break;
    }

    logRedacted ("[PackSamples] " + packKey + ": " + juce::String ((int) rows.size()) + " satir");
    return result;
}

} // namespace brisel::orvolite::samples
