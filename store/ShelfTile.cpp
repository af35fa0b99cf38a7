/*
 * Paints a shelf tile from back to front: card fill, plan glow or picture, accent stripe, texts,
 * an optional square thumbnail and the border. paintButton hands the background to paintPlanArt or
 * paintPicture and places everything else itself. Pictures come from the shared scene cache or the
 * model's artwork, while the plan glow is rendered by makePlanGround and kept per scale for later
 * paints. Compact tiles leave out the picture, subtitle and thumbnail.
 */
#include "store/ShelfTile.h"

#include "model/OrvoModel.h"
#include "model/SceneCache.h"
#include "store/FaceText.h"
#include "toolkit/Fonts.h"

#include <cmath>
#include <map>
#include <vector>

namespace brisel::orvolite::face
{
namespace
{
    constexpr juce::uint32 cardFill = 0xff131417;
    constexpr juce::uint32 shadeBottom = 0xff0d0e10;
    constexpr juce::uint32 cyan = 0xff81e3ff;
    constexpr juce::uint32 grey = 0xff9da1a9;
    constexpr juce::uint32 outline = 0xff2e3138;
    constexpr int textInset = 17;               // left and top margin of the texts
    constexpr int thumbnailSide = 88;
    // Equals the 88 px side plus a 17 px margin, so the thumbnail keeps the same distance from the
    // right as from the top.
    constexpr int thumbnailRight = 105;         // the thumbnail's left edge, from the right edge
    constexpr float washFullUpTo = 74.0f;       // strips this far from the left get the full wash
    constexpr float washFadeWidth = 191.0f;     // ...and it fades to nothing over the next 191 px
    // On a tile 176 px high the solid part ends at 29 px and the fade at 40 px.
    constexpr float washSolidEnd = 0.16477273f; // of the height
    constexpr float washFadeEnd = 0.22727273f;

    // A Gaussian blur done as two one-dimensional passes: the same weights as the framework's
    // square kernel (which is separable) without its cost, which at these radii runs to seconds.
    void blurInPlace (juce::Image& image, float radius, int kernelSize)
    {
        // The kernel size must be odd to reach equally far both ways: 7 gives centre 3 and offsets
        // -3 to 3. The radius is the standard deviation of the curve and must not be 0, because
        // the factor divides by its square.
        const int centre = kernelSize / 2;
        std::vector<float> weights ((size_t) kernelSize);
        const auto factor = -1.0f / (radius * radius * 2.0f);
        float total = 0.0f;

        for (int i = 0; i < kernelSize; ++i)
        {
            const auto d = (float) (i - centre);
            weights[(size_t) i] = std::exp (factor * d * d);
            total += weights[(size_t) i];
        }

        // Scaled to a sum of 1, so that an evenly coloured area keeps its value.
        for (auto& w : weights)
            w /= total;

        const int width = image.getWidth(), height = image.getHeight();
        std::vector<float> plane ((size_t) (width * height * 4)), pass (plane.size());

        {
            // The inner scope ends this read access before the image is opened again for writing.
            juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // Reads four bytes per pixel, so the image must be ARGB. JUCE stores that
                    // format premultiplied by alpha, so averaging the channels separately does not
                    // pull in colour from transparent pixels.
                    const auto* p = data.getPixelPointer (x, y);
                    for (int c = 0; c < 4; ++c)
                        plane[(size_t) ((y * width + x) * 4 + c)] = (float) p[c];
                }
        }

        auto run = [&] (const std::vector<float>& from, std::vector<float>& to, bool horizontal)
        {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    float sum[4] = {};

                    for (int k = 0; k < kernelSize; ++k)
                    {
                        const int sx = horizontal ? x + k - centre : x;
                        const int sy = horizontal ? y : y + k - centre;

                        // Samples outside the image are skipped without rescaling the other
                        // weights, so the result fades near the edges as if transparent pixels lay
                        // beyond them.
                        if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                            continue;

                        const auto* s = &from[(size_t) ((sy * width + sx) * 4)];
                        const auto w = weights[(size_t) k];
                        sum[0] += s[0] * w; sum[1] += s[1] * w; sum[2] += s[2] * w; sum[3] += s[3] * w;
                    }

                    for (int c = 0; c < 4; ++c)
                        to[(size_t) ((y * width + x) * 4 + c)] = sum[c];
                }
        };

        // The horizontal pass fills the scratch buffer and the vertical one writes back into
        // plane, which is the buffer copied to the image below. Each pixel takes two runs of
        // kernelSize samples and not their square.
        run (plane, pass, true);
        run (pass, plane, false);

        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto* p = data.getPixelPointer (x, y);
                for (int c = 0; c < 4; ++c)
                    p[c] = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (plane[(size_t) ((y * width + x) * 4 + c)]));
            }
    }

    juce::Image makePlanGround (float s)
    {
        struct PlanGlow { float w, h; juce::uint32 colour; float alpha, blur; };
        static constexpr PlanGlow glows[] {
            { 300.0f, 150.0f, 0xff2af4ff, 0.4f, 37.5f },
            { 210.0f, 105.0f, 0xff59d9fe, 0.6f, 30.0f },
            { 96.0f,  48.0f,  0xffffffff, 0.9f, 17.5f },
        };

        // Scale 1 gives 525 by 375 px and scale 0.5 gives 263 by 188, as halves round up. The
        // floor of 8 keeps the image from being empty at tiny scales.
        const int width = juce::jmax ((int) std::lround (525.0f * s), 8);
        const int height = juce::jmax ((int) std::lround (375.0f * s), 8);
        juce::Image result (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

        // Each glow needs its own layer because each has its own blur radius. They are stacked
        // from largest to smallest, so the white core ends up on top.
        for (const auto& glow : glows)
        {
            juce::Image layer (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

            {
                // The Graphics object is gone before the blur touches the layer's pixels, so the
                // ellipse is complete by then.
                juce::Graphics g (layer);
                g.setColour (juce::Colour (glow.colour).withAlpha (glow.alpha));
                const auto w = glow.w * s, h = glow.h * s;
                g.fillEllipse ((float) width * 0.5f - w * 0.5f, (float) height * 0.5f - h * 0.5f, w, h);
            }

            const auto radius = glow.blur * s;
            // Three standard deviations, where the weight has dropped to about 1% of the centre's.
            // At scale 1 the largest glow has radius 37.5, reach 113 and a kernel of 227. A reach
            // of 0 skips the blur.
            const auto reach = (int) std::lround (3.0f * radius);

            if (reach > 0)
                blurInPlace (layer, radius, 2 * reach + 1);

            juce::Graphics g (result);
            g.drawImageAt (layer, 0, 0);
        }

        return result;
    }

    void drawLine (juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
                   float x, float y, float width, float height)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (fitText (font, text, width), juce::Rectangle<float> (x, y, width, height),
                    juce::Justification::centredLeft, false);
    }
}

// The base class is initialised before the members, so the title is read before the item is moved
// from.
ShelfTile::ShelfTile (OrvoModel& modelToUse, Item itemToShow, bool isCompactTile)
    : juce::Button (itemToShow.title), model (modelToUse), item (std::move (itemToShow)), compact (isCompactTile)
{
}

void ShelfTile::setCompact (bool shouldBeCompact)
{
    if (compact != shouldBeCompact)
    {
        compact = shouldBeCompact;
        repaint();
    }
}

const juce::Image& ShelfTile::planGroundPicture (float scale)
{
    // Shared by all tiles and never emptied. A std::map keeps its elements in place when others
    // are added, so references already returned stay valid. The first call for a scale pays for
    // the whole blur.
    static std::map<int, juce::Image> pictures;
    // Rounded to hundredths, so the key is an exact integer: 0.5 becomes 50 and 1.0 becomes 100.
    const auto key = (int) std::lround (scale * 100.0f);

    if (auto found = pictures.find (key); found != pictures.end())
        return found->second;

    return pictures.emplace (key, makePlanGround (scale)).first->second;
}

void ShelfTile::paintPlanArt (juce::Graphics& g, juce::Rectangle<int> b)
{
    const auto area = b.toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (shadeBottom).withAlpha (0.1f), area.getX(), area.getY(),
                                             juce::Colour (shadeBottom).withAlpha (0.86f), area.getX(), area.getBottom(), false));
    g.fillRect (area);

    const auto& ground = planGroundPicture (compact ? 0.5f : 1.0f);
    // In a full tile the glow centres 61 px down, the same height as the centre of a thumbnail (17
    // + 88 / 2).
    const auto centreY = compact ? area.getY() + area.getHeight() * 0.5f : area.getY() + 61.0f;

    juce::Graphics::ScopedSaveState save (g);
    // The ground is 525 by 375 px at full scale and may be larger than the tile, so it is clipped
    // to the bounds.
    g.reduceClipRegion (b);
    // Images are drawn with the opacity of the current fill, so it is set to full after the
    // gradient.
    g.setOpacity (1.0f);
    g.drawImageAt (ground, juce::roundToInt (area.getCentreX() - (float) ground.getWidth() * 0.5f),
                   juce::roundToInt (centreY - (float) ground.getHeight() * 0.5f));
}

void ShelfTile::paintPicture (juce::Graphics& g, juce::Rectangle<int> b)
{
    auto& scenes = SceneCache::instance();
    // A cover URL takes precedence; the product's scene is used only when there is none.
    const bool fromScene = item.coverURL.isEmpty();
    const auto picture = fromScene ? scenes.picture (item.productId) : model.artwork.getImage (item.coverURL);
    const auto area = b.toFloat();

    if (picture.isValid())
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (b);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture, area, juce::RectanglePlacement::fillDestination);
    }

    // Drawn even when no picture is available, and nearly opaque at the bottom, where the title
    // and subtitle stand.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.05f), area.getX(), area.getY(),
                                             juce::Colour (shadeBottom).withAlpha (0.9f), area.getX(), area.getBottom(), false));
    g.fillRect (area);

    // The extra wash at the top left is for scenes only; covers and missing pictures end here.
    if (! picture.isValid() || ! fromScene)
        return;

    const auto strength = scenes.shadeFor (item.productId);
    const auto width = area.getWidth(), height = area.getHeight();
    // Strips are at most 2 px wide: a width of 300 gives 150 strips, and 301 gives 151 slightly
    // narrower ones. The minimum of 1 avoids a division by zero when the tile has no width.
    const int strips = juce::jmax (1, (int) std::ceil (width / 2.0f));
    const auto stripWidth = width / (float) strips;
    const auto solidBottom = area.getY() + washSolidEnd * height;
    const auto fadeBottom = area.getY() + washFadeEnd * height;

    for (int i = 0; i < strips; ++i)
    {
        const auto h = (float) i * stripWidth;
        // The wash is full up to 74 px, half at 169.5 and gone at 265, where the loop stops
        // because later strips would be weaker still.
        const auto m = h <= washFullUpTo ? 1.0f : 1.0f - (h - washFullUpTo) / washFadeWidth;

        if (m <= 0.0f)
            break;

        const auto colour = juce::Colours::black.withAlpha (m * strength);
        const auto x = area.getX() + h;
        g.setColour (colour);
        // The extra pixel overlaps the next strip, so fractional edges leave no gaps. Below
        // solidBottom a vertical gradient takes the same colour down to nothing.
        g.fillRect (x, area.getY(), stripWidth + 1.0f, solidBottom - area.getY());
        g.setGradientFill (juce::ColourGradient (colour, x, solidBottom, colour.withAlpha (0.0f), x, fadeBottom, false));
        g.fillRect (x, solidBottom, stripWidth + 1.0f, fadeBottom - solidBottom);
    }
}

void ShelfTile::paintButton (juce::Graphics& g, bool hovered, bool)
{
    const auto b = getLocalBounds();
    const int width = b.getWidth(), height = b.getHeight();
    const bool thumbnail = item.artworkURLs.size() > 0 && ! compact;

    g.setColour (juce::Colour (cardFill));
    g.fillRect (b);

    // A compact tile that is not the plan tile keeps the plain card fill.
    if (item.planTile)
        paintPlanArt (g, b);
    else if (! compact)
        paintPicture (g, b);

    if (item.accentStripe && ! item.planTile)
    {
        g.setColour (item.accent);
        g.fillRect (b.getX(), b.getY(), 2, height);
    }

    // 34 is the 17 px inset on both sides; 137 is the left inset, the thumbnail's 105 px and a 15
    // px gap. A 300 px tile thus leaves 266 px for text, or 163 px beside a thumbnail.
    const auto textWidth = (float) juce::jmax (0, width - (thumbnail ? 137 : 34));
    const auto x = (float) textInset;

    drawLine (g, brisel::ui::monoFont (9.0f, 1.8f), juce::Colour (cyan), item.kicker, x, (float) textInset,
              textWidth, brisel::ui::monoFont (9.0f, 0.0f).getHeight());

    const auto titleFont = brisel::ui::monoFont (15.0f, 0.3f);
    const auto titleHeight = titleFont.getHeight();

    if (compact)
    {
        drawLine (g, titleFont, juce::Colours::white, item.title, x, (float) height - 17.0f - titleHeight, textWidth, titleHeight);
    }
    else
    {
        const auto subtitleFont = brisel::ui::monoFont (10.0f, 0.8f);
        const auto subtitleHeight = subtitleFont.getHeight();
        // Laid out from the bottom up: the subtitle ends 28 px above the lower edge and the title
        // 5 px above the subtitle, whatever the font heights are.
        const auto subtitleTop = (float) height - 28.0f - subtitleHeight;
        drawLine (g, titleFont, juce::Colours::white, item.title, x, subtitleTop - 5.0f - titleHeight, textWidth, titleHeight);
        drawLine (g, subtitleFont, juce::Colour (grey), item.subtitle, x, subtitleTop, textWidth, subtitleHeight);

        if (thumbnail)
        {
            const juce::Rectangle<int> square (width - thumbnailRight, textInset, thumbnailSide, thumbnailSide);
            const auto found = model.artwork.findFirst (item.artworkURLs);

            if (found.image.isValid())
            {
                // fillDestination crops by overflowing the square; keep the overflow off the text.
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (square);
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImage (found.image, square.toFloat(), juce::RectanglePlacement::fillDestination);
            }

            // The frame is drawn even when no image was found, since the texts have already given
            // up that space.
            g.setColour (juce::Colour (outline).withAlpha (0.9f));
            g.drawRect (square, 1);
        }
    }

    // The border comes last so that neither picture nor stripe covers it. Hovering raises the plan
    // tile's cyan from half to full strength and turns the other tiles' outline grey.
    if (item.planTile)
        g.setColour (juce::Colour (cyan).withAlpha (hovered ? 1.0f : 0.5f));
    else
        g.setColour (hovered ? juce::Colour (grey) : juce::Colour (outline).withAlpha (0.8f));

    g.drawRect (b, 1);
}

} // namespace brisel::orvolite::face
