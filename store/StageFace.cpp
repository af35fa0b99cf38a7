/*
 * Draws the stage's middle picture against the bottom edge of its bounds, in the form picked by
 * the mode, and turns a demo video address into an id that a click can open in the browser. Mode,
 * product, video id and hover flag are plain public state, read when painting or clicking happens,
 * so a change shows only after a repaint. The same host names serve both ends of the video path:
 * parseVideoId matches against them and videoAddress builds the link from one.
 */
#include "store/StageFace.h"

#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "model/OrvoModel.h"
#include "model/SceneCache.h"
#include "store/FaceDrawing.h"
#include "store/FaceFonts.h"
#include "toolkit/BrandMark.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    constexpr juce::uint32 ground = 0xff131417;
    constexpr juce::uint32 deepShade = 0xff0d0e10;
    constexpr juce::uint32 outline = 0xff2e3138;
    constexpr juce::uint32 markGrey = 0xff6e737c;
    constexpr juce::uint32 cyan = 0xff81e3ff;
    constexpr juce::uint32 grey = 0xff9da1a9;
    constexpr int videoIdLength = 11;

    int videoHeight (int width)
    {
        return juce::roundToInt ((float) width * 9.0f / 16.0f);
    }

    bool isVideoIdCharacter (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }
}

VideoHosts videoHostsFromSettings()
{
    auto host = [] (const char* name, const char* fallback)
    {
        // Trimmed and lower-cased because parseVideoId compares with == against a lower-cased
        // host, so a setting with capitals or stray spaces still matches.
        return config::resolveSetting (name, fallback).value.trim().toLowerCase();
    };

    return { host ("VIDEO_SHORT_HOST", "video-short.invalid"),
             host ("VIDEO_MAIN_HOST", "video.invalid"),
             host ("VIDEO_EMBED_HOST", "video-embed.invalid") };
}

juce::String parseVideoId (const juce::String& demoVideoURL, const VideoHosts& hosts)
{
    const juce::URL url (demoVideoURL.trim());
    auto host = url.getDomain().toLowerCase();

    if (host.startsWith ("www."))
        host = host.substring (4);
    else if (host.startsWith ("m."))
        host = host.substring (2);

    // Stops here so that an address without a host cannot equal a configured host that is itself
    // empty.
    if (host.isEmpty())
        return {};

    const auto segments = juce::StringArray::fromTokens (url.getSubPath (false).upToFirstOccurrenceOf ("?", false, false), "/", {});
    juce::StringArray parts;
    for (const auto& segment : segments)
        if (segment.isNotEmpty())
            parts.add (segment);

    juce::String id;

    if (host == hosts.shortHost)
    {
        id = parts.isEmpty() ? juce::String() : parts[0];
    }
    else if (host == hosts.mainHost || host == hosts.embedHost)
    {
        // With no path at all parts is empty; StringArray's index operator then returns an empty
        // string, so both tests fail and the id stays empty.
        if (parts[0] == "watch")
        {
            const auto names = url.getParameterNames();
            const auto index = names.indexOf ("v");
            id = index >= 0 ? url.getParameterValues()[index] : juce::String();
        }
        else if (parts.size() >= 2 && juce::StringArray { "embed", "shorts", "live", "v" }.contains (parts[0]))
        {
            id = parts[1];
        }
    }
    else
    {
        return {};
    }

    // Length and characters are checked for every route above, so the result is either empty or
    // exactly 11 characters that videoAddress can insert without escaping.
    if (id.length() != videoIdLength)
        return {};

    for (auto c : id)
        if (! isVideoIdCharacter (c))
            return {};

    return id;
}

juce::StringArray artworkUrls (const CatalogProduct& product)
{
    juce::StringArray urls;

    for (const auto* url : { &product.imageURL, &product.thumbnailURL })
        if (url->isNotEmpty())
            urls.add (*url);

    return urls;
}

StageFace::StageFace (OrvoModel& modelToUse, VideoHosts hostsToUse)
    : model (modelToUse), hosts (std::move (hostsToUse))
{
    setInterceptsMouseClicks (false, false);
}

void StageFace::showPlan (std::vector<PlanSwatch> swatches)
{
    // product and videoId keep their old values here; mouseUp tests the mode, so a leftover id
    // opens nothing while the plan is shown.
    mode = plan;
    hasProduct = false;
    planSwatches = std::move (swatches);
    setInterceptsMouseClicks (true, false);
    repaint();
}

juce::Rectangle<int> StageFace::videoArea() const
{
    // Capped at the face's own height and measured from the bottom: a 430 by 600 face gives a band
    // from y 358 to 600, and a 430 by 200 face is filled whole.
    const auto h = juce::jmin (videoHeight (getWidth()), getHeight());
    return { 0, getHeight() - h, getWidth(), h };
}

juce::String StageFace::videoAddress() const
{
    return "https://" + hosts.embedHost + "/embed/" + videoId + "?rel=0&modestbranding=1&autoplay=1&playsinline=1";
}

void StageFace::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void StageFace::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void StageFace::mouseUp (const juce::MouseEvent& e)
{
    // Clicks are also switched on in plan mode, so the mode has to be tested as well as the
    // position. The id test keeps a video card without an id from opening an address with a gap in
    // it.
    if (! videoArea().contains (e.getPosition()) || mode != video || videoId.isEmpty())
        return;

    logRedacted ("[Video] press product=" + product.id + " id=" + videoId + " -> browser");
    openWebLink (videoAddress());
}

void StageFace::paint (juce::Graphics& g)
{
    if (mode == nothing || (mode == artwork && ! hasProduct))
        return;

    const auto width = getWidth();
    int h = videoHeight (width);
    juce::Image found;
    int lookupState = 2;

    if (mode == artwork)
    {
        const auto lookup = model.artwork.findFirst (artworkUrls (product));
        lookupState = lookup.state;
        found = lookup.image;
        // The picture's own proportions set the height, with 16:9 until one is found. A 1000 by
        // 1000 cover on a 430 wide face is 430 high; the floor of 0.1 limits a very narrow picture
        // to ten times the width.
        const auto aspect = found.isValid() && found.getHeight() > 0 ? (float) found.getWidth() / (float) found.getHeight() : 16.0f / 9.0f;
        h = juce::roundToInt ((float) width / juce::jmax (aspect, 0.1f));
    }

    const auto visibleHeight = juce::jmin (h, getHeight());
    const juce::Rectangle<int> r (0, getHeight() - visibleHeight, width, visibleHeight);

    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 32, { 0, 24 }).drawForRectangle (g, r);

    if (mode == video)
    {
        auto urls = artworkUrls (product);
        if (product.demoVideoPosterURL.isNotEmpty())
            urls.insert (0, product.demoVideoPosterURL);

        drawFilmCard (g, r, model.artwork.findFirst (urls).image, {}, {}, true, hovered);
        return;
    }

    if (mode == plan)
    {
        paintPlan (g, r);
        return;
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (r);

        if (found.isValid())
        {
            // When the face is lower than the picture, r is cut to the face's height;
            // fillDestination then keeps the proportions and lets the rest overflow, which is why
            // the clip to r is needed.
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (found, r.toFloat(), juce::RectanglePlacement::fillDestination);
        }
        else
        {
            g.setColour (juce::Colour (ground));
            g.fillRect (r);

            // State 0 leaves the bare ground; in the other states without a valid picture the mark
            // is drawn over it.
            if (lookupState != 0)
                paintArtwork (g, r);
        }
    }

    g.setColour (juce::Colour (outline).withAlpha (0.7f));
    g.drawRect (r, 1);
}

void StageFace::paintArtwork (juce::Graphics& g, juce::Rectangle<int> r)
{
    const auto rf = r.toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.035f), rf.getTopLeft(),
                                             juce::Colours::white.withAlpha (0.0f), rf.getBottomRight(), false));
    g.fillRect (r);

    // The mark is 22 percent of the shorter side but at least 14: in a 430 by 242 area that is
    // about 53.
    const auto side = juce::jmax (juce::jmin (rf.getWidth(), rf.getHeight()) * 0.22f, 14.0f);
    const auto square = juce::Rectangle<float> (side, side).withCentre (rf.getCentre());
    auto mark = theme::markPath();
    mark.applyTransform (mark.getTransformToScaleToFit (square, true));
    g.setColour (juce::Colour (markGrey).withAlpha (0.55f));
    g.fillPath (mark);
}

void StageFace::paintPlan (juce::Graphics& g, juce::Rectangle<int> r)
{
    // Sizes multiplied by o were set for a 430 wide face and scale with the width; the 17 pixel
    // inset, the bars and the small text do not.
    const auto o = (float) getWidth() / 430.0f;
    const auto rf = r.toFloat();

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (r);
        g.setColour (juce::Colour (ground));
        g.fillRect (r);
        g.setGradientFill (juce::ColourGradient (juce::Colour (deepShade).withAlpha (0.1f), rf.getX(), rf.getY(),
                                                 juce::Colour (deepShade).withAlpha (0.86f), rf.getX(), rf.getBottom(), false));
        g.fillRect (r);

        const int pw = juce::roundToInt (600.0f * o), ph = juce::roundToInt (420.0f * o);
        const auto cx = (float) pw / 2.0f, cy = (float) ph / 2.0f;
        const auto& glow = glowPicture ("plan-face-" + juce::String (pw), pw, ph,
                                        { { cx, cy, 345.0f * o, 172.5f * o, juce::Colour (0xff2af4ff).withAlpha (0.4f), 43.125f * o },
                                          { cx, cy, 241.5f * o, 120.75f * o, juce::Colour (0xff59d9fe).withAlpha (0.6f), 34.5f * o },
                                          { cx, cy, 110.4f * o, 55.2f * o, juce::Colours::white.withAlpha (0.9f), 20.125f * o } });
        if (glow.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            const auto area = juce::Rectangle<float> ((float) pw, (float) ph).withCentre ({ rf.getCentreX(), rf.getY() + 77.0f * o });
            g.drawImage (glow, area, juce::RectanglePlacement::stretchToFit);
        }

        g.setFont (mediumFont (9.0f, 1.8f));
        g.setColour (juce::Colour (cyan));
        g.drawText ("PLAN", r.getX() + 17, r.getY() + 17, 100, 11, juce::Justification::centredLeft, false);

        const auto titleSize = 30.0f * o;
        g.setFont (brisel::ui::applyTracking (displayFont (titleSize), -0.03f * titleSize));
        g.setColour (juce::Colours::white);
        g.drawText ("ALL-ACCESS", r.getX() + 17, r.getY() + juce::roundToInt (144.0f * o), r.getWidth() - 34,
                    juce::roundToInt (40.0f * o), juce::Justification::centredLeft, false);

        const int barsY = r.getY() + juce::roundToInt (199.0f * o);
        float x = (float) r.getX() + 17.0f;
        bool afterPlugin = false;

        for (const auto& swatch : planSwatches)
        {
            // The gap comes once at each change from a plugin to another product. Two plugins and
            // a pack put bars at 17, 27 and 45 from the left edge; x ends at 55 and the text
            // starts at 53.
            if (! swatch.isPlugin && afterPlugin)
                x += 8.0f;
            afterPlugin = swatch.isPlugin;

            g.setColour (swatch.isPlugin ? swatch.colour : juce::Colour (grey).withAlpha (0.45f));
            g.fillRect (x, (float) barsY, 2.0f, 18.0f);
            x += 10.0f;
        }

        g.setFont (brisel::ui::monoFont (10.0f, 0.8f));
        g.setColour (juce::Colour (grey));
        g.drawText ("Every plugin and every pack, one plan.", juce::roundToInt (x - 2.0f), barsY,
                    r.getRight() - juce::roundToInt (x), 18, juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colour (cyan).withAlpha (hovered ? 1.0f : 0.5f));
    g.drawRect (r, 1);
}

} // namespace brisel::orvolite::face
