// Makes the program's own embedded pictures, so they can be made again from source:
//
//   orvo_picture_generator <output folder>
//
// Everything is drawn from fixed seeds; the same build gives the same pixels.
//
// The five scene pictures each have a known mean brightness, the mean over all pixels of
// 0.2126 R + 0.7152 G + 0.0722 B on 0..255 channel values, measured after the JPEG round trip
// (the generator fails when a decoded picture is more than 1.5 levels off):
//
//   scene_braxo.jpg    40   deep blue night
//   scene_glima.jpg    72   teal dusk
//   scene_toven.jpg   110   amber room
//   scene_skarde.jpg  150   grey-violet haze
//   scene_ostrel.jpg  190   pale sand
//
// Their brightness varies by at most about 25 levels from the mean anywhere in the picture, so a
// corner sample sees roughly the same shade as the whole.

#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>
#include <iostream>

namespace
{

using juce::Colour;
using juce::Image;

// The weights add up to 1, so a grey pixel of 100 has luma 100, and adding the same amount to all
// three channels moves the luma by that amount. grainAndLevel relies on this.
double lumaOf (juce::PixelARGB p)
{
    return 0.2126 * p.getRed() + 0.7152 * p.getGreen() + 0.0722 * p.getBlue();
}

double meanLuma (const Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += lumaOf (data.getPixelColour (x, y).getPixelARGB());

    return sum / ((double) image.getWidth() * image.getHeight());
}

/** Adds fine grain and then shifts every channel so that the mean luma is the target. */
void grainAndLevel (Image& image, double target, int grain, juce::int64 seed)
{
    juce::Random random (seed);
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto c = data.getPixelColour (x, y);
                // With a grain of 5 this is nextInt (11) - 5, so -5 to 5. One value serves all
                // three channels, which makes the grain light and dark rather than coloured.
                auto n = random.nextInt (2 * grain + 1) - grain;
                data.setPixelColour (x, y, Colour ((juce::uint8) juce::jlimit (0, 255, c.getRed() + n),
                                                   (juce::uint8) juce::jlimit (0, 255, c.getGreen() + n),
                                                   (juce::uint8) juce::jlimit (0, 255, c.getBlue() + n)));
            }
    }

    // Clamping at the ends makes one pass a little short; a few passes settle it.
    for (int pass = 0; pass < 4; ++pass)
    {
        auto offset = target - meanLuma (image);

        if (std::abs (offset) < 0.2)
            break;

        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        // Moves by whole levels: an offset of 2.6 turns 100 into 103, and one below 0.5 changes
        // nothing. About half a level may so remain, inside the 1.5 that main allows.
        auto shift = [offset] (int v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v + offset)); };

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto c = data.getPixelColour (x, y);
                data.setPixelColour (x, y, Colour (shift (c.getRed()), shift (c.getGreen()), shift (c.getBlue())));
            }
    }
}

// Fades from the given colour at the centre to the same colour with no alpha at the rim, so the
// circle has no visible edge. It may reach past the picture.
void softBlob (juce::Graphics& g, float cx, float cy, float radius, Colour colour)
{
    juce::ColourGradient gradient (colour, cx, cy, colour.withAlpha (0.0f), cx + radius, cy, true);
    g.setGradientFill (gradient);
    g.fillEllipse (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f);
}

// The colours are 0xAARRGGBB and give the tint; the final brightness comes from meanBrightness, to
// which grainAndLevel shifts the picture.
struct SceneRecipe
{
    const char* fileName;
    int width, height;
    double meanBrightness;
    juce::uint32 top, bottom, glow;
};

// Draws a gradient, glows and hills and then levels the result. The drawing uses seed and the
// grain seed + 1, so the scene with seed 101 takes its grain from 102.
Image makeScene (const SceneRecipe& recipe, juce::int64 seed)
{
    Image image (Image::RGB, recipe.width, recipe.height, true);
    juce::Random random (seed);
    {
        juce::Graphics g (image);
        auto w = (float) recipe.width, h = (float) recipe.height;
        g.setGradientFill (juce::ColourGradient (Colour (recipe.top), 0, 0, Colour (recipe.bottom), w * 0.3f, h, false));
        g.fillAll();

        // Each blob takes random numbers in turn, so changing their count also changes the hills
        // after them. At a width of 1920 the radius lies between 288 and 768.
        for (int i = 0; i < 7; ++i)
            softBlob (g, random.nextFloat() * w, random.nextFloat() * h, (0.15f + 0.25f * random.nextFloat()) * w,
                      Colour (recipe.glow).withAlpha (0.18f + 0.12f * random.nextFloat()));

        // A low horizon of hills gives the picture something to look at.
        juce::Path hills;
        // Starts and ends in the bottom corners so the fill covers everything below the ridge. The
        // ridge runs from edge to edge in 12 steps, at 0.72 to 0.82 of the height: about 778 to
        // 886 on a 1080 picture.
        hills.startNewSubPath (0, h);
        for (int i = 0; i <= 12; ++i)
            hills.lineTo (w * (float) i / 12.0f, h * (0.72f + 0.1f * random.nextFloat()));
        hills.lineTo (w, h);
        hills.closeSubPath();
        g.setColour (Colour (recipe.bottom).darker (0.25f).withAlpha (0.6f));
        g.fillPath (hills);
    }

    grainAndLevel (image, recipe.meanBrightness, 5, seed + 1);
    return image;
}

Image makeBackdrop()
{
    Image image (Image::RGB, 120, 80, true);
    juce::Graphics g (image);
    g.fillAll (Colour (0xff141619));
    softBlob (g, 20, 10, 70, Colour (0xff2a4f5c).withAlpha (0.8f));
    softBlob (g, 100, 70, 60, Colour (0xff3b2f52).withAlpha (0.7f));
    softBlob (g, 70, 30, 40, Colour (0xff1f3b47).withAlpha (0.6f));
    return image;
}

// Our own neutral "G": a squared letter in one grey stroke on a transparent ground.
Image makeGMark()
{
    Image image (Image::ARGB, 200, 204, true);
    juce::Graphics g (image);
    juce::Path letter;
    // The stroke is 28 wide and reaches 14 past each line, so the letter spans 30 to 170 across
    // and 30 to 174 down, leaving 30 pixels free on every side.
    letter.startNewSubPath (152, 44);
    letter.lineTo (44, 44);
    letter.lineTo (44, 160);
    letter.lineTo (156, 160);
    letter.lineTo (156, 104);
    letter.lineTo (106, 104);
    g.setColour (Colour (0xff6e737c));
    g.strokePath (letter.createPathWithRoundedCorners (18.0f),
                  juce::PathStrokeType (28.0f, juce::PathStrokeType::curved, juce::PathStrokeType::square));
    return image;
}

Image makePoster()
{
    Image image (Image::RGB, 1280, 720, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (Colour (0xff0f1a24), 0, 0, Colour (0xff2b1830), 1280, 720, false));
    g.fillAll();
    softBlob (g, 900, 260, 520, Colour (0xff81e3ff).withAlpha (0.25f));
    softBlob (g, 300, 560, 420, Colour (0xffff6a1f).withAlpha (0.15f));

    juce::Random random (7);
    for (int i = 0; i < 48; ++i)
    {
        // Heights run from 40 to 260. Taking the height from 600 puts every foot on one line, and
        // the last of the 48 bars ends at 1173, inside the 1280.
        auto barHeight = 40.0f + 220.0f * random.nextFloat();
        g.setColour (Colour (0xffe8e9ec).withAlpha (0.12f + 0.2f * random.nextFloat()));
        g.fillRoundedRectangle (80.0f + (float) i * 23.0f, 600.0f - barHeight, 12.0f, barHeight, 4.0f);
    }

    juce::Path play;
    // The corners average to 640, 360, the middle of the picture, though the box around them sits
    // 20 to the right.
    play.addTriangle (600, 290, 600, 430, 720, 360);
    g.setColour (Colour (0xffffffff).withAlpha (0.9f));
    g.fillPath (play);
    return image;
}

// Paints over the whole image first, so it must run before anything else is drawn. The bar takes
// the top 56 pixels and the side panel the left 240; the shots place their content by these
// numbers.
void drawWindowFrame (juce::Graphics& g, int width, int height)
{
    g.fillAll (Colour (0xff17181b));
    g.setColour (Colour (0xff1e2024));
    g.fillRect (0, 0, width, 56);
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (Colour (0xff2e3138));
        g.fillEllipse (24.0f + (float) i * 28.0f, 18.0f, 20.0f, 20.0f);
    }
    g.setColour (Colour (0xff131417));
    g.fillRect (0, 56, 240, height - 56);
}

Image makeShotFirstOpen()
{
    Image image (Image::RGB, 1160, 760, true);
    juce::Graphics g (image);
    drawWindowFrame (g, 1160, 760);

    for (int i = 0; i < 8; ++i)
    {
        g.setColour (i == 0 ? Colour (0xff81e3ff).withAlpha (0.3f) : Colour (0xff26282e));
        g.fillRoundedRectangle (20.0f, 84.0f + (float) i * 48.0f, 200.0f, 32.0f, 6.0f);
    }

    g.setColour (Colour (0xff26282e));
    g.fillRoundedRectangle (300, 120, 800, 220, 12);
    softBlob (g, 700, 230, 260, Colour (0xff81e3ff).withAlpha (0.25f));
    g.setColour (Colour (0xffe8e9ec));
    g.fillRoundedRectangle (340, 400, 420, 28, 6);
    g.setColour (Colour (0xff9da1a9));
    for (int i = 0; i < 5; ++i)
        g.fillRoundedRectangle (340, 450.0f + (float) i * 36.0f, 720.0f - (float) (i % 3) * 90.0f, 16, 5);
    return image;
}

Image makeShotChat()
{
    Image image (Image::RGB, 1200, 800, true);
    juce::Graphics g (image);
    drawWindowFrame (g, 1200, 800);
    juce::Random random (11);

    for (int i = 0; i < 7; ++i)
    {
        const bool mine = (i % 2) == 1;
        auto w = 260.0f + 380.0f * random.nextFloat();
        // Odd bubbles end at 1160, the right edge of the box drawn below, and even ones start at
        // its left edge, 280. The seventh ends at 90 + 6 * 92 + 70 = 712, above the box at 730.
        auto x = mine ? 1160.0f - w : 280.0f;
        auto y = 90.0f + (float) i * 92.0f;
        g.setColour (mine ? Colour (0xff81e3ff).withAlpha (0.22f) : Colour (0xff26282e));
        g.fillRoundedRectangle (x, y, w, 70.0f, 14.0f);
        g.setColour (Colour (0xffe8e9ec).withAlpha (0.7f));
        g.fillRoundedRectangle (x + 20, y + 18, w - 60, 12, 4);
        g.fillRoundedRectangle (x + 20, y + 40, (w - 60) * 0.6f, 12, 4);
    }

    g.setColour (Colour (0xff2e3138));
    g.drawRoundedRectangle (280, 730, 880, 50, 10, 2);
    return image;
}

Image makeShotNumbers()
{
    Image image (Image::RGB, 1240, 820, true);
    juce::Graphics g (image);
    drawWindowFrame (g, 1240, 820);
    juce::Random random (13);

    g.setColour (Colour (0xff2e3138));
    // The loops include their last value because 12 rows need 13 lines and 6 columns need 7. The
    // last row line is at 100 + 12 * 52 = 724, where the column lines end.
    for (int row = 0; row <= 12; ++row)
        g.fillRect (280, 100 + row * 52, 920, 1);
    for (int col = 0; col <= 6; ++col)
        g.fillRect (280 + col * 153, 100, 1, 624);

    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 6; ++col)
        {
            // One value sets the bar's length, 20 to 130, and in the last column its strength too.
            // At 130 a bar ends 142 into a cell of 153.
            auto v = random.nextFloat();
            g.setColour (col == 5 ? Colour (0xff81e3ff).withAlpha (0.4f + 0.6f * v) : Colour (0xff9da1a9).withAlpha (0.5f));
            g.fillRoundedRectangle (292.0f + (float) col * 153.0f, 118.0f + (float) row * 52.0f, 20.0f + 110.0f * v, 14.0f, 4.0f);
        }
    return image;
}

bool writeImage (const Image& image, const juce::File& file, juce::ImageFileFormat& format)
{
    // FileOutputStream writes at the end of an existing file, so an old picture must go first.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! format.writeImageToStream (image, out))
    {
        std::cerr << "orvo_picture_generator: cannot write " << file.getFullPathName() << '\n';
        return false;
    }

    return true;
}

} // namespace

// Exit codes: 2 for a wrong argument count, 1 when the folder, a write or a brightness check
// fails, 0 when all is done.
int main (int argc, char** argv)
{
    // Sets up and tears down the framework's singletons (the image codecs use some).
    juce::ScopedJuceInitialiser_GUI framework;

    if (argc != 2)
    {
        std::cerr << "usage: orvo_picture_generator <output folder>\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));

    if (! folder.createDirectory())
    {
        std::cerr << "orvo_picture_generator: cannot create " << folder.getFullPathName() << '\n';
        return 1;
    }

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);

    // The chain stops at the first failure; later pictures are then neither drawn nor written, and
    // the scene loop ends at once.
    bool ok = writeImage (makeBackdrop(), folder.getChildFile ("login_backdrop_blur.png"), png)
           && writeImage (makeGMark(), folder.getChildFile ("google-g.png"), png)
           && writeImage (makePoster(), folder.getChildFile ("talmo-expert-poster@2x.jpg"), jpeg)
           && writeImage (makeShotFirstOpen(), folder.getChildFile ("talmo-shot-first-open@2x.png"), png)
           && writeImage (makeShotChat(), folder.getChildFile ("talmo-shot-chat@2x.png"), png)
           && writeImage (makeShotNumbers(), folder.getChildFile ("talmo-shot-numbers@2x.png"), png);

    static const SceneRecipe scenes[] =
    {
        { "scene_braxo.jpg",  1920, 1080,  40.0, 0xff0b1630, 0xff1a2c5a, 0xff3a5cff },
        { "scene_glima.jpg",  1800, 1012,  72.0, 0xff0f3a3c, 0xff1f5a55, 0xff4fd1c5 },
        { "scene_toven.jpg",  1600,  900, 110.0, 0xff5a3810, 0xff7a5020, 0xffffb347 },
        { "scene_skarde.jpg", 1760,  990, 150.0, 0xff8a82a0, 0xff9c94b0, 0xffd8d0f0 },
        { "scene_ostrel.jpg", 1680,  945, 190.0, 0xffd8c8a8, 0xffc8b894, 0xfffff4dc },
    };

    // Counts up per scene, 101 to 105 in table order, so moving or inserting a row gives the rows
    // after it new pictures.
    juce::int64 seed = 101;

    for (auto& recipe : scenes)
    {
        if (! ok)
            break;

        auto file = folder.getChildFile (recipe.fileName);
        ok = writeImage (makeScene (recipe, seed++), file, jpeg);

        if (ok)
        {
            auto decoded = juce::ImageFileFormat::loadFrom (file);
            // A picture that cannot be decoded gets -1, at least 41 from any target in the table,
            // so the check below refuses it. The decoded file is measured because JPEG coding can
            // shift the mean that makeScene set.
            auto mean = decoded.isValid() ? meanLuma (decoded) : -1.0;

            if (std::abs (mean - recipe.meanBrightness) > 1.5)
            {
                std::cerr << "orvo_picture_generator: " << recipe.fileName << " has mean brightness " << mean
                          << ", wanted " << recipe.meanBrightness << '\n';
                ok = false;
            }
        }
    }

    return ok ? 0 : 1;
}
