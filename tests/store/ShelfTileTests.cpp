/*
 * Paints shelf tiles into off-screen images and judges them by their pixels, without a window.
 * Each test fills in an Item, builds a ShelfTile on the fixture's model and passes it to
 * paintTile, then samples points or counts pixels in an area. The positions are worked out for
 * tiles of 300 x 170, or 300 x 88 when compact, so a change to the tile layout means changing
 * these numbers too. The last test makes a contact sheet for people to look at and runs only on
 * request.
 */
#include "model/OrvoModel.h"
#include "store/ShelfTile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

// Set ORVO_SHELF_GALLERY to a .png path to have a picture of the tiles in their states written.

using namespace brisel::orvolite;
using face::ShelfTile;

namespace
{

constexpr int tileWidth = 300;
constexpr int tileHeight = 170;
constexpr int compactHeight = 88;

// Calls paintButton directly with the hover state as an argument, so no mouse or message loop is
// involved. The software image type keeps the pixels in ordinary memory for reading back.
juce::Image paintTile (ShelfTile& tile, int width, int height, bool hovered = false)
{
    tile.setBounds (0, 0, width, height);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    tile.paintButton (g, hovered, false);
    return image;
}

/** Pixels in the area that differ from the colour by more than a little in any channel. */
int pixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // A difference of 2 in a channel is still accepted and 3 counts, which leaves room for
    // rounding in blending. Alpha is not compared.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) > 2 || std::abs (p.getGreen() - colour.getGreen()) > 2
                || std::abs (p.getBlue() - colour.getBlue()) > 2)
                ++count;
        }

    return count;
}

// The texts stay the same whatever the id, so tests clear or replace those that would disturb
// their pixel counts.
ShelfTile::Item offer (const juce::String& productId)
{
    ShelfTile::Item item;
    item.kicker = "IN STORE";
    item.title = "BRAXO";
    item.subtitle = "ONE-KNOB VINTAGE";
    item.productId = productId;
    item.accent = juce::Colour (0xff5dcaa5);
    item.accentStripe = true;
    return item;
}

struct TileFixture : ::testing::Test
{
    // Declared before the model, so the model is created with the test folders in place and
    // destroyed while they still exist.
    brisel::orvolite::testing::ScopedDataFolders folders;
    OrvoModel model;
};

} // namespace

TEST_F (TileFixture, CompactTilesDrawNoPictureSubtitleOrThumbnail)
{
    const juce::Colour card (0xff131417);

    // Only a subtitle: nothing may show in the text rows of a compact tile.
    auto item = offer ("braxo");
    item.kicker.clear();
    item.title.clear();
    item.accentStripe = false;
    ShelfTile compact (model, item, true);
    const auto image = paintTile (compact, tileWidth, compactHeight);
    // The margin of 2 pixels leaves out the border. With kicker, title and stripe off, any
    // differing pixel would come from something a compact tile must not draw.
    EXPECT_EQ (pixelsOtherThan (image, { 2, 2, tileWidth - 4, compactHeight - 4 }, card), 0)
        << "no scene picture, no shade and no subtitle";

    auto packItem = offer ("ilvo");
    // The address refuses connections, so no artwork arrives and the thumbnail can show no more
    // than its frame.
    packItem.artworkURLs = { brisel::orvolite::testing::refusedAddress() + "/ilvo.png" };
    packItem.accentStripe = false;
    packItem.kicker.clear();
    packItem.title.clear();
    packItem.subtitle.clear();
    ShelfTile packCompact (model, packItem, true);
    EXPECT_EQ (pixelsOtherThan (paintTile (packCompact, tileWidth, compactHeight), { 2, 2, tileWidth - 4, compactHeight - 4 }, card), 0)
        << "no thumbnail frame when compact";

    ShelfTile packFull (model, packItem, false);
    const auto full = paintTile (packFull, tileWidth, tileHeight);
    // The thumbnail starts at x = 300 - 105 = 195, and this strip is its left edge, one pixel wide
    // and 60 high. The background is sampled at x = 190, just outside it, and more than 50 of the
    // 60 pixels have to differ.
    const juce::Rectangle<int> frameEdge (tileWidth - 105, 30, 1, 60);
    const auto background = full.getPixelAt (tileWidth - 110, 60);
    EXPECT_GT (pixelsOtherThan (full, frameEdge, background), 50) << "the thumbnail's frame shows when not compact";
}

TEST_F (TileFixture, APackThumbnailStaysInItsSquare)
{
    // A wide red cover, as a pack cover that is not square: filling the square crops it, and the
    // crop must not spill over the texts or the card.
    const juce::String cover ("https://cdn.example.com/wide-cover.png");
    // Scaled to the square's height of 88, a 400 x 100 cover becomes 352 wide, 264 more than the
    // square. Without clipping that surplus would land on the card.
    juce::Image wide (juce::Image::RGB, 400, 100, true);
    wide.clear (wide.getBounds(), juce::Colours::red);
    // Places the cover where the artwork cache keeps the file for this address, so the tile can
    // find it without a download. This has to happen before the tile is painted.
    auto file = ArtworkCache::fileFor (cover);
    file.getParentDirectory().createDirectory();
    {
        // The inner block closes the stream, so the whole PNG is on disk before a tile reads it.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (wide, out);
    }

    auto packItem = offer ("ilvo");
    packItem.artworkURLs = { cover };
    packItem.title.clear();
    packItem.subtitle.clear();
    packItem.kicker.clear();
    ShelfTile tile (model, packItem, false);
    const auto image = paintTile (tile, tileWidth, tileHeight);
    const juce::Rectangle<int> square (tileWidth - 105, 17, 88, 88);

    int inside = 0, outside = 0;
    for (int y = 0; y < tileHeight; ++y)
        for (int x = 0; x < tileWidth; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const bool red = p.getRed() > 200 && p.getGreen() < 60 && p.getBlue() < 60;
            (square.contains (x, y) ? inside : outside) += red ? 1 : 0;
        }

    // The square holds 88 * 88 = 7744 pixels and 6400 are required, which leaves some for the
    // frame and softened edges.
    EXPECT_GT (inside, 80 * 80) << "the cover fills its square";
    EXPECT_EQ (outside, 0) << "nothing of the cover outside the 88 x 88 square";
}

TEST_F (TileFixture, PictureShadeWashAndBorders)
{
    // A product whose picture has not arrived: the card, the shade without the wash, and the texts.
    ShelfTile waiting (model, offer ("nopicture"), false);
    const auto w = paintTile (waiting, tileWidth, tileHeight);
    const auto topLeft = w.getPixelAt (40, 4);
    EXPECT_NEAR (topLeft.getRed(), 0x12, 2);
    EXPECT_NEAR (topLeft.getBlue(), 0x16, 2);
    const auto lowLeft = w.getPixelAt (40, tileHeight - 4);
    EXPECT_LT (lowLeft.getBlue(), topLeft.getBlue()) << "the shade darkens downwards";
    // Measured up from the bottom edge: 170 - 28 - 10 - 5 - 15 = 112. The area checked covers y
    // from 106 to 125, and its reference colour is taken at x = 200, to the right of it.
    const auto titleTop = tileHeight - 28 - 10 - 5 - 15;
    EXPECT_GT (pixelsOtherThan (w, { 17, titleTop - 6, 120, 20 }, w.getPixelAt (200, titleTop)), 10) << "the title is drawn";

    // The accent stripe and the border.
    EXPECT_EQ (w.getPixelAt (1, tileHeight / 2), juce::Colour (0xff5dcaa5));
    const auto border = w.getPixelAt (0, tileHeight / 2);
    const auto hovered = paintTile (waiting, tileWidth, tileHeight, true).getPixelAt (0, tileHeight / 2);
    EXPECT_EQ (hovered, juce::Colour (0xff9da1a9));
    EXPECT_LT (border.getRed(), 0x40);

    // The plan tile: its cyan border is brighter when hovered.
    ShelfTile::Item plan;
    plan.kicker = "PLAN";
    plan.title = "ALL ACCESS";
    plan.subtitle = "EVERY PLUG-IN";
    plan.planTile = true;
    ShelfTile planTile (model, plan, false);
    // Sampled in the middle of the top edge, away from the corners.
    const auto planNormal = paintTile (planTile, tileWidth, tileHeight).getPixelAt (tileWidth / 2, 0);
    const auto planHover = paintTile (planTile, tileWidth, tileHeight, true).getPixelAt (tileWidth / 2, 0);
    EXPECT_EQ (planHover, juce::Colour (0xff81e3ff));
    EXPECT_LT (planNormal.getBlue(), planHover.getBlue());
    EXPECT_GT (planNormal.getBlue(), 0x70);

    const auto& ground = ShelfTile::planGroundPicture (0.5f);
    EXPECT_EQ (ground.getWidth(), 263);
    EXPECT_EQ (ground.getHeight(), 188);
    // Compares addresses, not contents: 0.5 and 0.501 both round to 50, so the second call must
    // return the same stored picture and not paint another.
    EXPECT_EQ (&ground, &ShelfTile::planGroundPicture (0.501f)) << "one picture per round (s x 100)";
    // (131, 94) is the middle of the 263 x 188 picture, where it is nearly opaque; at the corner
    // it has faded out completely.
    EXPECT_GT (ground.getPixelAt (131, 94).getAlpha(), 200);
    EXPECT_EQ (ground.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (TileFixture, Gallery)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("ORVO_SHELF_GALLERY", {});

    if (path.isEmpty())
        GTEST_SKIP() << "set ORVO_SHELF_GALLERY to write the picture";

    ShelfTile::Item plan;
    plan.kicker = "PLAN";
    plan.title = "ALL ACCESS";
    plan.subtitle = "EVERY PLUG-IN, ONE PLAN";
    plan.planTile = true;

    auto pack = offer ("ilvo");
    pack.title = "ILVO TURKISH VOCALS WITH A LONG NAME";
    pack.artworkURLs = { brisel::orvolite::testing::refusedAddress() + "/ilvo.png" };

    ShelfTile::Item blog;
    blog.kicker = "FROM THE BLOG";
    blog.title = "TEN WAYS TO USE A SINGLE KNOB";
    blog.subtitle = "12 MAY 2025";
    blog.coverURL = brisel::orvolite::testing::refusedAddress() + "/cover.jpg";

    struct Shown { ShelfTile::Item item; bool compact, hovered; };
    // Compact and hovered are the two flags. Tiles whose pictures cannot arrive are included so
    // that the waiting state is shown as well.
    const Shown shown[] {
        { offer ("braxo"), false, false }, { offer ("braxo"), false, true }, { offer ("nopicture"), false, false },
        { plan, false, false }, { plan, false, true }, { pack, false, false },
        { blog, false, false }, { offer ("braxo"), true, false }, { plan, true, false }, { pack, true, true },
    };

    const int gap = 10, perRow = 3;
    // Ten tiles at three per row need four rows, giving 3 * 310 + 10 = 940 by 4 * 180 + 10 = 730
    // pixels. Adding tiles beyond twelve needs a larger row count here.
    juce::Image sheet (juce::Image::ARGB, perRow * (tileWidth + gap) + gap, 4 * (tileHeight + gap) + gap, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff17181b));

    for (int i = 0; i < (int) std::size (shown); ++i)
    {
        ShelfTile tile (model, shown[i].item, shown[i].compact);
        const auto image = paintTile (tile, tileWidth, shown[i].compact ? compactHeight : tileHeight, shown[i].hovered);
        // Index 4 falls in column 1 of row 1, at x = 10 + 310 = 320 and y = 10 + 180 = 190.
        // Compact tiles also take a full-height cell.
        g.drawImageAt (image, gap + (i % perRow) * (tileWidth + gap), gap + (i / perRow) * (tileHeight + gap));
    }

    juce::File file (path);
    // A JUCE FileOutputStream appends to a file that exists, so an earlier picture has to be
    // deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));
}
