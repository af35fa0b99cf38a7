#pragma once

#include "service/ApiClient.h"
#include "samples/Pack.h"

#include <vector>

/*  The pack service's three calls. Each blocks, touches no model state and may run on any thread;
    the address is the API base followed by the path. Keys are read in camelCase only.
*/
namespace brisel::orvolite::samples
{

/** One element of the pack ledger: a pack (or one of its samples) the user has downloaded before. */
struct PackLedgerEntry
{
    juce::String product;           // lower-cased
    juce::String sampleId;          // empty for a whole-pack entry
    juce::String firstDownloadedAt;
    juce::String lastDownloadedAt;
    int downloadCount = 0;
};

/** At most this many further pages are asked for after the first. */
static constexpr int mostFurtherPages = 40;

/** GET "/api/packDirectory" without a token; the usable packs of "packs". */
ApiResult fetchPackDirectory (std::vector<Pack>& packs);

/** GET "/api/getPackDownloads" with the token; the entries of "downloads" with a product. */
ApiResult fetchPackLedger (const juce::String& token, std::vector<PackLedgerEntry>& entries);

/** GET "/api/packSamples?product=<key>" page by page without a token; the usable rows of every page.
    A failed page ends the paging and its result is returned. */
ApiResult fetchPackSamples (const juce::String& packKey, std::vector<Row>& rows);

/** Letters, digits, "_-.~()" as they are; every other UTF-8 byte as "%" and two upper-case hex digits. */
juce::String escapePackKey (const juce::String& text);

} // namespace brisel::orvolite::samples
