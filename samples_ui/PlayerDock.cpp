/*
 * Draws the player's current state at fixed pixel positions and turns clicks at the same positions
 * into callbacks. paint and mouseDown each work out the geometry for themselves, so a glyph that
 * moves in one needs its hit area moved in the other. The meta line is cached under the row's id
 * because building it looks at the disk; emptying that id is how setPack and invalidateMeta force
 * a rebuild on the next paint.
 */
#include "samples_ui/PlayerDock.h"

#include "samples/PackFolders.h"
#include "samples/PeaksCache.h"
#include "samples/Player.h"
#include "samples/SampleFetcher.h"
#include "samples_ui/SampleTable.h"
#include "store/FaceFonts.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour light { 0xffe8e9ec };
    const juce::Colour dim { 0xff6e737c };
    const juce::Colour amber { 0xffffb020 };
    const juce::Colour accent { 0xff81e3ff };
    const juce::Colour outline { 0xff2e3138 };

    static constexpr int metaChars = 30;
    static constexpr int textWidth = 210;
    static constexpr int waveLeft = 400;
    static constexpr int waveMinWidth = 60;
    static constexpr int waveSpare = 670;   // cover, texts and transport on the left, time and LOOP on the right

    bool heardCopyPresent (const samples::Row& row)
    {
        const auto copy = samples::SampleFetcher::previewFolder().getChildFile (samples::SampleFetcher::previewCacheName (row.packId, row.file));

        if (! copy.existsAsFile())
            return false;

        // A copy that is listened to is kept longest when the cache is trimmed.
        copy.setLastModificationTime (juce::Time::getCurrentTime());
        return true;
    }
} // namespace

juce::String dockMetaLine (const samples::Row& row, const juce::String& packName)
{
    juce::StringArray parts;
    // The heard copy is looked for only when the library file is absent, so a sound found in the
    // library leaves the cached copy's time alone.
    const bool full = row.file.isNotEmpty()
                      && (samples::libraryFile (row.packId, row.file).existsAsFile() || heardCopyPresent (row));
    parts.add (full ? "FULL QUALITY" : "PREVIEW");

    if (row.hasBpm)
        parts.add (juce::String (row.bpm) + " BPM");

    if (row.key.isNotEmpty())
        parts.add (row.key.toUpperCase());

    if (packName.isNotEmpty())
        parts.add (packName.toUpperCase());

    return joinTags (parts, metaChars);
}

PlayerDock::PlayerDock (samples::Player& playerToUse, samples::PeaksCache& peaksToUse)
    : player (playerToUse), peaks (peaksToUse)
{
}

void PlayerDock::setPack (const juce::String& name, const juce::String& cover)
{
    if (name == packName && cover == coverURL)
        return;

    packName = name;
    coverURL = cover;
    // The cached meta line contains the pack name, so it would keep showing the old one if the id
    // stayed.
    metaRowId = {};
    repaint();
}

juce::Rectangle<int> PlayerDock::loopButtonBounds() const
{
    // The same font and spacing as the LOOP text in paint; the frame and the click area both come
    // from here and follow the measured text.
    const auto font = brisel::ui::monoFont (10.0f, 1.2f);
    const auto tw = juce::roundToInt (brisel::ui::textWidth (font, "LOOP"));
    const auto th = juce::roundToInt (font.getHeight());
    return { getWidth() - 90, (getHeight() - (th + 14)) / 2, tw + 24, th + 14 };
}

const juce::String& PlayerDock::metaFor (const samples::Row& row)
{
    // The disk is asked once per sound (and after invalidateMeta), never on every 20 Hz repaint.
    if (metaRowId != row.id || metaRowId.isEmpty())
    {
        metaRowId = row.id;
        metaText = dockMetaLine (row, packName);
    }

    return metaText;
}

void PlayerDock::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (0xff17181b).withAlpha (0.96f));
    g.fillAll();
    g.setColour (juce::Colour (0xff26282e));
    g.fillRect (0, 0, w, 1);

    const auto& row = player.current;

    // mouseDown makes no such check, so the callbacks can also fire while nothing is playing.
    if (row.id.isEmpty())
    {
        drawFittedText (g, brisel::ui::monoFont (9.0f, 1.44f), "NOTHING PLAYING", { 12, 0, w - 24, h }, dim);
        return;
    }

    const juce::Rectangle<int> cover (24, (h - 32) / 2, 32, 32);
    // Asked again on each paint. No callback, no URL or an invalid image all end in the plain dark
    // square.
    const auto image = coverImageFor && coverURL.isNotEmpty() ? coverImageFor (coverURL) : juce::Image();

    if (image.isValid())
    {
        g.drawImage (image, cover.toFloat(), juce::RectanglePlacement::fillDestination);
    }
    else
    {
        g.setColour (juce::Colour (0xff131417));
        g.fillRect (cover);
    }

    g.setColour (outline);
    g.drawRect (cover, 1);

    drawFittedText (g, face::boldFont (14.0f, 0.28f), row.title, { 70, (h - 35) / 2, textWidth, 18 }, juce::Colours::white);

    // Loading hides an error, and an error hides the meta line; the colour below follows the same
    // order. metaFor is not called in the first two cases, so the disk is left alone until the
    // meta line is really shown.
    const auto meta = player.loading ? juce::String ("LOADING")
                    : player.errorText.isNotEmpty() ? player.errorText.toUpperCase()
                                                    : metaFor (row);
    drawFittedText (g, brisel::ui::monoFont (10.0f, 1.0f), meta, { 70, (h - 35) / 2 + 23, textWidth, 14 },
                    player.errorText.isNotEmpty() && ! player.loading ? amber : grey);

    // Halved as an integer before the cast, to land on the same pixel as the t in mouseDown.
    const auto t = (float) ((h - 20) / 2);
    g.setColour (grey);
    g.fillRect (302.0f, t + 4.5f, 1.8f, 11.0f);
    juce::Path back;
    back.addTriangle (312.0f, t + 4.5f, 312.0f, t + 15.5f, 303.8f, t + 10.0f);
    g.fillPath (back);

    const juce::Rectangle<float> playBox (334.0f, t, 20.0f, 20.0f);
    const auto playColour = player.loading ? dim : juce::Colours::white;

    if (player.playing)
        glyphs::pause (g, playBox, 11.0f, 14.0f, playColour);
    else
        glyphs::playTriangle (g, playBox, 12.0f, 14.0f, playColour);

    g.setColour (grey);
    g.fillRect (376.5f, t + 5.5f, 9.0f, 9.0f);

    // A dock 1200 wide gives a waveform of 530 pixels, from 400 to 930, clear of the time text at
    // 964. Below a width of 730 the minimum of 60 takes over.
    const auto ww = juce::jmax (waveMinWidth, w - waveSpare);
    drawWaveform (g, { (float) waveLeft, (float) ((h - 32) / 2), (float) ww, 32.0f },
                  peaks.find (row.packId, row.file.isNotEmpty() ? row.file : row.id), player.getProgress(), accent,
                  grey.withAlpha (0.5f), true);

    drawFittedText (g, brisel::ui::monoFont (13.0f, 0.26f),
                    clockText (player.getPositionSeconds()) + "  /  " + clockText (player.lengthSeconds), { w - 236, 0, 120, h }, light);

    const auto loop = loopButtonBounds();
    g.setColour (player.looping ? light : outline);
    g.drawRect (loop, 1);
    drawFittedText (g, brisel::ui::monoFont (10.0f, 1.2f), "LOOP", loop, player.looping ? light : grey, juce::Justification::centred);
}

void PlayerDock::mouseDown (const juce::MouseEvent& e)
{
    const auto h = getHeight();
    const auto t = (h - 20) / 2;
    const auto x = e.x, y = e.y;

    // The 20 pixel glyphs take clicks 8 pixels above and below as well: at height 64, t is 22 and
    // y may run from 14 to 49.
    if (y >= t - 8 && y < t + 28)
    {
        if (x >= 294 && x <= 319)
        {
            if (onRestart)
                onRestart();

            return;
        }

        if (x >= 328 && x <= 359)
        {
            if (onPlayPause)
                onPlayPause();

            return;
        }

        if (x >= 368 && x <= 393)
        {
            if (onStop)
                onStop();

            return;
        }
    }

    // Tested before the waveform: on a dock narrower than 550 the minimum waveform can reach under
    // LOOP, and the button then wins.
    if (loopButtonBounds().contains (e.getPosition()))
    {
        if (onToggleLoop)
            onToggleLoop();

        return;
    }

    const auto ww = juce::jmax (waveMinWidth, getWidth() - waveSpare);
    const auto wy = (h - 32) / 2;

    // With a 530 pixel waveform a click at x 665 seeks to 265 / 530 = 0.5. The right edge is
    // excluded, so a click stays just short of 1.0.
    if (x >= waveLeft && x < waveLeft + ww && y >= wy && y < wy + 32 && onSeek)
        onSeek (juce::jlimit (0.0, 1.0, (double) (x - waveLeft) / ww));
}

} // namespace brisel::orvolite::ui
