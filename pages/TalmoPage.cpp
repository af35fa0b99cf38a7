/*
 * Builds the Talmo product page as a stack of blocks, from the banner and install panel through
 * film, expert cards and screenshots to requirements and support. buildBlocks creates them in
 * display order and keeps raw pointers to the film and about blocks. The panel holds no product
 * data: it looks the card up in the model whenever it needs a state, text or colour, and picks its
 * buttons when they are rebuilt. Blocks with flowing text measure it for their layout and again
 * while painting, so the fixed offsets in both places must agree.
 */
#include "pages/TalmoPage.h"

#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "model/InstallerFile.h"
#include "model/TalmoRelease.h"
#include "pages/KeyValueBlock.h"
#include "pages/PageAddresses.h"
#include "pages/PageDrawing.h"
#include "pages/SectionLabelBlock.h"
#include "pages/SystemPages.h"
#include "pages/TalmoBlocks.h"
#include "platform/image/PictureDecoding.h"
#include "store/FaceDrawing.h"
#include "store/FaceFonts.h"
#include "store/FaceText.h"
#include "toolkit/BinaryData.h"
#include "toolkit/Fonts.h"

#include <cmath>

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int stackedBelow = 932;           // narrower pages stack the about, film and expert parts
    constexpr int panelWidth = 380;
    constexpr int panelInset = 22;
    constexpr int panelButtonHeight = 40;
    constexpr int panelButtonGap = 10;

    const juce::Colour white (0xffffffff);
    const juce::Colour grey (0xff9da1a9);
    const juce::Colour dim (0xff6e737c);
    const juce::Colour light (0xffe8e9ec);
    const juce::Colour brighter (0xffbbbbbb);
    const juce::Colour rule (0xff26282e);
    const juce::Colour cyan (0xff81e3ff);
    const juce::Colour plate (0xff131417);
    const juce::Colour cardFill (0xff17181b);
    const juce::Colour red (0xffd9302e);
    const juce::Colour danger (0xffff5252);

    const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));
    const juce::String dawWords ("ABLETON LIVE" + dotSeparator + "FL STUDIO");

    juce::Font mono (float size, float tracking) { return brisel::ui::monoFont (size, tracking); }

    /** The Medium mono face, or the Regular one when Medium cannot be made. */
    juce::Font mediumMono (float size, float tracking)
    {
        if (auto face = brisel::ui::mediumTypeface())
            return brisel::ui::applyTracking (juce::Font (face).withHeight (size), tracking);

        return mono (size, tracking);
    }

    // Measures through the same layout that drawParagraph paints, so the two agree as long as
    // font, width and spacing match; the colour does not affect the height. Rounding up keeps a
    // fractional last line inside: 37.2 becomes 38.
    int paragraphHeight (const juce::String& text, const juce::Font& font, float width, float spacing)
    {
        return (int) std::ceil (layoutParagraph (text, font, juce::Colours::white, width, spacing).getHeight());
    }

    /** Draws a paragraph with its top-left at (x, y) and returns its rounded-up height. */
    int drawParagraph (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                       int x, int y, int width, float spacing)
    {
        const auto layout = layoutParagraph (text, font, colour, (float) width, spacing);
        const auto h = (int) std::ceil (layout.getHeight());
        layout.draw (g, juce::Rectangle<float> ((float) x, (float) y, (float) juce::jmax (1, width), (float) h));
        return h;
    }

    // Fixed texts of the page, built on first use.
    struct TitledText { juce::String title, text; };

    const std::vector<TitledText>& expertCards()
    {
        static const std::vector<TitledText> cards {
            { "READS THE GENRE", "\"Your 9th chords, the e-piano and the vocal at 140 read as R&B, so half-time.\" Talmo says in one line what it read." },
            { "ONE QUESTION WHEN IT'S CLOSE", "\"At 123 BPM, should I write this as pop, house or neo-soul?\" On an empty set it asks what kind of beat you want." },
            { "FINDS THE KEY", "From your chords, Live's Scale or a sample's name. When it can't tell, it asks: minor or major?" },
        };
        return cards;
    }

    struct DawPanel
    {
        juce::String name, description;
        std::vector<TitledText> rows;
    };

    const std::vector<DawPanel>& dawPanels()
    {
        static const std::vector<DawPanel> panels {
            { "ABLETON LIVE",
              "Ask for drums, bass, chords, a melody or an arp. Talmo reads your set's tempo, chords, key and track names and writes the part as MIDI onto a new Talmo track. On Mac and Windows.",
              { { "WHERE IT WRITES", "In your loop when the loop is on, otherwise from where your song starts" },
                { "FOUR TAKE LANES", "Take 1 plays on the track; all four takes sit on its take lanes" },
                { "CHECKED IN LIVE", "Talmo reads the track back from Live before it says the part is in" },
                { "ONE REMOVE", "One Remove takes the write out, and so does Cmd+Z twice in Live on a Mac" } } },
            { "FL STUDIO",
              "Talmo reads your FL Studio project and writes drums, bass and chords, on Mac and Windows. Melody and arp are written in Ableton Live.",
              { { "CONNECT FL STUDIO", "On a Mac, press Install FL script in the Talmo panel; on Windows, add two loopMIDI ports. Then check MIDI Settings" },
                { "READS YOUR PROJECT", "The status line says FL Studio connected" },
                { "DRUMS", "Four takes, into new patterns" },
                { "BASS AND CHORDS", "Four takes, as MIDI files" } } },
        };
        return panels;
    }

    const std::vector<TitledText>& textRows()
    {
        static const std::vector<TitledText> rows {
            { "TALKS", "You ask about your track in your own words and Talmo answers in plain words, in the language you wrote in." },
            { "LISTENS", "With the ear on, Talmo analyses what your DAW is playing. The audio is analysed on your computer and never leaves it." },
            { "LOOKS", "With the eye on, Talmo takes one still picture of your DAW window when a question needs it. Only that window, never the rest of your screen, never video." },
            { "READS THE SET", "In Ableton Live, the BriselTALMO bridge tells Talmo your tracks, their devices and the notes of the clip you are looking at, so it can talk about chords and key." },
            { "MEASURES A BOUNCE", "Drop a WAV, AIFF, MP3, M4A or FLAC file of up to 15 minutes onto the panel and Talmo reads it on your computer before it answers." },
        };
        return rows;
    }

    // Here title is the name of the embedded picture file, which embeddedPicture looks up, and
    // text is the caption.
    const std::vector<TitledText>& screenshots()
    {
        static const std::vector<TitledText> shots {
            { "talmo-shot-first-open@2x.png", "FIRST OPEN" },
            { "talmo-shot-chat@2x.png", "ASKING" },
            { "talmo-shot-numbers@2x.png", "NUMBERS ON REQUEST" },
        };
        return shots;
    }

    const std::vector<TitledText>& bannerParts()
    {
        static const std::vector<TitledText> parts {
            { "PARTS", juce::StringArray ({ "CHORDS", "BASS", "MELODY", "ARP", "DRUMS" }).joinIntoString (dotSeparator) },
            { "TAKES", "FOUR, SPARSE TO BUSY" },
            { "UNDO", "ONE REMOVE" },
        };
        return parts;
    }

    // Made anew on each call, unlike the static tables above, so it shows the versions
    // talmoRelease() holds at that moment; an empty version appears as noValueText.
    std::vector<TitledText> requirementRows()
    {
        const auto& release = talmoRelease();
        const auto orDash = [] (const juce::String& v) { return v.isEmpty() ? noValueText : v; };

        return {
            { "MAC", "TALMO " + orDash (release.macLatestVersion) + dotSeparator + "APPLE SILICON" + dotSeparator + "MACOS 26.5 OR LATER" },
            { "WINDOWS", "TALMO " + orDash (release.latestVersion) + dotSeparator + "WINDOWS 11 21H2 OR LATER" + dotSeparator + "64-BIT" },
            { "DAW", dawWords },
            { "INTERNET", "NEEDED FOR EVERY ANSWER" },
        };
    }

    /** The speech bubble of the emblem, in its 58.5 x 56.25 box. */
    juce::Path bubblePath()
    {
        juce::Path p;
        p.startNewSubPath (0.0f, 16.065f);
        p.cubicTo (0.0002f, 14.2566f, 0.4363f, 12.4748f, 1.2715f, 10.8708f);
        p.cubicTo (2.1067f, 9.2667f, 3.3162f, 7.8876f, 4.7976f, 6.8504f);
        p.cubicTo (6.2791f, 5.8132f, 7.9887f, 5.1484f, 9.7817f, 4.9124f);
        p.cubicTo (11.5747f, 4.6763f, 13.3981f, 4.876f, 15.0975f, 5.4945f);
        p.lineTo (52.092f, 18.9585f);
        p.cubicTo (53.9704f, 19.642f, 55.5929f, 20.8871f, 56.7393f, 22.5245f);
        p.cubicTo (57.8857f, 24.162f, 58.5004f, 26.1126f, 58.5f, 28.1115f);
        p.cubicTo (58.5f, 31.8067f, 57.7722f, 35.4657f, 56.3581f, 38.8796f);
        p.cubicTo (54.944f, 42.2936f, 52.8713f, 45.3955f, 50.2584f, 48.0084f);
        p.cubicTo (47.6455f, 50.6213f, 44.5436f, 52.694f, 41.1296f, 54.1081f);
        p.cubicTo (37.7157f, 55.5222f, 34.0567f, 56.25f, 30.3615f, 56.25f);
        p.lineTo (29.25f, 56.25f);
        p.cubicTo (21.4924f, 56.25f, 14.0526f, 53.1683f, 8.5671f, 47.6829f);
        p.cubicTo (3.0817f, 42.1974f, 0.0f, 34.7576f, 0.0f, 27.0f);
        p.closeSubPath();
        return p;
    }

    // Works on a by-value copy, so one bubble path can serve both the plain and the mirrored
    // drawing.
    juce::Path withTransform (juce::Path path, const juce::AffineTransform& transform)
    {
        path.applyTransform (transform);
        return path;
    }

    void drawRedShape (juce::Graphics& g, const juce::Path& shape)
    {
        juce::DropShadow (red.withAlpha (0.22f), 63, {}).drawForPath (g, shape);
        juce::DropShadow (red.withAlpha (0.55f), 22, {}).drawForPath (g, shape);
        g.setColour (red);
        g.fillPath (shape);
    }

    void drawEmblem (juce::Graphics& g, float x0)
    {
        g.setColour (juce::Colour (0xffede6da));
        // The corner radius 24.75 is half the width 49.5, which makes both bars full pills.
        g.fillRoundedRectangle (x0 + 28.5f, 134.0f, 49.5f, 72.0f, 24.75f);
        g.fillRoundedRectangle (x0 + 136.5f, 134.0f, 49.5f, 72.0f, 24.75f);

        const juce::Rectangle<float> glyph (x0 + 234.0f, 148.0f, 44.0f, 44.0f);
        juce::DropShadow (red.withAlpha (0.63f), 22, {}).drawForRectangle (g, glyph.toNearestInt());

        juce::Path leftHalf, rightHalf;
        // Each path spans the whole 44 px square but rounds only its own side: 9 px on the left
        // and 22 on the right, half the height, which gives a semicircle. Clipping each fill to
        // its 22 px half keeps the square corners of one path from showing behind the round ones
        // of the other.
        leftHalf.addRoundedRectangle (glyph.getX(), glyph.getY(), 44.0f, 44.0f, 9.0f, 9.0f, true, false, true, false);
        rightHalf.addRoundedRectangle (glyph.getX(), glyph.getY(), 44.0f, 44.0f, 22.0f, 22.0f, false, true, false, true);
        g.setColour (red);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (glyph.withWidth (22.0f).toNearestInt());
            g.fillPath (leftHalf);
        }
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (glyph.withTrimmedLeft (22.0f).toNearestInt());
            g.fillPath (rightHalf);
        }
        g.setColour (white);
        g.setFont (face::mediumFont (25.14f, 0.0f));
        g.drawText ("E", glyph, juce::Justification::centred, false);

        // One bubble as drawn, one mirrored left to right, both at the same height.
        const auto bubble = bubblePath();
        drawRedShape (g, withTransform (bubble, juce::AffineTransform::translation (x0 + 326.0f, 145.875f)));
        // Mirroring moves the shape to x -58.5 to 0, so 58.5 is added to bring it back; it then
        // covers x0 + 425 to x0 + 483.5.
        drawRedShape (g, withTransform (bubble, juce::AffineTransform::scale (-1.0f, 1.0f)
                                                             .translated (x0 + 425.0f + 58.5f, 145.875f)));
    }
} // namespace

juce::TextLayout layoutParagraph (const juce::String& text, const juce::Font& font, juce::Colour colour,
                                  float width, float lineSpacing)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setLineSpacing (lineSpacing);
    attributed.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (attributed, juce::jmax (1.0f, width));
    return layout;
}

const CatalogCard* findTalmoCard (const OrvoModel& model)
{
    // findProduct looks through the catalogue first, so a manifest that lists Talmo is found too.
    return model.findProduct (talmoProductId);
}

// Finds a picture by its file name, because a name with @ or a dot cannot be the C++ identifier
// that serves as resource name. The two name arrays run in parallel, so index i links them. An
// unknown name or empty data gives a null image.
juce::Image embeddedPicture (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (fileName != BinaryData::sourceFileNames[i])
            continue;

        int size = 0;

        if (const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size))
            if (size > 0)
                return platform::decodePicture (data, (size_t) size);

        return {};
    }

    return {};
}

//==============================================================================
TalmoActionPanel::TalmoActionPanel (OrvoModel& m) : model (m)
{
    // The two confirm buttons are members, added once and kept hidden; rebuildButtons replaces
    // only the buttons in the vector.
    keepIt.setComponentID ("KEEP IT");
    confirmUninstall.setComponentID ("CONFIRM UNINSTALL");
    addChildComponent (keepIt);
    addChildComponent (confirmUninstall);

    keepIt.onClick = [this] { setConfirming (false); };

    // The card is looked up at the click, not captured, because the model may have dropped it
    // while the question was on screen; then nothing is uninstalled. The question closes in either
    // case.
    confirmUninstall.onClick = [this]
    {
        setConfirming (false);

        if (const auto* card = findTalmoCard (model))
            model.uninstallProduct (card->id);
    };

    rebuildButtons();
}

// Replaces the action buttons with those for the product's present state and drops an open
// uninstall question. Without a card the panel has no action buttons and its status reads LOADING.
void TalmoActionPanel::rebuildButtons()
{
    buttons.clear();
    // Cleared before a button is added, because addButton calls resized, which would otherwise
    // place the confirm pair instead of the new buttons.
    confirming = false;

    const auto* card = findTalmoCard (model);

    if (card == nullptr)
    {
        setConfirming (false);
        return;
    }

    // The click handlers keep a copy of this id and a reference to the model, not the card
    // pointer, which is used only during this call.
    const auto id = card->id;
    auto& m = model;
    const auto kind = face::productStateFor (model, *card).kind;

    // State 1 gives a working button and 2 a disabled one, since addButton disables a button whose
    // action is empty; any other value adds none.
    auto addUninstall = [&]
    {
        const auto state = model.uninstallState (id);

        if (state == 1)
            // Asks first: the buttons are swapped for KEEP IT / UNINSTALL, nothing is removed yet.
            addButton (face::CanonButton::secondary, "UNINSTALL", [this] { setConfirming (true); });
        else if (state == 2)
            addButton (face::CanonButton::secondary, "UNINSTALL", {});
    };

    // Busy, queued and paused share one CANCEL button, whose cancelDownload takes no product id. A
    // kind not listed gets the same buttons as notInstalled.
    switch (kind)
    {
        case face::ProductState::busy:
        case face::ProductState::queued:
        case face::ProductState::paused:
            addButton (face::CanonButton::secondary, "CANCEL", [&m] { m.cancelDownload(); });
            break;

        case face::ProductState::readyToInstall:
            addButton (face::CanonButton::primary, "OPEN INSTALLER", [&m, id] { m.openInstaller (id); });
            addButton (face::CanonButton::secondary, "OPEN FOLDER", [] { openDownloadsFolder(); });
            break;

        case face::ProductState::installed:
            addButton (face::CanonButton::primary, "OPEN", [&m, id] { m.openProduct (id); });
            addUninstall();
            break;

        case face::ProductState::updateAvailable:
            addButton (face::CanonButton::primary, "UPDATE", [&m, id] { m.runPrimaryAction (id); });
            addButton (face::CanonButton::secondary, "OPEN", [&m, id] { m.openProduct (id); });
            addUninstall();
            break;

        case face::ProductState::failed:
            addButton (face::CanonButton::primary, "RETRY", [&m, id] { m.runPrimaryAction (id); });
            addButton (face::CanonButton::secondary, "OPEN FOLDER", [] { openDownloadsFolder(); });
            break;

        case face::ProductState::notInstalled:
        default:
            addButton (face::CanonButton::primary, "INSTALL", [&m, id] { m.runPrimaryAction (id); });
            addButton (face::CanonButton::secondary, "PRODUCT PAGE", [] { openWebLink (addresses::talmoProductPage()); });
            break;
    }

    setConfirming (false);
}

// Appends a button owned by the vector and lays the row out again. The reference stays valid until
// rebuildButtons clears the vector, because a growing vector moves only the pointers.
face::CanonButton& TalmoActionPanel::addButton (int kind, const juce::String& text, std::function<void()> action)
{
    auto button = std::make_unique<face::CanonButton> (kind, text);
    button->setComponentID (text);
    // Tested before the move on the next line, which may leave action empty.
    button->setEnabled (action != nullptr);
    button->onClick = std::move (action);
    addAndMakeVisible (*button);
    buttons.push_back (std::move (button));
    resized();
    return *buttons.back();
}

// Swaps the action buttons and the confirm pair by visibility only. That matters because UNINSTALL
// calls this from its own click: the button is hidden, not destroyed, while its handler runs.
// Asking to confirm without a card leaves the question closed.
void TalmoActionPanel::setConfirming (bool shouldConfirm)
{
    confirming = shouldConfirm && findTalmoCard (model) != nullptr;

    for (auto& b : buttons)
        b->setVisible (! confirming);

    keepIt.setVisible (confirming);
    confirmUninstall.setVisible (confirming);
    resized();
    repaint();
}

juce::String TalmoActionPanel::statusText() const
{
    const auto* card = findTalmoCard (model);

    if (card == nullptr)
        return "LOADING";

    return face::productStateFor (model, *card).statusWord (false);
}

juce::Colour TalmoActionPanel::statusColour() const
{
    const auto* card = findTalmoCard (model);

    if (card == nullptr)
        return grey;

    return face::productStateFor (model, *card).statusColour (juce::Colour (talmoAccent));
}

// True only for the busy kind; queued and paused also offer CANCEL but have no progress bar and
// use the shorter height.
bool TalmoActionPanel::isBusy() const
{
    const auto* card = findTalmoCard (model);
    return card != nullptr && face::productStateFor (model, *card).kind == face::ProductState::busy;
}

juce::String TalmoActionPanel::description() const
{
    const auto* card = findTalmoCard (model);

    if (card != nullptr && card->installed)
        return "INSTALLED FOR YOUR USER. IT LIVES IN THE SYSTEM TRAY.";

    return "INSTALLS FOR YOUR USER ONLY, WITHOUT AN ADMINISTRATOR PASSWORD, AND PUTS THE ABLETON LIVE BRIDGE IN PLACE.";
}

// Adds up what paint and resized use: text top 78, text height d, a 14 px gap, 40 px buttons and
// 22 px below make d + 154. While busy the text starts at 94, hence 170. Without a card the status
// line ends at 64 and 22 px follow, giving 86.
int TalmoActionPanel::preferredHeight (int width) const
{
    if (findTalmoCard (model) == nullptr)
        return 86;

    const auto d = paragraphHeight (description(), mono (10.0f, 1.2f), (float) (width - 2 * panelInset), 3.0f);
    return d + (isBusy() ? 170 : 154);
}

void TalmoActionPanel::resized()
{
    // The row stands on the bottom edge: 62 is 40 px of button and 22 of inset, so a height of 200
    // puts it at y 138. The lower limit 27 is the top of the frame in paint. Both button sets
    // start at the same place and do not wrap.
    const auto y = juce::jmax (getHeight(), 27) - 62;
    int x = panelInset;

    auto place = [&] (face::CanonButton& b)
    {
        const auto w = b.getIdealWidth();
        b.setBounds (x, y, w, panelButtonHeight);
        x += w + panelButtonGap;
    };

    if (confirming)
    {
        place (keepIt);
        place (confirmUninstall);
        return;
    }

    for (auto& b : buttons)
        place (*b);
}

void TalmoActionPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto ix = panelInset;
    const auto iw = juce::jmax (0, w - 2 * panelInset);

    face::drawSectionLabel (g, { 0, 0, w, 13 }, "GET TALMO", {}, false);
    g.setColour (rule);
    g.drawRect (juce::Rectangle<int> (0, 27, w, juce::jmax (0, h - 27)), 1);

    const auto* card = findTalmoCard (model);

    // If the card disappears while the question is open, the status line comes back with LOADING.
    if (confirming && card != nullptr)
    {
        drawFitted (g, mono (10.0f, 1.2f), danger,
                    "REMOVE " + face::displayName (card->id, card->name) + " FROM THIS COMPUTER?",
                    { ix, 49, iw, 15 }, juce::Justification::centredLeft);
    }
    else
    {
        drawFitted (g, mono (10.0f, 1.2f), statusColour(), statusText(), { ix, 49, iw, 15 },
                    juce::Justification::centredLeft);
    }

    if (card == nullptr)
        return;

    const bool busy = isBusy();

    if (busy)
    {
        g.setColour (rule);
        g.fillRect (ix, 78, iw, 2);

        // A negative fraction leaves only the empty track; otherwise 0.25 of a 336 px track fills
        // 84 px, and values above 1 stop at the full width.
        const auto fraction = model.downloadFraction();

        if (fraction >= 0.0f)
        {
            g.setColour (juce::Colour (talmoAccent));
            g.fillRect (ix, 78, juce::roundToInt ((float) iw * juce::jlimit (0.0f, 1.0f, fraction)), 2);
        }
    }

    // These tops, 94 and 78, are the ones preferredHeight counts on. The 400 is only room to draw
    // in, as the text is top-aligned.
    const auto layout = layoutParagraph (description(), mono (10.0f, 1.2f), grey, (float) iw, 3.0f);
    layout.draw (g, juce::Rectangle<float> ((float) ix, (float) (busy ? 94 : 78), (float) juce::jmax (1, iw), 400.0f));
}

//==============================================================================
TalmoBannerBlock::TalmoBannerBlock (std::function<void()> watch, std::function<void()> expert)
{
    watchButton.setComponentID ("WATCH HOW IT WORKS");
    expertButton.setComponentID ("HOW EXPERT WORKS");
    watchButton.onClick = std::move (watch);
    expertButton.onClick = std::move (expert);
    addAndMakeVisible (watchButton);
    addAndMakeVisible (expertButton);
}

namespace
{
    const juce::String bannerLead ("It reads your song and writes the part you ask for.");
    const juce::String bannerBody ("Ask for a part in words and Talmo writes it into your DAW as MIDI: chords, bass, melody, an arp or drums, over your song's own chords and key.");

    // Leaves 48 px on each side within the limits 200 and 620: 504 at a width of 600, and 620 from
    // 716 on.
    int bannerTextWidth (int w) { return juce::jlimit (200, 620, w - 96); }
}

// Puts the buttons below the body text by measuring both paragraphs with the fonts, width and
// spacing that paint uses. The lead starts at 231, the body 13 px below it and the buttons 18 px
// below the body: 231 + 13 + 18 = 262. With text heights of 27 and 60 the row is at y 349.
void TalmoBannerBlock::resized()
{
    const auto tw = (float) bannerTextWidth (getWidth());
    const auto L = paragraphHeight (bannerLead, face::mediumFont (20.0f, 0.0f), tw, 0.6f);
    const auto B = paragraphHeight (bannerBody, mono (14.0f, 0.0f), tw, 3.5f);
    const auto y = L + B + 262;

    watchButton.setBounds (47, y, watchButton.getIdealWidth(), 40);
    expertButton.setBounds (watchButton.getRight() + 10, y, expertButton.getIdealWidth(), 40);
}

void TalmoBannerBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto tw = bannerTextWidth (w);

    g.fillAll (juce::Colour (0xff161a20));

    if (showsEmblem (w))
    {
        // With the picture drawn at x w - 912, the values 724.75 and 427.25 fall at x0 + 404.75
        // and x0 + 107.25, midway between the emblem's two bubbles and between its two pills. If
        // the emblem moves, these have to move with it.
        const auto& lights = face::glowPicture ("talmo-banner-lights", 1200, 700, {
            { 600.0f, 350.0f, 760.0f, 420.0f, red.withAlpha (0.16f), 80.0f },
            { 724.75f, 280.0f, 300.0f, 160.0f, red.withAlpha (0.22f), 45.0f },
            { 427.25f, 280.0f, 300.0f, 180.0f, juce::Colour (TalmoActionPanel::talmoAccent).withAlpha (0.07f), 55.0f } });

        if (lights.isValid())
        {
            juce::Graphics::ScopedSaveState state (g);
            // The picture reaches 288 px past the right edge and starts 110 px above the top, so
            // it is clipped to the banner.
            g.reduceClipRegion (getLocalBounds());
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (lights, juce::Rectangle<float> ((float) (w - 912), -110.0f, 1200.0f, 700.0f));
        }
    }

    const auto kickerFont = face::mediumFont (10.0f, 2.0f);
    drawFitted (g, kickerFont, cyan, "// EXPERT MODE", { 47, 47, 200, 13 }, juce::Justification::centredLeft);
    const auto kickerWidth = juce::roundToInt (brisel::ui::textWidth (kickerFont, "// EXPERT MODE"));
    drawFitted (g, kickerFont, red, "NEW", { 47 + kickerWidth + 12, 47, 60, 13 }, juce::Justification::centredLeft);

    const auto probe = face::displayFont (64.0f);
    // Shrinks the title when its font is taller than the 66 px line: a probe height of 80 gives
    // 52.8, one of 60 leaves 64. The tracking is a share of s, so it shrinks along.
    const auto s = 64.0f * juce::jmin (1.0f, 66.0f / juce::jmax (1.0f, probe.getHeight()));
    g.setFont (brisel::ui::applyTracking (face::displayFont (s), -0.03f * s));
    g.setColour (white);
    g.drawFittedText ("TALMO WRITES", { 45, 81, tw + 2, 66 }, juce::Justification::centredLeft, 1, 0.5f);
    g.drawFittedText ("IT WITH YOU", { 45, 147, tw + 2, 66 }, juce::Justification::centredLeft, 1, 0.5f);

    const auto L = drawParagraph (g, bannerLead, face::mediumFont (20.0f, 0.0f), brighter, 47, 231, tw, 0.6f);
    drawParagraph (g, bannerBody, mono (14.0f, 0.0f), grey, 47, 244 + L, tw, 3.5f);

    if (showsEmblem (w))
    {
        const auto x0 = w - 592;
        drawEmblem (g, (float) x0);

        const auto labelFont = mono (9.0f, 1.44f);
        drawFitted (g, labelFont, grey, "TALMO", { x0 + 28, 236, 158, 11 }, juce::Justification::centred);
        drawFitted (g, labelFont, red, "EXPERT", { x0 + 326, 236, 158, 11 }, juce::Justification::centred);

        g.setColour (rule);
        g.fillRect (x0, 318, 552, 1);

        // One offset for each entry of bannerParts(); a fourth part needs a fourth offset here.
        // The last column starts 132 px from the right edge, so its boxes are cut to that width.
        const int columnX[] { 0, 290, 460 };

        for (size_t i = 0; i < bannerParts().size(); ++i)
        {
            const auto x = x0 + columnX[i];
            const auto& part = bannerParts()[i];
            drawFitted (g, labelFont, grey, part.title, { x, 340, juce::jmin (200, w - x), 11 }, juce::Justification::centredLeft);
            drawFitted (g, mediumMono (12.0f, 0.24f), light, part.text, { x, 358, juce::jmin (300, w - x), 16 },
                        juce::Justification::centredLeft);
        }
    }

    g.setColour (rule);
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
namespace
{
    const juce::String aboutFirst ("An AI assistant for Ableton Live and FL Studio. It reads your song and writes the part you ask for.");
    const juce::String aboutSecond ("Now in Ableton Live and FL Studio, on Mac and Windows. More DAWs are planned.");

    // The 41 is 27 px above the first paragraph plus 14 px between the two; paint places them by
    // the same sums.
    int aboutTextHeight (int width)
    {
        return paragraphHeight (aboutFirst, mono (15.0f, 0.2f), (float) width, 6.0f)
             + paragraphHeight (aboutSecond, mono (13.0f, 0.26f), (float) width, 5.0f) + 41;
    }
}

TalmoAboutBlock::TalmoAboutBlock (OrvoModel& m) : panel (m)
{
    addAndMakeVisible (panel);
}

// Below 932 px the panel takes the full width, 30 px under the text; from there on it is a 380 px
// column at the right edge. At 1000 it starts at x 620, and the text, 420 px narrower than the
// block, ends at 580.
juce::Rectangle<int> TalmoAboutBlock::panelBounds (int w) const
{
    if (w < stackedBelow)
        return { 0, aboutTextHeight (w) + 30, w, panel.preferredHeight (w) };

    return { w - panelWidth, 0, panelWidth, panel.preferredHeight (panelWidth) };
}

// Must reach the bottom of both text and panel as panelBounds places them: their sum and the gap
// when stacked, the taller of the two when side by side.
int TalmoAboutBlock::heightForWidth (int w) const
{
    if (w < stackedBelow)
        return aboutTextHeight (w) + 30 + panel.preferredHeight (w);

    return juce::jmax (panel.preferredHeight (panelWidth), aboutTextHeight (w - 420));
}

void TalmoAboutBlock::resized()
{
    panel.setBounds (panelBounds (getWidth()));
}

void TalmoAboutBlock::refresh()
{
    panel.repaint();
    repaint();
}

void TalmoAboutBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto tw = w < stackedBelow ? w : w - 420;

    face::drawSectionLabel (g, { 0, 0, tw, 13 }, "WHAT IT IS", {}, false);
    const auto first = drawParagraph (g, aboutFirst, mono (15.0f, 0.2f), light, 0, 27, tw, 6.0f);
    drawParagraph (g, aboutSecond, mono (13.0f, 0.26f), grey, 0, first + 41, tw, 5.0f);
}

//==============================================================================
TalmoFilmBlock::TalmoFilmBlock (std::function<void()> open) : openVideo (std::move (open))
{
    poster = embeddedPicture ("talmo-expert-poster@2x.jpg");
}

// Layout, painting and mouse handling share this 16:9 rectangle. At 1000 it is 528 by 297 at x
// 472, right of the 432 px text column and a 40 px gap; at 800 it is 800 by 450 under the text,
// from y 246.
juce::Rectangle<int> TalmoFilmBlock::cardBounds (int w)
{
    const auto cw = w < stackedBelow ? w : w - 472;
    const auto top = w < stackedBelow ? 246 : 27;
    const auto x = w < stackedBelow ? 0 : 472;
    return { x, top, juce::jmax (0, cw), juce::jmax (0, juce::roundToInt ((float) cw * 9.0f / 16.0f)) };
}

// The card decides the height in both layouts: at 932, the narrowest side-by-side width, it is 259
// high and ends at 286, below the facts, which end at 222.
int TalmoFilmBlock::heightForWidth (int w) const
{
    return cardBounds (w).getBottom();
}

// The block is larger than the card, so hover follows the card's rectangle, and a repaint happens
// only when the answer changes.
void TalmoFilmBlock::mouseMove (const juce::MouseEvent& e)
{
    const auto over = cardBounds (getWidth()).contains (e.getPosition());

    if (over != hovered)
    {
        hovered = over;
        repaint();
    }
}

// Needed because no mouseMove arrives once the pointer has left the block, which would leave the
// card lit.
void TalmoFilmBlock::mouseExit (const juce::MouseEvent&)
{
    if (hovered)
    {
        hovered = false;
        repaint();
    }
}

// Only the release position counts: a press that began elsewhere in the block and ends on the card
// opens the video too.
void TalmoFilmBlock::mouseUp (const juce::MouseEvent& e)
{
    if (cardBounds (getWidth()).contains (e.getPosition()) && openVideo != nullptr)
        openVideo();
}

void TalmoFilmBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto b = w < stackedBelow ? w : 432;
    const auto m = juce::jmin (b, 400);

    face::drawSectionLabel (g, { 0, 0, w, 13 }, "FILM", "01:01", false);
    drawFitted (g, face::mediumFont (20.0f, 0.0f), brighter, "Watch how it works", { 0, 27, b, 27 },
                juce::Justification::centredLeft);
    drawParagraph (g, "Talmo Expert reads your song, then writes the part you ask for, right into your DAW.",
                   mono (14.0f, 0.0f), grey, 0, 68, m, 3.5f);

    g.setColour (rule);
    g.fillRect (0, 165, m, 1);

    // The length 01:01 is also written in the section label and on the card, so the three must
    // change together.
    const TitledText facts[] { { "LENGTH", "01:01" }, { "PUBLISHED", "24 OCT 2026" }, { "SOURCE", "YOUTUBE" } };
    int x = 0;

    for (const auto& fact : facts)
    {
        drawFitted (g, mono (9.0f, 1.44f), grey, fact.title, { x, 187, 140, 11 }, juce::Justification::centredLeft);
        drawFitted (g, mediumMono (13.0f, 0.26f), light, fact.text, { x, 206, 140, 16 }, juce::Justification::centredLeft);
        x += 150;
    }

    face::drawFilmCard (g, cardBounds (w), poster, "Talmo Expert: The AI Music Assistant That Writes Into Your DAW",
                        "01:01", false, hovered);
}

//==============================================================================
namespace
{
    constexpr int expertTop = 45;
    constexpr int expertGap = 16;
    // Width of the clickable part at the right of the label line; it has to cover the link text
    // drawn there.
    constexpr int linkWidth = 220;

    // The 56 is 28 px of padding on both sides, and 114 is the 86 px above the text plus 28 below.
    // A text 50 px high would need 164 and gets the minimum 176; one of 80 gives 194.
    int expertCardHeight (const TitledText& card, int cw)
    {
        return juce::jmax (176, paragraphHeight (card.text, mono (13.0f, 0.26f), (float) (cw - 56), 4.0f) + 114);
    }

    // The 236 is 56 px of padding and the 180 px title column, which leaves the width
    // paintDawPanel gives this text.
    int dawRowTextHeight (const TitledText& row, int pw)
    {
        return paragraphHeight (row.text, mono (12.0f, 0.24f), (float) (pw - 236), 2.2f);
    }

    // A row is a 1 px hairline with 13 px above and below its text, so a text of 30 gives 57; a
    // text under 19 px gets a fixed 45.
    int dawRowHeight (const TitledText& row, int pw)
    {
        const auto h = dawRowTextHeight (row, pw);
        return h < 19 ? 45 : h + 27;
    }

    // The 71 is the description's top at 57 and 14 px after it; 12 px close the panel below the
    // last row.
    int dawPanelHeight (const DawPanel& panel, int pw)
    {
        auto h = paragraphHeight (panel.description, mono (13.0f, 0.26f), (float) (pw - 56), 4.0f) + 71 + 12;

        for (const auto& row : panel.rows)
            h += dawRowHeight (row, pw);

        return h;
    }

    void paintExpertCard (juce::Graphics& g, const TitledText& card, int index, juce::Rectangle<int> r)
    {
        g.setColour (cardFill);
        g.fillRect (r);
        g.setColour (rule);
        g.drawRect (r, 1);

        const auto x = r.getX(), y = r.getY(), cw = r.getWidth();
        drawFitted (g, mono (9.0f, 1.44f), dim, juce::String (index + 1).paddedLeft ('0', 2), { x + 28, y + 28, 40, 11 },
                    juce::Justification::centredLeft);
        g.setFont (face::mediumFont (15.0f, 0.3f));
        g.setColour (white);
        g.drawFittedText (card.title, { x + 28, y + 53, juce::jmax (0, cw - 56), 19 }, juce::Justification::centredLeft, 1, 0.8f);
        drawParagraph (g, card.text, mono (13.0f, 0.26f), light, x + 28, y + 86, cw - 56, 4.0f);
    }

    void paintDawPanel (juce::Graphics& g, const DawPanel& panel, juce::Rectangle<int> r)
    {
        g.setColour (cardFill);
        g.fillRect (r);
        g.setColour (rule);
        g.drawRect (r, 1);

        const auto ix = r.getX() + 28;
        const auto iw = juce::jmax (0, r.getWidth() - 56);
        const auto y = r.getY();

        drawFitted (g, face::mediumFont (15.0f, 0.3f), white, panel.name, { ix, y + 26, iw, 19 }, juce::Justification::centredLeft);
        drawFitted (g, mono (10.0f, 2.0f), grey, "MAC  +  WINDOWS", { ix, y + 29, iw, 13 }, juce::Justification::centredRight);
        const auto d = drawParagraph (g, panel.description, mono (13.0f, 0.26f), light, ix, y + 57, iw, 4.0f);

        auto top = y + 57 + d + 14;

        for (const auto& row : panel.rows)
        {
            face::drawHairline (g, { ix, top, iw, 1 }, 0.75f);
            drawFitted (g, mono (9.0f, 1.44f), grey, row.title, { ix, top + 16, 176, 11 }, juce::Justification::centredLeft);
            const auto th = drawParagraph (g, row.text, mono (12.0f, 0.24f), light, ix + 180, top + 13, iw - 180, 2.2f);
            // The same sum as dawRowHeight, written out again. If the two differ, the rows run
            // past the panel or leave a hole at its bottom.
            top += 1 + (th < 19 ? 44 : th + 26);
        }
    }
} // namespace

TalmoExpertBlock::TalmoExpertBlock() = default;

// Stacked cards keep their own heights, while cards side by side share the tallest one. paint and
// panelBoxes both start from these boxes, and heightForWidth does so through panelBoxes, so a
// change here moves all of them.
std::vector<juce::Rectangle<int>> TalmoExpertBlock::cardBoxes (int w) const
{
    std::vector<juce::Rectangle<int>> boxes;
    const auto& cards = expertCards();

    if (w < stackedBelow)
    {
        auto y = expertTop;

        for (const auto& card : cards)
        {
            const auto h = expertCardHeight (card, w);
            boxes.push_back ({ 0, y, w, h });
            y += h + expertGap;
        }

        return boxes;
    }

    // Integer division can leave up to 2 px free at the right: 1200 gives three cards of 389 and
    // ends at 1199.
    const auto cw = (w - 2 * expertGap) / 3;
    int h = 0;

    for (const auto& card : cards)
        h = juce::jmax (h, expertCardHeight (card, cw));

    for (int i = 0; i < (int) cards.size(); ++i)
        boxes.push_back ({ i * (cw + expertGap), expertTop, cw, h });

    return boxes;
}

std::vector<juce::Rectangle<int>> TalmoExpertBlock::panelBoxes (int w) const
{
    const auto cards = cardBoxes (w);
    auto y = (cards.empty() ? expertTop : cards.back().getBottom()) + expertGap;
    std::vector<juce::Rectangle<int>> boxes;
    const auto& panels = dawPanels();

    if (w < stackedBelow)
    {
        for (const auto& panel : panels)
        {
            const auto h = dawPanelHeight (panel, w);
            boxes.push_back ({ 0, y, w, h });
            y += h + expertGap;
        }

        return boxes;
    }

    const auto pw = (w - expertGap) / 2;
    int h = 0;

    for (const auto& panel : panels)
        h = juce::jmax (h, dawPanelHeight (panel, pw));

    for (int i = 0; i < (int) panels.size(); ++i)
        boxes.push_back ({ i * (pw + expertGap), y, pw, h });

    return boxes;
}

// The last panel is the lowest when stacked and level with the other side by side, so its bottom
// is the block's height.
int TalmoExpertBlock::heightForWidth (int w) const
{
    const auto panels = panelBoxes (w);
    return panels.empty() ? expertTop : panels.back().getBottom();
}

// Covers the right 220 px of the 13 px label line, with the left and top edges included and the
// right and bottom ones not: at a width of 1000, x 780 to 999 and y 0 to 12.
bool TalmoExpertBlock::isOnLink (juce::Point<int> p) const
{
    return p.x >= getWidth() - linkWidth && p.x < getWidth() && p.y >= 0 && p.y < 13;
}

void TalmoExpertBlock::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (isOnLink (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                               : juce::MouseCursor::NormalCursor);
}

void TalmoExpertBlock::mouseUp (const juce::MouseEvent& e)
{
    if (isOnLink (e.getPosition()))
        openWebLink (addresses::talmoExpertGuide());
}

void TalmoExpertBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    face::drawSectionLabel (g, { 0, 0, w, 13 }, "EXPERT", "HOW EXPERT WORKS   " + arrow, false);

    const auto cards = cardBoxes (w);

    for (size_t i = 0; i < cards.size(); ++i)
        paintExpertCard (g, expertCards()[i], (int) i, cards[i]);

    const auto panels = panelBoxes (w);

    for (size_t i = 0; i < panels.size(); ++i)
        paintDawPanel (g, dawPanels()[i], panels[i]);
}

//==============================================================================
namespace
{
    // Text begins at x 296 and is 120 to 760 px wide: 704 at a width of 1000, and 760 from 1056
    // on.
    int textRowWidth (int w) { return juce::jlimit (120, 760, w - 296); }
}

TalmoTextRowBlock::TalmoTextRowBlock (const juce::String& t, const juce::String& x) : title (t), text (x) {}

int TalmoTextRowBlock::heightForWidth (int w) const
{
    // The 29 is 14 px above the text, 14 below and the 1 px rule; the title fits its own box and
    // does not count.
    return paragraphHeight (text, mono (13.0f, 0.26f), (float) textRowWidth (w), 5.0f) + 29;
}

void TalmoTextRowBlock::paint (juce::Graphics& g)
{
    drawFitted (g, mono (10.0f, 1.2f), grey, title, { 0, 14, 284, 17 }, juce::Justification::centredLeft);
    drawParagraph (g, text, mono (13.0f, 0.26f), light, 296, 14, textRowWidth (getWidth()), 5.0f);
    g.setColour (rule);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

//==============================================================================
TalmoScreensBlock::TalmoScreensBlock()
{
    // A picture that cannot be found still gets its entry, so the caption and the column widths
    // stay as they are.
    for (const auto& shot : screenshots())
        shots.push_back ({ embeddedPicture (shot.title), shot.text });
}

void TalmoScreensBlock::paint (juce::Graphics& g)
{
    // Also keeps the division by n below away from zero.
    if (shots.empty())
        return;

    const auto n = (int) shots.size();
    // The width less n - 1 gaps of 16 px, divided evenly: 1200 with three shots gives 389.
    const auto cw = (getWidth() - 16 * n + 16) / n;

    for (int i = 0; i < n; ++i)
    {
        const auto x = i * (cw + 16);
        g.setColour (plate);
        g.fillRect (x, 0, cw, 420);

        if (shots[(size_t) i].picture.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // Keeps the picture's proportions and centres it in the plate less 16 px all round; a
            // smaller picture stays at its own size.
            g.drawImage (shots[(size_t) i].picture,
                         juce::Rectangle<float> ((float) x + 16.0f, 16.0f, (float) juce::jmax (0, cw - 32), 388.0f),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        }

        g.setColour (rule);
        g.drawRect (juce::Rectangle<int> (x, 0, cw, 420), 1);
        // The caption ends at 430 + 13 = 443, the block's fixed height.
        drawFitted (g, mono (9.0f, 1.44f), grey, shots[(size_t) i].caption, { x, 430, cw, 13 },
                    juce::Justification::centredLeft);
    }
}

//==============================================================================
TalmoPage::TalmoPage (OrvoModel& m) : PageBase (m, Page::talmo, false) {}

// Points into the about block, so it is null before buildBlocks has run and changes with each
// rebuild; callers should ask again and not keep it.
TalmoActionPanel* TalmoPage::getPanel() const
{
    return aboutBlock != nullptr ? &aboutBlock->panel : nullptr;
}

juce::String TalmoPage::subtitle() const
{
    return aboutBlock != nullptr ? aboutBlock->panel.statusText() : juce::String ("LOADING");
}

juce::Colour TalmoPage::accentColour() const
{
    return aboutBlock != nullptr ? aboutBlock->panel.statusColour() : grey;
}

juce::String TalmoPage::breadcrumb() const
{
    return "AI ASSISTANT / " + dawWords;
}

std::vector<face::Fact> TalmoPage::facts() const
{
    // The installed version wins when it is known; otherwise this is latestVersion, which the
    // WINDOWS requirement row shows too.
    const auto* card = findTalmoCard (model);
    const auto version = card != nullptr && card->installed && card->installedVersion.isNotEmpty()
                             ? card->installedVersion : talmoRelease().latestVersion;

    return { { "VERSION", version },
             { "PLATFORM", "MAC" + dotSeparator + "WINDOWS" },
             { "DAW", dawWords } };
}

// Joins the product kind, the installed flag, the installed version and the uninstall state, which
// between them settle the panel's buttons and description. An installed 1.2.0 with uninstall state
// 1 ends in |+1.2.0|1. Download progress is not part of it; the about block's refresh repaints the
// bar instead.
juce::String TalmoPage::stateSignature() const
{
    const auto* card = findTalmoCard (model);

    if (card == nullptr)
        return "talmo|none";

    return "talmo|" + juce::String (face::productStateFor (model, *card).kind) + "|"
           + (card->installed ? "+" : "-") + card->installedVersion + "|"
           + juce::String (model.uninstallState (card->id));
}

// Shared by the banner button and the film card. The press is logged before the address is opened,
// so the log has it however the opening goes.
void TalmoPage::openTalmoVideo()
{
    const auto id = addresses::talmoVideoId();
    logRedacted ("[Video] press TALMO id=" + id + " -> browser");
    openWebLink (addresses::videoEmbedAddress (id));
}

void TalmoPage::buildBlocks()
{
    // Cleared before a block is added, so getPanel, subtitle and accentColour fall back to their
    // defaults and do not reach a block from an earlier build.
    filmBlock = nullptr;
    aboutBlock = nullptr;

    // The handler reads filmBlock at the click, through this, so it does not matter that the film
    // block is created a few lines further down.
    addBlock (new TalmoBannerBlock ([this] { if (filmBlock != nullptr) openTalmoVideo(); },
                                    [] { openWebLink (addresses::talmoExpertGuide()); }), 24);
    addBlock (new HeaderBlock ([this] (juce::Graphics& g, int w) { drawHeader (g, 0, 0, w); }), 0);

    aboutBlock = static_cast<TalmoAboutBlock*> (addBlock (new TalmoAboutBlock (model), 34));
    filmBlock = static_cast<TalmoFilmBlock*> (addBlock (new TalmoFilmBlock ([] { openTalmoVideo(); }), 38));
    addBlock (new TalmoExpertBlock(), 38);

    addBlock (new SectionLabelBlock ("WHAT IT DOES"), 4);

    for (const auto& row : textRows())
        addBlock (new TalmoTextRowBlock (row.title, row.text), 0);

    addBlock (new SectionLabelBlock ("SCREENS"), 4);
    addBlock (new TalmoScreensBlock(), 14);

    addBlock (new SectionLabelBlock ("REQUIREMENTS"), 4);

    for (const auto& row : requirementRows())
    {
        // Each handler gets its own copy, because the vector from requirementRows is gone once the
        // loop ends. The versions shown are therefore those at build time.
        const auto value = row.text;
        addBlock (new KeyValueBlock (row.title, [value] { return value; }, {}, {}), 0);
    }

    addBlock (new SectionLabelBlock ("SUPPORT"), 4);
    // Upper case is for display only; the mail action asks for the address again and uses it as it
    // stands.
    addBlock (new SupportBlock ("EMAIL TALMO SUPPORT", [] { return addresses::talmoSupportEmail().toUpperCase(); },
                                arrow, [] { addresses::openMail (addresses::talmoSupportEmail()); }), 14);
    addBlock (new SupportBlock ("TALMO GUIDES", [] { return juce::String ("QUICKSTART, CONNECTING YOUR DAW, TROUBLESHOOTING"); },
                                arrow, [] { openWebLink (addresses::talmoQuickStartGuide()); }), 16);
}

} // namespace brisel::orvolite::ui
