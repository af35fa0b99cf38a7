// Any bytes as a service answer, through the one JSON entrance and every reader on top of it that
// needs no request: the products manifest, a version row, the pack directory, the blog feed and the
// peaks of a sound. None may crash, hang or break what its header promises.
#include "tests/fuzz/FuzzSupport.h"

#include "catalog/OrvoCatalog.h"
#include "catalog/VersionRow.h"
#include "model/BlogFeed.h"
#include "platform/Json.h"
#include "samples/Pack.h"
#include "samples/PeaksJob.h"

#include <cmath>

using namespace brisel::orvolite;

namespace
{
    /** The deepest nesting the framework's parser would recurse to: strings in either quote are text. */
    int deepestNesting (const juce::String& text)
    {
        int depth = 0, deepest = 0;
        juce::juce_wchar quote = 0;
        bool escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (quote != 0)
            {
                if (escaped)         escaped = false;
                else if (c == '\\')  escaped = true;
                else if (c == quote) quote = 0;
            }
            else if (c == '"' || c == '\'')  quote = c;
            else if (c == '[' || c == '{')   deepest = juce::jmax (deepest, ++depth);
            else if (c == ']' || c == '}')   depth = juce::jmax (0, depth - 1);
        }

        return deepest;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::harness (false);
    const auto text = fuzz::textOf (data, size);
    const auto answer = parseJsonAnswer (text);

    // The entrance gives an object, an array or nothing; never a bare value.
    ORVO_FUZZ_CHECK (answer.isVoid() || answer.isObject() || answer.isArray());
    ORVO_FUZZ_CHECK (answer.isVoid() || deepestNesting (text) <= maxJsonNesting);

    // Every element keeps its place (an entry without an id is only not actionable).
    juce::Array<CatalogProduct> products;
    OrvoCatalog::parseProducts (answer, products);

    for (const auto& product : products)
        ORVO_FUZZ_CHECK (product.id.isNotEmpty() || ! product.isActionable());

    VersionRow row;
    row.latestVersion = "untouched";

    if (! readVersionRow (answer, "fuzz", row))
        ORVO_FUZZ_CHECK (! row.answered && row.latestVersion == "untouched");

    const auto readPacks = [] (const juce::var& list)
    {
        if (auto* elements = list.getArray())
            for (const auto& element : *elements)
            {
                samples::Pack pack;

                if (samples::parsePack (element, pack))
                    ORVO_FUZZ_CHECK (pack.releasedAt.length() <= 10);
            }
    };

    readPacks (answer);
    readPacks (jsonMember (unwrapData (answer), "packs"));

    for (const auto& post : blog::Feed::parse (text))
        post.dateText();

    fuzz::note (juce::String (products.size()) + " products, row " + (row.answered ? "read" : "refused"));

    auto peaks = samples::PeaksJob::parsePeaks (text);
    samples::PeaksJob::normalise (peaks);

    for (auto v : peaks)
        ORVO_FUZZ_CHECK (std::isfinite (v) && v >= 0.0f && v <= 1.0001f);

    return 0;
}
