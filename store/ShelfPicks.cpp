/*
 * Orders catalogue cards and chooses what the shelf band shows. pickShelfBand filters the model's
 * cards, orders them through offerCandidates and takes one by the shared rotation, or falls back
 * to a number of blog posts when no card is left. pickBlogPosts starts from the same rotation.
 * These functions read the rotation without changing it, so the same input gives the same picks
 * until it is set again.
 */
#include "store/ShelfPicks.h"

#include "model/OrvoModel.h"
#include "store/ProductState.h"

#include <algorithm>

namespace brisel::orvolite
{
int shelfRotation = 0;
}

namespace brisel::orvolite::face
{
namespace
{
    // A negative rotation never reaches here from the main view; keep the pick in range anyway.
    int rotatedIndex (int size)
    {
        // The remainder keeps the sign of the rotation: -1 with size 5 gives -1, which becomes 4.
        // Size must be above 0, so both callers rule out an empty list first.
        const auto r = shelfRotation % size;
        return r < 0 ? r + size : r;
    }
}

bool libraryOrder (const CatalogCard& a, const CatalogCard& b)
{
    const auto ra = a.releasedAt.trim();
    const auto rb = b.releasedAt.trim();

    // Exactly one card has a date here, and a goes first if it is the one.
    if (ra.isEmpty() != rb.isEmpty())
        return rb.isEmpty();

    if (ra.isEmpty())
        return false;

    return ra.compare (rb) > 0;
}

bool storeOrder (const CatalogCard& a, const CatalogCard& b)
{
    const auto& ca = a.pluginCategory.id;
    const auto& cb = b.pluginCategory.id;

    if (ca.isEmpty() != cb.isEmpty())
        return cb.isEmpty();

    if (ca.isNotEmpty())
    {
        if (a.pluginCategory.position != b.pluginCategory.position)
            return a.pluginCategory.position < b.pluginCategory.position;

        // Categories that share a position are separated by id; otherwise their cards would mix by
        // name.
        if (ca != cb)
            return ca.compare (cb) < 0;
    }

    // Compares the names as shown, so a leading "Brisel " does not affect the order.
    return displayName (a.id, a.name).compareNatural (displayName (b.id, b.name), false) < 0;
}

std::vector<CatalogCard> offerCandidates (std::vector<CatalogCard> cards)
{
    std::vector<CatalogCard> dated, undated;

    for (auto& card : cards)
        (card.releasedAt.trim().isNotEmpty() ? dated : undated).push_back (std::move (card));

    std::stable_sort (dated.begin(), dated.end(),
                      [] (const CatalogCard& a, const CatalogCard& b) { return a.releasedAt.compare (b.releasedAt) > 0; });

    for (auto& card : undated)
        dated.push_back (std::move (card));

    return dated;
}

ShelfBand pickShelfBand (const OrvoModel& model, int numberOfPosts)
{
    std::vector<CatalogCard> candidates;

    for (const auto& card : model.cards)
        if (! card.free && ! card.owned)
            candidates.push_back (card);

    const auto ordered = offerCandidates (std::move (candidates));
    ShelfBand band;

    if (! ordered.empty())
    {
        band.kind = 1;
        band.offerProductId = ordered[(size_t) rotatedIndex ((int) ordered.size())].id;
        band.planTile = true;
        return band;
    }

    band.kind = 2;
    // Clamped to 0..2: five posts give 2, and a negative count gives 0.
    band.blogCount = juce::jmin (juce::jmax (numberOfPosts, 0), 2);
    return band;
}

std::vector<int> pickBlogPosts (int count, int wanted)
{
    std::vector<int> picks;

    if (count <= 0 || wanted <= 0)
        return picks;

    const auto start = rotatedIndex (count);

    // With count 5, wanted 3 and start 4 the picks are 4, 0, 1. Stopping at count keeps a post
    // from appearing twice.
    for (int i = 0; i < juce::jmin (count, wanted); ++i)
        picks.push_back ((start + i) % count);

    return picks;
}

} // namespace brisel::orvolite::face
