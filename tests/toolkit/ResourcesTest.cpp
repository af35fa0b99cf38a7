/*
 * Checks the embedded resources from lookup to decoded picture. The name and file-name tables are
 * compared with a fixed list, each block is compared with its source file on disk, and the
 * pictures are decoded to check their size, transparency and brightness. The last two tests turn
 * to the backdrop cache and decodePicture, feeding them damaged bytes made from the same
 * resources. The source files must be present when the tests run, at the paths the build supplies
 * as ORVO_DISPLAY_FONT_FILE and ORVO_PICTURE_DIR.
 */
#include <gtest/gtest.h>

#include "toolkit/BinaryData.h"
#include "toolkit/OrvoAssetCache.h"
#include "platform/image/PictureDecoding.h"

#include <juce_graphics/juce_graphics.h>
#include <cstring>
#include <set>

namespace
{

// The font is the one entry with a path of its own; every other name is looked up in the picture
// directory. A new resource kept elsewhere needs another branch here.
juce::File sourceFileOf (const juce::String& fileName)
{
    if (fileName == "Unbounded-SemiBold.ttf")
        return juce::File (ORVO_DISPLAY_FONT_FILE);

    return juce::File (ORVO_PICTURE_DIR).getChildFile (fileName);
}

// Goes through JUCE's own reader, not decodePicture. An unknown name yields a null image, so
// callers check isValid before using the pixels.
juce::Image decodeResource (const char* name)
{
    int size = 0;
    auto* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

// The weights add up to 1, so the result stays on the 0 to 255 scale: a plain grey of 40 gives 40.
// The image must not be empty, or the final division is zero by zero.
double meanLuma (const juce::Image& image)
{
    // Maps the pixels once for the whole loop, which is much cheaper than a getPixelAt call for
    // each of them.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    double sum = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto c = pixels.getPixelColour (x, y);
            sum += 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
        }

    return sum / ((double) image.getWidth() * image.getHeight());
}

} // namespace

TEST (Resources, tablesListTheTwelveEntriesInOrder)
{
    const char* expected[][2] =
    {
        { "login_backdrop_blur_png",  "login_backdrop_blur.png" },
        { "googleg_png",              "google-g.png" },
        { "talmoexpertposter2x_jpg",  "talmo-expert-poster@2x.jpg" },
        { "talmoshotfirstopen2x_png", "talmo-shot-first-open@2x.png" },
        { "talmoshotchat2x_png",      "talmo-shot-chat@2x.png" },
        { "talmoshotnumbers2x_png",   "talmo-shot-numbers@2x.png" },
        { "UnboundedSemiBold_ttf",    "Unbounded-SemiBold.ttf" },
        { "scene_braxo_jpg",          "scene_braxo.jpg" },
        { "scene_glima_jpg",          "scene_glima.jpg" },
        { "scene_toven_jpg",          "scene_toven.jpg" },
        { "scene_skarde_jpg",         "scene_skarde.jpg" },
        { "scene_ostrel_jpg",         "scene_ostrel.jpg" },
    };

    // ASSERT and not EXPECT, so a shorter table ends the test before the loop can index past its
    // end.
    ASSERT_EQ (BinaryData::namedResourceListSize, 12);

    for (int i = 0; i < 12; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected[i][0]) << i;
        EXPECT_STREQ (BinaryData::sourceFileNames[i], expected[i][1]) << i;
    }
}

TEST (Resources, everyNameRoundTripsToTheBytesOfTheFileEmbedded)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String fileName (BinaryData::sourceFileNames[i]);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (sourceFileOf (fileName).loadFileAsData (onDisk)) << fileName;

        // Starts at a value no resource can have, so a lookup that forgot to set the size would be
        // noticed.
        int size = -1;
        auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr) << fileName;
        EXPECT_EQ ((size_t) size, onDisk.getSize()) << fileName;
        EXPECT_EQ (std::memcmp (data, onDisk.getData(), onDisk.getSize()), 0) << fileName;
    }

    // The direct blocks are the same bytes as the named ones.
    int size = 0;
    // EXPECT_EQ on two char pointers compares addresses, so the lookup must hand out the embedded
    // block itself and not a copy.
    EXPECT_EQ (BinaryData::getNamedResource ("scene_braxo_jpg", size), BinaryData::scene_braxo_jpg);
    EXPECT_EQ (size, BinaryData::scene_braxo_jpgSize);
}

TEST (Resources, unknownEmptyAndNullNamesGiveNothing)
{
    // Near misses, each wrong in one way: suffix missing, file name instead of resource name,
    // wrong case, trailing space. Lookup has to be exact.
    for (const char* name : { "", "scene_braxo", "scene_braxo.jpg", "Scene_braxo_jpg", "scene_braxo_jpg ",
                              "no_such_resource_png", (const char*) nullptr })
    {
        // The odd starting value shows that a failed lookup resets the size to 0 and doesn't leave
        // the caller's number in place.
        int size = 1234;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0) << (name != nullptr ? name : "(null)");
    }
}

TEST (Resources, theFileNameTableFindsTheTalmoPictures)
{
    for (auto* fileName : { "talmo-expert-poster@2x.jpg", "talmo-shot-first-open@2x.png",
                            "talmo-shot-chat@2x.png", "talmo-shot-numbers@2x.png" })
    {
        // Stays at -1 when no file name matches, and the assertion below then stops the test
        // before the value is used as an index.
        int index = -1;

        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            if (std::strcmp (BinaryData::sourceFileNames[i], fileName) == 0)
                index = i;

        ASSERT_GE (index, 0) << fileName;
        auto image = decodeResource (BinaryData::namedResourceList[index]);
        EXPECT_TRUE (image.isValid()) << fileName;
        EXPECT_GT (image.getWidth(), 1000) << fileName;   // pictures for a 2x screen
    }
}

TEST (Resources, picturesDecodeWithDistinctSizes)
{
    std::set<std::pair<int, int>> sizes;
    int pictures = 0;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (juce::String (BinaryData::sourceFileNames[i]).endsWith (".ttf"))
            continue;

        auto image = decodeResource (BinaryData::namedResourceList[i]);
        ASSERT_TRUE (image.isValid()) << BinaryData::sourceFileNames[i];
        sizes.insert ({ image.getWidth(), image.getHeight() });
        ++pictures;
    }

    // A set drops duplicates, so equal counts mean that no two pictures share both width and
    // height. With the font skipped, 11 of the 12 entries are counted.
    EXPECT_EQ ((int) sizes.size(), pictures);

    auto mark = decodeResource ("googleg_png");
    EXPECT_EQ (mark.getWidth(), 200);
    EXPECT_EQ (mark.getHeight(), 204);
    EXPECT_TRUE (mark.hasAlphaChannel());
    EXPECT_EQ (mark.getPixelAt (2, 2).getAlpha(), 0);   // transparent ground

    auto backdrop = decodeResource ("login_backdrop_blur_png");
    // Limits the area to 40000 pixels, not each side, so a long narrow picture would pass.
    EXPECT_LE (backdrop.getWidth() * backdrop.getHeight(), 200 * 200);
}

TEST (Resources, scenePicturesHaveTheirDocumentedMeanBrightness)
{
    // Neighbouring means are at least 32 apart (40 and 72) while the tolerance is 1.5, so two
    // swapped scenes can't pass for each other.
    const std::pair<const char*, double> scenes[] =
    {
        { "scene_braxo_jpg",   40.0 },
        { "scene_glima_jpg",   72.0 },
        { "scene_toven_jpg",  110.0 },
        { "scene_skarde_jpg", 150.0 },
        { "scene_ostrel_jpg", 190.0 },
    };

    for (auto& [name, mean] : scenes)
    {
        auto image = decodeResource (name);
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_NEAR (meanLuma (image), mean, 1.5) << name;
    }
}

TEST (Resources, backdropCacheDecodesOnceAndFallsBackToAnEmptyPicture)
{
    auto& first = brisel::orvolite::theme::OrvoAssetCache::getInstance();
    EXPECT_TRUE (first.isValid());
    // Equal addresses on both calls show that the shared object is kept and not rebuilt.
    EXPECT_EQ (&first, &brisel::orvolite::theme::OrvoAssetCache::getInstance());

    // Garbage, nothing, and a PNG cut short: no crash, an empty picture, the same one on every call,
    // and drawing it is safe.
    const char garbage[] = "this is not a picture at all";
    // The first third still has the PNG signature and header, so the failure comes while reading
    // the picture data and not at format detection.
    juce::MemoryBlock truncated (BinaryData::login_backdrop_blur_png, (size_t) BinaryData::login_backdrop_blur_pngSize / 3);

    struct Case { const void* data; size_t size; bool mustBeEmpty; };
    // These entries hold raw pointers, so garbage and truncated have to stay alive until the loop
    // is done.
    const Case cases[] = { { garbage, sizeof (garbage), true },
                           { nullptr, 0, true },
                           { truncated.getData(), truncated.getSize(), true } };

    for (auto& c : cases)
    {
        brisel::orvolite::theme::OrvoAssetCache cache (c.data, c.size);
        auto& picture = cache.backdropPicture();

        if (c.mustBeEmpty)
        {
            EXPECT_FALSE (picture.isValid()) << c.size;
        }

        // A failed decode must be remembered as well: the second call has to return the same
        // object.
        EXPECT_EQ (&picture, &cache.backdropPicture());

        // Nothing is asserted about the canvas; the check is that drawing an invalid picture gets
        // through.
        juce::Image canvas (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (canvas);
        g.drawImageWithin (picture, 0, 0, 40, 40, juce::RectanglePlacement::stretchToFit);
    }
}

TEST (Resources, damagedPicturesDecodeToNothingWithoutCrashing)
{
    // Copies the bytes into a MemoryBlock, so the damage below is done to a copy and the embedded
    // data stays intact for other tests.
    auto bytesOf = [] (const char* data, int size) { return juce::MemoryBlock (data, (size_t) size); };
    const auto png = bytesOf (BinaryData::googleg_png, BinaryData::googleg_pngSize);
    const auto jpeg = bytesOf (BinaryData::talmoexpertposter2x_jpg, BinaryData::talmoexpertposter2x_jpgSize);

    auto flipped = png;                       // a damaged byte in the middle of the picture data
    // XOR with a non-zero value is sure to change the byte, whatever it held before.
    static_cast<char*> (flipped.getData())[flipped.getSize() / 2] ^= 0x5a;
    auto scrambled = jpeg;                    // damaged scan data
    for (size_t i = 600; i < 2000; i += 3)
        static_cast<char*> (scrambled.getData())[i] ^= 0x5a;

    // A PNG has an 8-byte signature and a 25-byte header chunk, 33 in all, so a cut at 40 falls
    // inside the following chunk. The flipped byte leaves the length intact and can be noticed
    // through the format's checksums. The literal in the last row is 26 characters long without
    // its terminator.
    const struct { const char* what; juce::MemoryBlock bytes; } damaged[] =
    {
        { "PNG cut after its header", juce::MemoryBlock (png.getData(), 40) },
        { "PNG cut in half", juce::MemoryBlock (png.getData(), png.getSize() / 2) },
        { "PNG with a damaged byte", flipped },
        { "PNG signature and nothing else", juce::MemoryBlock (png.getData(), 8) },
        { "JPEG cut after 200 bytes", juce::MemoryBlock (jpeg.getData(), 200) },
        { "JPEG cut in half", juce::MemoryBlock (jpeg.getData(), jpeg.getSize() / 2) },
        { "JPEG with damaged scan data", scrambled },
        { "not a picture", bytesOf ("plain words, not a picture", 26) },
    };

    // Half a picture counts as a failure: the decoder must reject the input and not return the
    // rows it managed to read.
    for (auto& d : damaged)
        EXPECT_FALSE (brisel::orvolite::platform::decodePicture (d.bytes.getData(), d.bytes.getSize()).isValid()) << d.what;

    EXPECT_FALSE (brisel::orvolite::platform::decodePicture (nullptr, 0).isValid());

    // Sound pictures decode to the same pixels as the framework's reader gives.
    auto ours = brisel::orvolite::platform::decodePicture (png.getData(), png.getSize());
    auto theirs = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    ASSERT_TRUE (ours.isValid());
    ASSERT_EQ (ours.getBounds(), theirs.getBounds());
    EXPECT_TRUE (ours.hasAlphaChannel());

    // PNG is lossless, so the two decoders must agree exactly. Every seventh pixel in both
    // directions is enough: 29 x 30 = 870 samples of the 200 x 204 picture.
    for (int y = 0; y < ours.getHeight(); y += 7)
        for (int x = 0; x < ours.getWidth(); x += 7)
            ASSERT_EQ (ours.getPixelAt (x, y), theirs.getPixelAt (x, y)) << x << "," << y;

    auto poster = brisel::orvolite::platform::decodePicture (jpeg.getData(), jpeg.getSize());
    ASSERT_TRUE (poster.isValid());
    // Only the bounds are compared for JPEG, since decoders may round its pixel values
    // differently.
    EXPECT_EQ (poster.getBounds(), juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getSize()).getBounds());
}
