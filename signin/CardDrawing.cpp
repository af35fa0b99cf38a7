/*
 * Paints the consent line, the brand mark and the blurred backdrop of the sign-in card. For the
 * backdrop, makeBackdrop takes a radius from backdropBlurRadius, blurs a padded copy of the
 * picture at the picture's own size, crops the padding away and has drawBackdropPicture scale and
 * darken the result into a new image. Blurring before scaling keeps the convolution small, which
 * is why the radius is in picture pixels. The routines keep no state of their own.
 */
#include "signin/CardDrawing.h"

#include "toolkit/BrandMark.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::googlemark
{

juce::Array<juce::Range<int>> drawConsentLine (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                                               juce::Rectangle<int> box, const juce::Array<juce::Range<int>>& spans,
                                               const juce::Array<bool>& hoveredFlags, juce::Colour baseColour,
                                               juce::Colour linkColour, juce::Colour hoverColour)
{
    juce::Array<juce::Range<int>> drawn;
    g.setFont (font);
    int x = box.getX();
    int plainStart = 0;

    // Draws one run at the current x and returns its rounded width, by which the caller moves x
    // on. The width is that of the whole run even where the box cuts the drawing off.
    auto drawRun = [&] (const juce::String& run, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawText (run, x, box.getY(), juce::jmax (0, box.getRight() - x), box.getHeight(),
                    juce::Justification::centredLeft, false);
        return juce::roundToInt (brisel::ui::textWidth (font, run));
    };

    // Takes one turn more than there are spans, to draw the text after the last one. With spans
    // 31..36 and 41..55 in a text of 56 characters the runs are 0..31, 31..36, 36..41, 41..55 and
    // 55..56.
    for (int i = 0; i <= spans.size(); ++i)
    {
        const int plainEnd = i < spans.size() ? spans.getReference (i).getStart() : text.length();
        const auto plain = text.substring (plainStart, plainEnd);

        if (plain.isNotEmpty())
            x += drawRun (plain, baseColour);

        if (i == spans.size())
            break;

        const auto span = spans.getReference (i);
        // A flag list shorter than the spans is allowed; spans without a flag count as not
        // hovered.
        const bool hovered = i < hoveredFlags.size() && hoveredFlags[i];
        const int width = drawRun (text.substring (span.getStart(), span.getEnd()), hovered ? hoverColour : linkColour);
        drawn.add (juce::Range<int>::withStartAndLength (x, width));
        x += width;
        plainStart = span.getEnd();
    }

    return drawn;
}

} // namespace brisel::orvolite::googlemark

namespace brisel::orvolite::theme
{

void drawMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    const auto& mark = markPath();

    if (mark.isEmpty() || box.isEmpty())
        return;

    g.setColour (colour);
    g.fillPath (mark, mark.getTransformToScaleToFit (box, true, juce::Justification::centred));
}

} // namespace brisel::orvolite::theme

namespace brisel::orvolite::face
{

namespace
{
    const juce::Colour background (0xff17181b);
    constexpr float blurOnScreen = 56.0f;      // screen pixels the blur spans on a large card
    constexpr float minRadius = 0.5f, maxRadius = 8.0f;
    constexpr int minKernel = 3, maxKernel = 49;
}

void drawBackdropPicture (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Image& picture)
{
    g.setColour (background);
    g.fillRect (bounds);

    if (picture.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (picture, bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        // The two veils multiply: 0.66 * 0.58 leaves about 38 percent of the picture showing.
        g.setColour (background.withAlpha (0.34f));
        g.fillRect (bounds);
        g.setColour (background.withAlpha (0.42f));
        g.fillRect (bounds);
    }

    // The gradient starts 38 percent of the way down. For a height of 584 it is clear at about y
    // 222, reaches 0.72 at about 421 and 0.97 at the bottom edge.
    const float y0 = (float) bounds.getY() + (float) bounds.getHeight() * 380.0f / 1000.0f;
    const float bottom = (float) bounds.getBottom();
    juce::ColourGradient veil (background.withAlpha (0.0f), 0.0f, y0, background.withAlpha (0.97f), 0.0f, bottom, false);
    veil.addColour (0.55, background.withAlpha (0.72f));
    g.setGradientFill (veil);
    g.fillRect (juce::Rectangle<float> ((float) bounds.getX(), y0, (float) bounds.getWidth(), bottom - y0));
}

float backdropBlurRadius (juce::Rectangle<int> bounds, int pictureWidth, int pictureHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return maxRadius;

    // The larger ratio is the enlargement needed to cover the bounds. A 40 x 40 picture on a 760 x
    // 584 card is scaled by 19, so the radius is 56 / 19, about 2.9; up to a scale of 7 the cap of
    // 8 applies.
    const float scale = juce::jmax (1.0f,
                                    (float) bounds.getHeight() / (float) pictureHeight,
                                    (float) bounds.getWidth() / (float) pictureWidth);
    return juce::jlimit (minRadius, maxRadius, blurOnScreen / scale);
}

juce::Image makeBackdrop (const juce::Image& picture, juce::Rectangle<int> bounds)
{
    if (! picture.isValid() || bounds.isEmpty())
        return {};

    const int pw = picture.getWidth(), ph = picture.getHeight();
    const float radius = backdropBlurRadius (bounds, pw, ph);
    // Reaches three radii to each side of a centre pixel, so the size is odd: radius 8 gives 2 *
    // 24 + 1 = 49, and radius 0.5 gives 5.
    const int kernelSize = juce::jlimit (minKernel, maxKernel, 2 * (int) std::ceil (3.0f * radius) + 1);
    const int margin = kernelSize / 2;

    // A stretched copy fills the border so that the blur does not pull in darkness at the edges.
    juce::Image padded (juce::Image::ARGB, pw + 2 * margin + 2, ph + 2 * margin + 2, true);
    {
        juce::Graphics g (padded);
        g.drawImage (picture, padded.getBounds().toFloat());
        g.drawImageAt (picture, margin + 1, margin + 1);
    }

    // The framework's convolution reads pixels it has already written when source and destination
    // are one image, which smears the picture down and to the right; it reads from a copy instead.
    juce::ImageConvolutionKernel kernel (kernelSize);
    kernel.createGaussianBlur (radius);
    kernel.applyToImage (padded, padded.createCopy(), padded.getBounds());

    // Cuts out exactly the area where the unstretched picture was placed; the offset must match
    // the one used in drawImageAt.
    const auto blurred = padded.getClippedImage ({ margin + 1, margin + 1, pw, ph });
    juce::Image backdrop (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    juce::Graphics g (backdrop);
    drawBackdropPicture (g, backdrop.getBounds(), blurred);
    return backdrop;
}

} // namespace brisel::orvolite::face
