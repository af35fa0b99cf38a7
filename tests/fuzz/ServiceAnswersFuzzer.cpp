// Any bytes as the body of the answers that are read where they are requested: the owned
// products, the pack ledger, a pack's download address and the paged sound list of a pack. Served by the stand-in service.
#include "tests/fuzz/FuzzSupport.h"

#include "install/DownloadAddress.h"
#include "model/CatalogRound.h"
#include "samples/PackService.h"

using namespace brisel::orvolite;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const bool first = fuzz::harnessSlot() == nullptr;
    auto& h = fuzz::harness (true);

    if (first)
        for (auto* path : { "/api/getOwnedProducts", "/api/getPackDownloads", "/api/packSamples", "/api/downloadPack" })
            h.answerWithBody (path);

    h.setBody (fuzz::bytesOf (data, size));

    juce::StringArray owned;
    const auto ownedAnswer = OrvoCatalog::fetchOwnedProducts ("someone@example.com", "fuzz-token", owned);

    if (! ownedAnswer.ok)
        ORVO_FUZZ_CHECK (owned.isEmpty());

    std::vector<samples::PackLedgerEntry> ledger;
    samples::fetchPackLedger ("fuzz-token", ledger);

    for (const auto& entry : ledger)
        ORVO_FUZZ_CHECK (entry.product == entry.product.toLowerCase());

    // A 200 body is read for its reason only; the address itself would come in a Location.
    juce::String address;
    requestDownloadAddress ("/api/downloadPack?product=fuzz", 1, "fuzz-token", address);
    ORVO_FUZZ_CHECK (address.isEmpty());

    std::vector<samples::Row> rows;
    samples::fetchPackSamples ("fuzz-pack", rows);
    fuzz::note (juce::String (owned.size()) + " owned, " + juce::String ((int) ledger.size()) + " ledger entries, "
                + juce::String ((int) rows.size()) + " rows");
    return 0;
}
