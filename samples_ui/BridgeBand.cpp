/*
 * Turns a bridge State into wording, a button, a layout and finally pixels. The painter asks for
 * the layout from the box's width, shifts its areas to the box's position and draws the texts and
 * button chosen for the phase. The layout measures the same strings and fonts that are painted, so
 * wording, font and spacing changes have to reach both. Nothing here keeps changing state; the
 * choice of what a cancel does is a separate decision made from four flags.
 */
#include "samples_ui/BridgeBand.h"

#include "samples_ui/SampleTable.h"
#include "store/FaceFonts.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui::bridgeband
{

namespace
{
    const juce::Colour accent { 0xff81e3ff };
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour outline { 0xff2e3138 };
    const juce::Colour hoveredOutline { 0xffbbbbbb };
    const juce::Colour ground { 0xff1e2024 };
    const juce::Colour track { 0xff26282e };
    const juce::Colour red { 0xffff5252 };
    const juce::Colour darkLabel { 0xff131417 };

    const juce::String dot = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";
    const juce::String title = "THIS LIBRARY, INSIDE YOUR DAW";
    const juce::String kicker = "// BRISEL BRIDGE";

    // Shared by measuring and painting: with different fonts the counted lines would no longer
    // match the drawn ones.
    juce::Font descriptionFont() { return brisel::ui::monoFont (11.0f, 0.22f); }
    juce::Font detailFont() { return brisel::ui::monoFont (9.0f, 0.72f); }

    int percentOf (float progress) { return juce::roundToInt (progress * 100.0f); }
} // namespace

// Progress is compared with a tolerance, so a difference of mere float rounding counts as no
// change.
bool State::operator== (const State& other) const
{
    return phase == other.phase && juce::approximatelyEqual (progress, other.progress) && format == other.format
           && canInstall == other.canInstall && shown == other.shown;
}

juce::String detailLine()
{
    return "VST3" + dot + "installs into your plug-in folder" + dot + "rescan in your DAW after";
}

juce::String description()
{
    return "Search, audition in time with your project and drag any sound onto a track.";
}

juce::String statusText (const State& s)
{
    switch (s.phase)
    {
        case Installed:
            return s.format.isEmpty() ? juce::String::charToString (0x25cf) + "  INSTALLED"
                                      : juce::String::charToString (0x25cf) + " INSTALLED" + dot + s.format;
        case NotInstalled:   return "NOT INSTALLED";
        case Queued:         return "QUEUED";
        // Negative progress means the fraction is unknown, so no percentage is shown; 0.426 shows
        // as 43%.
        case Downloading:    return s.progress < 0.0f ? juce::String ("DOWNLOADING") : "DOWNLOADING" + dot + juce::String (percentOf (s.progress)) + "%";
        // Unlike a running download, a paused one always shows a number, with unknown progress
        // given as 0%.
        case Paused:         return "PAUSED" + dot + juce::String (percentOf (juce::jmax (s.progress, 0.0f))) + "%";
        case ReadyToInstall: return "READY TO INSTALL";
        case Failed:         return "DOWNLOAD FAILED";
        default:             return {};
    }
}

// Only NotInstalled can give a disabled button, through canInstall. A retry carries the same
// Install action as the first attempt.
Button buttonFor (const State& s)
{
    switch (s.phase)
    {
        case Installed:      return { "HOW TO USE IN YOUR DAW", false, true, HowTo };
        case NotInstalled:   return { "INSTALL BRIDGE", true, s.canInstall, Install };
        case Queued:
        case Downloading:
        case Paused:         return { "CANCEL", false, true, Cancel };
        case ReadyToInstall: return { "OPEN INSTALLER", true, true, OpenInstaller };
        case Failed:         return { "RETRY", true, true, Install };
        default:             return { {}, false, true, None };
    }
}

// Lets JUCE wrap the text and counts the distinct baselines of its glyphs. Empty text or a width
// of zero or less still counts as one line, so callers can multiply by the result.
int lineCount (const juce::Font& font, const juce::String& text, int width)
{
    if (width <= 0)
        return 1;

    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, (float) width, juce::Justification::left);
    int lines = 0;
    float last = 0.0f;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto baseline = glyphs.getGlyph (i).getBaselineY();

        // The half-pixel tolerance keeps rounding within a line from counting as a new one; the
        // lines == 0 test admits the first glyph wherever its baseline lies.
        if (lines == 0 || baseline > last + 0.5f)
        {
            ++lines;
            last = baseline;
        }
    }

    return juce::jmax (1, lines);
}

// Gives areas relative to the box's top left corner for a box a pixels wide. The controls sit
// right of the text if the widest line fits beside them, otherwise below it.
Layout layout (const State& s, int a)
{
    Layout l;
    const bool busy = s.isBusy();
    auto widest = juce::jmax (brisel::ui::textWidth (descriptionFont(), description()),
                              brisel::ui::textWidth (face::mediumFont (18.0f, 0.36f), title),
                              brisel::ui::textWidth (face::mediumFont (10.0f, 2.0f), kicker));

    // The detail line is painted only while busy, so the width at which the layout changes can
    // differ between busy and idle.
    if (busy)
        widest = juce::jmax (widest, brisel::ui::textWidth (detailFont(), detailLine()));

    const auto T = juce::roundToInt (widest);
    // Text starts at 24 and the art at a - 446, so this leaves a gap of at least 25. With T = 400
    // the art needs a width of 895, while the side-by-side form needs only 645.
    l.showArt = a >= T + 495;

    if (a >= T + 245)
    {
        l.statusArea = { a - 196, 24, 172, 12 };
        l.progressArea = { a - 196, 44, 172, 2 };
        l.buttonArea = { a - 196, 60, 172, 36 };
        l.artArea = { a - 446, 22, 236, 86 };
        return l;
    }

    l.stacked = true;
    l.showArt = false;
    // The width left between margins of 24 on both sides; paint must wrap to this same width.
    const auto g = a - 48;
    l.descriptionLines = lineCount (descriptionFont(), description(), g);
    l.detailLines = busy ? lineCount (detailFont(), detailLine(), g) : 0;
    // The y at which the text ends, matching the offsets 76 and 85 used in paint. Busy with two
    // description lines and one detail line gives 30 + 12 + 85 = 127, so the button starts at 143
    // and the height is 213.
    const auto m = busy ? 15 * l.descriptionLines + 12 * l.detailLines + 85 : 15 * l.descriptionLines + 76;
    const auto b = juce::jmin (g, 172);
    l.buttonArea = { a - b - 24, m + 16, b, 36 };
    // Ends 16 pixels before the button. At a = 300 the button starts at 104 and the status runs
    // from 24 to 88; in narrower boxes its width stops at 0.
    l.statusArea = { 24, m + 28, juce::jmax (0, a - b - 64), 12 };
    l.progressArea = { 24, m + 60, g, 2 };
    // Leaves 24 pixels below the lowest item, which is the progress bar while busy and the button
    // otherwise.
    l.height = m + (busy ? 86 : 76);
    return l;
}

void paintDragArt (juce::Graphics& g, juce::Point<int> p)
{
    const auto px = (float) p.x, py = (float) p.y;

    for (int i = 0; i < 3; ++i)
    {
        const auto ly = py + 26.0f * (float) i;
        g.setColour (track);
        g.fillRect (px, ly, 200.0f, 20.0f);
        g.setColour (grey.withAlpha (0.5f));
        g.fillRect (px, ly, 4.0f, 20.0f);

        // The middle row stays empty because the highlighted block is drawn over it afterwards.
        if (i != 1)
        {
            g.setColour (grey.withAlpha (0.22f));

            for (int k = 0; k < 3; ++k)
                g.fillRect (px + 24.0f + 50.0f * (float) k, ly + 4.0f, 38.0f, 12.0f);
        }
    }

    g.setColour (accent.withAlpha (0.18f));
    g.fillRect (px + 88.0f, py + 29.0f, 56.0f, 14.0f);
    g.setColour (accent);
    g.drawRect (px + 88.0f, py + 29.0f, 56.0f, 14.0f, 1.0f);

    const float dashes[] = { 3.0f, 2.0f };
    // The half-pixel corners centre the one-pixel dashes on whole pixels; the modulo below joins
    // the last corner to the first.
    const juce::Point<float> corners[] = { { px + 150.5f, py + 72.5f }, { px + 205.5f, py + 72.5f },
                                           { px + 205.5f, py + 85.5f }, { px + 150.5f, py + 85.5f } };
    g.setColour (accent.withAlpha (0.5f));

    for (int i = 0; i < 4; ++i)
        g.drawDashedLine ({ corners[i], corners[(i + 1) % 4] }, dashes, 2, 1.0f);

    drawFittedText (g, face::mediumFont (8.0f, 1.6f), "DRAG", { p.x + 212, p.y + 74, 40, 11 }, accent);
}

void paint (juce::Graphics& g, const State& s, juce::Rectangle<int> box, bool hovered)
{
    const auto l = layout (s, box.getWidth());
    const auto x = box.getX(), y = box.getY();
    g.setColour (ground);
    g.fillRect (box);
    g.setColour (outline);
    g.drawRect (box, 1);
    g.setColour (accent);
    g.fillRect (x, y, 2, box.getHeight());

    // Side by side, layout has already made sure that the lines fit before the controls, so only
    // the stacked form needs the narrower width.
    const auto tw = l.stacked ? box.getWidth() - 48 : box.getWidth();
    drawFittedText (g, face::mediumFont (10.0f, 2.0f), kicker, { x + 24, y + 20, tw, 13 }, accent);
    drawFittedText (g, face::mediumFont (18.0f, 0.36f), title, { x + 24, y + 42, tw, 24 }, juce::Colours::white);

    g.setFont (descriptionFont());
    g.setColour (grey);
    g.drawFittedText (description(), { x + 24, y + 76, tw, 15 * l.descriptionLines }, juce::Justification::topLeft, l.descriptionLines, 1.0f);

    if (s.isBusy())
    {
        // The side-by-side form does not count detail lines, so at least one is assumed.
        const auto lines = juce::jmax (1, l.detailLines);
        g.setFont (detailFont());
        g.drawFittedText (detailLine(), { x + 24, y + 15 * l.descriptionLines + 85, tw, 12 * lines }, juce::Justification::topLeft, lines, 1.0f);
    }

    if (l.showArt)
        paintDragArt (g, { x + l.artArea.getX(), y + l.artArea.getY() });

    const auto statusColour = s.phase == NotInstalled || s.phase == Paused ? grey : s.phase == Failed ? red : accent;
    drawFittedText (g, brisel::ui::monoFont (9.0f, 1.44f), statusText (s), l.statusArea + box.getPosition(), statusColour);

    if (s.isBusy())
    {
        const auto bar = l.progressArea + box.getPosition();
        g.setColour (track);
        g.fillRect (bar);

        // Stays 0 for a queued download or unknown progress, leaving just the empty track. At 0.5
        // a 172-pixel bar is filled for 86.
        float p = 0.0f;

        if ((s.phase == Downloading || s.phase == Paused) && s.progress >= 0.0f)
            p = juce::jlimit (0.0f, 1.0f, s.progress);
        else if (s.phase == ReadyToInstall)
            p = 1.0f;

        g.setColour (accent);
        g.fillRect (bar.withWidth (juce::jmax (0, juce::roundToInt ((float) bar.getWidth() * p))));
    }

    const auto b = buttonFor (s);
    const auto area = l.buttonArea + box.getPosition();
    // Restores the font and colour on return. The transparency layer is opened and closed inside
    // this scope, and both ends test the same flag so that they stay paired.
    juce::Graphics::ScopedSaveState saved (g);

    // A layer, so the fill and the label are both dimmed (setOpacity would only touch one colour).
    if (! b.enabled)
        g.beginTransparencyLayer (0.4f);

    if (b.primary)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (area);
        g.setColour (darkLabel);
    }
    else
    {
        // Hovering changes only outlined buttons; a filled one looks the same either way.
        g.setColour (hovered && b.enabled ? hoveredOutline : outline);
        g.drawRect (area, 1);
        g.setColour (juce::Colours::white);
    }

    g.setFont (face::mediumFont (10.0f, 1.2f));
    g.drawText (b.label, area, juce::Justification::centred, false);

    if (! b.enabled)
        g.endTransparencyLayer();
}

// The queue is looked at first, so a queued bridge is removed from it whatever the other flags
// say. A paused bridge is cancelled only when no other download runs; a running one is cancelled
// regardless.
CancelStep cancelStep (bool bridgeQueued, bool bridgeRunning, bool bridgePaused, bool otherRunning)
{
    if (bridgeQueued)
        return CancelStep::removeFromQueue;

    if (bridgeRunning || (bridgePaused && ! otherRunning))
        return CancelStep::cancelDownload;

    return CancelStep::nothing;
}

} // namespace brisel::orvolite::ui::bridgeband
