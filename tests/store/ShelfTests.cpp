/*
 * Checks how product cards are ordered for the library, the store and the offers, and how the
 * shelf chooses between an offer and blog posts. The ordering tests build cards, sort them and
 * compare the ids. The picking tests depend on the global shelfRotation, which they set through a
 * scoped helper so that its old value returns afterwards.
 */
#include "model/OrvoModel.h"
#include "store/ShelfPicks.h"
#include "store/ShelfTile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>

// Set ORVO_SHELF_GALLERY to a .png path to have a picture of the tiles in their states written.

using namespace brisel::orvolite;

namespace
{

CatalogCard card (const juce::String& id, const juce::String& releasedAt = {}, const juce::String& category = {},
                  int position = 0, const juce::String& name = {})
{
    // Defaults matter to the orders: no date, an empty category id and position 0 describe an
    // undated product without a category. A missing name falls back to the id.
    CatalogProduct product;
    product.id = id;
    product.name = name.isEmpty() ? id : name;
    product.releasedAt = releasedAt;
    product.pluginCategory.id = category;
    product.pluginCategory.position = position;
    return CatalogCard (product);
}

juce::StringArray idsOf (const std::vector<CatalogCard>& cards)
{
    juce::StringArray ids;
    for (const auto& c : cards)
        ids.add (c.id);
    return ids;
}

std::vector<CatalogCard> sorted (std::vector<CatalogCard> cards, bool (*order) (const CatalogCard&, const CatalogCard&))
{
    // The sort is stable, so cards the order treats as equal keep their input sequence; the
    // undated cards below rely on it.
    std::stable_sort (cards.begin(), cards.end(), order);
    return cards;
}

// Has to be a named variable: a temporary would put the old rotation back at the end of its own
// statement.
struct ScopedRotation
{
    explicit ScopedRotation (int r) : previous (shelfRotation) { shelfRotation = r; }
    ~ScopedRotation() { shelfRotation = previous; }
    int previous;
};

} // namespace

TEST (ShelfOrders, LibraryStoreAndOfferOrders)
{
    // Newest comes first and undated last. The spaces around the January date must not affect its
    // place.
    EXPECT_EQ (idsOf (sorted ({ card ("may", "2024-05-01"), card ("none"), card ("jan", " 2025-01-10 ") }, face::libraryOrder)),
               juce::StringArray ({ "jan", "may", "none" }));
    EXPECT_EQ (idsOf (sorted ({ card ("u1"), card ("d", "2020-01-01"), card ("u2", "  ") }, face::libraryOrder)),
               juce::StringArray ({ "d", "u1", "u2" }));

    // The card without a category comes last although its position 0 is the lowest number.
    EXPECT_EQ (idsOf (sorted ({ card ("plain"), card ("a2", {}, "a", 2), card ("b1", {}, "b", 1) }, face::storeOrder)),
               juce::StringArray ({ "b1", "a2", "plain" }));
    // All positions are 1, so the category ids decide, and upper-case letters sort before
    // lower-case ones: "Dyn", "cmp", "dyn".
    EXPECT_EQ (idsOf (sorted ({ card ("y", {}, "dyn", 1), card ("x", {}, "Dyn", 1), card ("z", {}, "cmp", 1) }, face::storeOrder)),
               juce::StringArray ({ "x", "z", "y" })) << "equal positions compare ids, case-sensitive";
    // The leading "Brisel " does not count, which leaves Aero, box 2 and Box 10. Natural order
    // puts 2 before 10, where plain text would not.
    EXPECT_EQ (idsOf (sorted ({ card ("ten", {}, "a", 1, "Brisel Box 10"), card ("two", {}, "a", 1, "box 2"),
                                card ("zed", {}, "a", 1, "Brisel Aero") }, face::storeOrder)),
               juce::StringArray ({ "zed", "two", "ten" })) << "display names, natural, case ignored";
    EXPECT_EQ (idsOf (sorted ({ card ("q", {}, {}, 0, "Quay"), card ("p", {}, {}, 0, "Brisel Pier") }, face::storeOrder)),
               juce::StringArray ({ "p", "q" }));

    EXPECT_EQ (idsOf (face::offerCandidates ({ card ("u1"), card ("old", "2023-01-01"), card ("u2"), card ("new", "2024-01-01") })),
               juce::StringArray ({ "new", "old", "u1", "u2" }));
    EXPECT_EQ (idsOf (face::offerCandidates ({ card ("c"), card ("a"), card ("b") })), juce::StringArray ({ "c", "a", "b" }));
}

TEST (ShelfPicks, OfferOrBlogPosts)
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    OrvoModel model;

    auto owned = card ("own", "2025-02-01");
    owned.owned = true;
    auto gratis = card ("gratis", "2025-03-01");
    gratis.free = true;

    {
        ScopedRotation rotation (3);
        // Owned and free products are no offers, so newer and older remain in that order, and 3 %
        // 2 = 1 selects older.
        model.setCardsForTesting ({ owned, card ("older", "2024-01-01"), gratis, card ("newer", "2024-06-01") });
        const auto band = face::pickShelfBand (model, 5);
        EXPECT_EQ (band.kind, 1);
        EXPECT_TRUE (band.planTile);
        EXPECT_EQ (band.offerProductId, "older") << "3 mod 2 picks the second of newest-first";
        EXPECT_EQ (band.blogCount, 0);
    }

    model.setCardsForTesting ({ owned, gratis });

    struct Case { int posts, blogCount; };
    // With nothing to offer, the count of posts is limited to 0 to 2: 5 gives 2, and -3 gives 0.
    for (const auto& c : { Case { 5, 2 }, Case { 1, 1 }, Case { 0, 0 }, Case { -3, 0 } })
    {
        const auto band = face::pickShelfBand (model, c.posts);
        EXPECT_EQ (band.kind, 2) << c.posts;
        EXPECT_FALSE (band.planTile);
        EXPECT_TRUE (band.offerProductId.isEmpty());
        EXPECT_EQ (band.blogCount, c.blogCount) << c.posts;
    }

    struct PickCase { int rotation, count, wanted; std::vector<int> indices; };
    // Picking starts at rotation % count and wraps: 7 % 3 = 1 gives 1, 2, and 2 % 3 = 2 gives 2,
    // 0. One post is not repeated to fill two places, and a count of 0 must return before the
    // modulo.
    const PickCase picks[] {
        { 7, 3, 2, { 1, 2 } },
        { 7, 1, 2, { 0 } },
        { 2, 3, 2, { 2, 0 } },
        { 7, 0, 2, {} },
        { 7, 3, 0, {} },
    };

    for (const auto& p : picks)
    {
        ScopedRotation rotation (p.rotation);
        EXPECT_EQ (face::pickBlogPosts (p.count, p.wanted), p.indices) << p.rotation << " " << p.count << " " << p.wanted;
    }
}
