/*
 * Draws a product's PNG pictures as gradients in its accent colour with faint rings on top, and
 * keeps them in memory for later calls. The accent text becomes the colour and a hash of the
 * product id seeds the rings. Finished sets are stored under id and accent together, in a map
 * guarded by a mutex.
 */
#include "devservice/api/DemoPictures.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <mutex>

namespace brisel::orvolite::devservice
{

namespace
{
    static constexpr juce::uint32 fallbackAccent = 0xff808080;

    juce::Colour accentColour (const juce::String& accent)
    {
        const auto hex = accent.trim().trimCharactersAtStart ("#");

        if (hex.length() != 6 || ! hex.containsOnly ("0123456789abcdefABCDEF"))
            return juce::Colour (fallbackAccent);

        // "#ff8800" arrives here as "ff8800" and becomes 0xffff8800. Without the added alpha bits
        // the colour would be fully transparent.
        return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) hex.getHexValue32()));
    }

    std::string drawPicture (int width, int height, juce::Colour accent, juce::int64 seed)
    {
        juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());

        {
            // The inner scope ends the drawing context before the image is encoded.
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (accent.darker (0.8f), 0.0f, 0.0f,
                                                     accent.brighter (0.2f), (float) width, (float) height, false));
            g.fillAll();

            // A few rings so the pictures differ from one product to the next.
            juce::Random random (seed);
            g.setColour (juce::Colours::white.withAlpha (0.25f));

            for (int i = 0; i < 4; ++i)
            {
                const auto size = (float) juce::jmin (width, height) * (0.2f + random.nextFloat() * 0.5f);
                g.drawEllipse (random.nextFloat() * (float) width - size / 2, random.nextFloat() * (float) height - size / 2,
                               size, size, 3.0f);
            }
        }

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }
} // namespace

std::vector<DemoPicture> demoPictures (const juce::String& productId, const juce::String& accent)
{
    static std::mutex lock;
    static std::map<juce::String, std::vector<DemoPicture>> made;

    std::lock_guard<std::mutex> guard (lock);
    // A new key gets an empty vector, so empty means not drawn yet. The lock stays held while
    // drawing, so two callers cannot make the same set twice.
    auto& pictures = made[productId + accent];

    if (pictures.empty())
    {
        const auto colour = accentColour (accent);
        const auto seed = (juce::int64) productId.hashCode64();

        pictures.push_back ({ productId + ".png", drawPicture (320, 320, colour, seed) });
        // Shares the cover's seed, so both draw on the same random sequence.
        pictures.push_back ({ productId + "-thumb.png", drawPicture (120, 120, colour, seed) });
        pictures.push_back ({ productId + "-scene.png", drawPicture (640, 360, colour, seed + 1) });
        pictures.push_back ({ productId + "-poster.png", drawPicture (640, 360, colour, seed + 2) });
    }

    return pictures;
}

} // namespace brisel::orvolite::devservice
