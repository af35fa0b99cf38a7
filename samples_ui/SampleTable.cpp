/*
 * Draws a list of sample rows as one tall component and turns mouse and key input on it into
 * callbacks. The list arrives through setItems, and a column layout worked out from the width
 * decides which columns show and where, for painting and for hit tests alike. Painting prepares an
 * item's texts the first time its row is shown, keeps the laid-out glyphs and the resting wave per
 * row index, and discards those far from the view. Peaks are requested for the visible rows and
 * asked for again on a timer while some are missing.
 */
#include "samples_ui/SampleTable.h"

#include "samples/PackFolders.h"
#include "samples/PeaksCache.h"
#include "samples/Player.h"
#include "samples/SampleFetcher.h"
#include "store/FaceText.h"
#include "toolkit/Fonts.h"

#include <cmath>
#include <set>

namespace brisel::orvolite::ui
{

namespace
{
    // Accent marks the row in the player, a filled heart and a download offered or running; green
    // marks a file on disk and amber a fetch in state 2.
    const juce::Colour accent { 0xff81e3ff };
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour light { 0xffe8e9ec };
    const juce::Colour dim { 0xff6e737c };
    const juce::Colour rule { 0xff26282e };
    const juce::Colour panel { 0xff1e2024 };
    const juce::Colour outline { 0xff2e3138 };
    const juce::Colour green { 0xff3ddc84 };
    const juce::Colour amber { 0xffffb020 };
    const juce::Colour ground { 0xff17181b };

    static constexpr int actionSlotWidth = 36;
    // A drag must go beyond this distance, so 7 px still counts as a click and 8 px starts the
    // drag.
    static constexpr int dragThresholdPx = 7;
    static constexpr int peaksRetryMs = 2000;
    static constexpr double charsPerPixel = 1.0 / 6.6;   // the tag line's mono face is about 6.6 px a character
    static constexpr double bytesPerMegabyte = 1048576.0;

    // The path half of a row's peaks key. Building the visible keys and looking up the cache both
    // go through here, because a row keyed one way and looked up another would never find its
    // peaks.
    juce::String pathForPeaks (const samples::Row& row) { return row.file.isNotEmpty() ? row.file : row.id; }

    /** The text cut to the box and placed in it as Graphics::drawText places it; empty when nothing
        fits. */
    juce::GlyphArrangement fittedLine (const juce::Font& font, const juce::String& text, juce::Rectangle<int> box)
    {
        juce::GlyphArrangement line;

        if (text.isEmpty() || box.getWidth() <= 0 || box.getHeight() <= 0)
            return line;

        const auto area = box.toFloat();

        // Most texts fit: they are measured and placed from one layout of their glyphs.
        line.addLineOfText (font, text, 0.0f, 0.0f);

        // The glyph count of -1 means the whole line, and true counts white space too. Only a line
        // wider than the box pays for a second layout of the shortened text.
        if (line.getBoundingBox (0, -1, true).getWidth() > area.getWidth())
        {
            const auto fitted = face::fitText (font, text, area.getWidth());
            line.clear();

            if (fitted.isEmpty())
                return line;

            line.addCurtailedLineOfText (font, fitted, 0.0f, 0.0f, area.getWidth(), false);
        }

        // The glyphs were laid out from the origin, so this step moves them into the box,
        // left-aligned and centred vertically. The result holds final coordinates, which is why a
        // kept line is only valid for the row position it was made for.
        line.justifyGlyphs (0, line.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                            juce::Justification::centredLeft);
        return line;
    }

    void drawLine (juce::Graphics& g, const juce::GlyphArrangement& line, juce::Colour colour)
    {
        if (line.getNumGlyphs() == 0)
            return;

        g.setColour (colour);
        line.draw (g);
    }

    juce::String lengthTextOf (const samples::Row& row)
    {
        // A length text given by the row wins. Otherwise whole seconds are formatted, so 75 gives
        // "1:15" and 5 gives "0:05", while anything below 1 gives "-".
        if (row.length.isNotEmpty())
            return row.length;

        return row.seconds >= 1 ? juce::String (row.seconds / 60) + ":" + juce::String (row.seconds % 60).paddedLeft ('0', 2)
                                : juce::String ("-");
    }

    const char* kindLabel (int kind) { return kind == 1 ? "PRESET" : kind == 2 ? "MIDI" : "FILE"; }
} // namespace

//==============================================================================
void drawFittedText (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<int> box,
                     juce::Colour colour, juce::Justification justification)
{
    // Nothing is drawn, and the font and colour of the graphics context stay untouched, when the
    // text is empty, the box has no area or no part of the text fits.
    if (text.isEmpty() || box.getWidth() <= 0 || box.getHeight() <= 0)
        return;

    const auto fitted = face::fitText (font, text, (float) box.getWidth());

    if (fitted.isEmpty())
        return;

    g.setFont (font);
    g.setColour (colour);
    g.drawText (fitted, box, justification, false);
}

namespace glyphs
{
    void playTriangle (juce::Graphics& g, juce::Rectangle<float> box, float w, float h, juce::Colour colour)
    {
        const auto left = box.getX() + (box.getWidth() - w) / 2.0f;
        const auto top = box.getY() + (box.getHeight() - h) / 2.0f;
        juce::Path p;
        p.addTriangle (left, top, left, top + h, left + w, top + h / 2.0f);
        g.setColour (colour);
        g.fillPath (p);
    }

    void pause (juce::Graphics& g, juce::Rectangle<float> box, float w, float h, juce::Colour colour)
    {
        const auto left = box.getX() + (box.getWidth() - w) / 2.0f;
        const auto top = box.getY() + (box.getHeight() - h) / 2.0f;
        // Each bar takes a third of the width but at least 2 px. At a width of 13 the bars are
        // 4.29 px, which leaves a gap of 4.42 px between them.
        const auto barW = juce::jmax (2.0f, 0.33f * w);
        g.setColour (colour);
        g.fillRect (left, top, barW, h);
        g.fillRect (left + w - barW, top, barW, h);
    }

    void bars (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
    {
        static constexpr float heights[] = { 0.35f, 0.8f, 0.5f, 1.0f, 0.45f };
        g.setColour (colour);

        for (int k = 0; k < 5; ++k)
        {
            const auto h = 10.0f * heights[k];
            // Bars start 2.6 px apart, so the fifth starts at 10.4 and ends at 11.8, just inside
            // the 12 px group that is centred in the box. Each bar is also centred vertically on
            // its own height.
            g.fillRect (box.getX() + (box.getWidth() - 12.0f) / 2.0f + 2.6f * (float) k,
                        box.getY() + (box.getHeight() - h) / 2.0f, 1.4f, h);
        }
    }
} // namespace glyphs

//==============================================================================
bool SampleTable::ColumnLayout::operator== (const ColumnLayout& other) const
{
    // The kept row drawings are reused while this says the layouts are equal. A field added to the
    // layout must be compared here too, or rows would go on showing glyphs placed for the old
    // columns.
    return showPack == other.showPack && showBpm == other.showBpm && showKey == other.showKey && showWave == other.showWave
        && bpmWidth == other.bpmWidth && keyWidth == other.keyWidth && lengthWidth == other.lengthWidth
        && waveWidth == other.waveWidth && nameWidth == other.nameWidth;
}

int SampleTable::ColumnLayout::waveX() const
{
    // Adds up the columns left of the wave in the order drawingFor places them: 82 px before the
    // name, then name, pack, BPM, key and length. Mouse hit tests use the same sum, so a changed
    // width has to change in both places.
    return 82 + nameWidth + (showPack ? 170 : 0) + (showBpm ? bpmWidth : 0) + (showKey ? keyWidth : 0) + lengthWidth;
}

// Picks the columns that fit a width w and shares out what is left. As w shrinks, the wave goes
// first (below 816), then the pack (696), the key (596) and the BPM (516); number, name and length
// always stay. The pack column also needs severalPacks.
SampleTable::ColumnLayout sampleColumnLayout (int w, bool severalPacks)
{
    SampleTable::ColumnLayout l;
    l.bpmWidth = l.lengthWidth = severalPacks ? 64 : 80;
    l.keyWidth = severalPacks ? 52 : 70;
    l.showWave = w >= 816;
    l.showPack = severalPacks && w >= 696;
    l.showKey = w >= 596;
    l.showBpm = w >= 516;

    // The base holds every fixed width except BPM, key and length; 364 is 194 plus the 170 px pack
    // column that waveX also counts.
    auto fixed = (l.showPack ? 364 : 194) + l.lengthWidth;

    // These two limits must match those of showKey and showBpm above, so that space is taken only
    // for columns that are shown.
    if (w >= 596)
        fixed += l.keyWidth + l.bpmWidth;
    else if (w >= 516)
        fixed += l.bpmWidth;

    const auto free = w - fixed;

    if (w < 816)
        l.waveWidth = 0;
    else
        l.waveWidth = free - 200 < 120 ? 120 : juce::jmin (free - 200, severalPacks ? 260 : 340);

    // The name never drops below 80 px, so in a very narrow table the columns together can be
    // wider than w.
    l.nameWidth = juce::jmax (80, free - l.waveWidth);
    return l;
}

// Draws peaks as bars centred on the middle of r, coloured played up to progress and rest after
// it. With null or empty peaks it draws a thin centre line instead, so a row has something to show
// before its peaks arrive.
void drawWaveform (juce::Graphics& g, juce::Rectangle<float> r, const std::vector<float>* peaks, double progress,
                   juce::Colour played, juce::Colour rest, bool playhead)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState state (g);
    // From here on coordinates start at 0, 0. The corner is cut to whole pixels, and the saved
    // state puts the origin back when the function returns.
    g.setOrigin (r.getTopLeft().toInt());
    const auto w = r.getWidth();
    const auto h = r.getHeight();
    // A NaN would pass through jlimit unchanged and then be cast to int for the split, so values
    // that are not finite become 0 first.
    progress = juce::jlimit (0.0, 1.0, std::isfinite (progress) ? progress : 0.0);

    if (peaks != nullptr && ! peaks->empty())
    {
        const auto n = (int) peaks->size();
        float largest = 0.0f;

        for (auto v : *peaks)
            largest = juce::jmax (largest, v);

        // The loudest peak is scaled to the full height. At 0.004 or below the gain stays 1, so
        // near silence looks flat instead of being blown up to a full wave.
        const auto gain = largest > 0.004f ? 1.0f / largest : 1.0f;
        // A bar fills 60 percent of its share of the width, but at least 1 px. With 100 peaks in
        // 244 px a bar is about 1.46 px wide.
        const auto bw = juce::jmax (1.0f, w / (float) n * 0.6f);
        // Bars with an index below split count as played: 100 peaks at progress 0.5 give 50 played
        // bars, and progress 1 gives all of them.
        const auto split = (int) ((double) n * progress);
        // One path per colour: one edge table each, instead of one per bar.
        juce::Path playedBars, restBars;

        for (int i = 0; i < n; ++i)
        {
            const auto bh = juce::jmax (2.0f, juce::jlimit (0.0f, 1.0f, gain * (*peaks)[(size_t) i]) * h);
            // Spreading the bars over w - bw puts the first at 0 and makes the last end exactly at
            // w. A single peak is handled apart, as n - 1 would be zero.
            const auto x = n == 1 ? 0.0f : (float) i * (w - bw) / (float) (n - 1);
            (i < split ? playedBars : restBars).addRectangle (x, (h - bh) / 2.0f, bw, bh);
        }

        if (! playedBars.isEmpty())
        {
            g.setColour (played);
            g.fillPath (playedBars);
        }

        if (! restBars.isEmpty())
        {
            g.setColour (rest);
            g.fillPath (restBars);
        }

        if (playhead && progress > 0.0)
        {
            g.setColour (juce::Colours::white);
            g.fillRect ((float) progress * w, 0.0f, 1.0f, h);
        }

        return;
    }

    g.setColour (rest.withMultipliedAlpha (0.5f));
    g.fillRect (0.0f, h / 2.0f - 0.5f, w, 1.0f);

    // The played part is 2 px thick over the 1 px line, so progress can be seen without any peaks.
    if (progress > 0.0)
    {
        g.setColour (played);
        g.fillRect (0.0f, h / 2.0f - 0.5f, (float) progress * w, 2.0f);
    }
}

// Joins tags with a dot between them for as long as the result stays within maxChars, the
// separator counting 5. With 20 characters, "PREVIEW" and "DRUMS" make 17 and are kept, while
// adding "LOOP" would make 26.
juce::String joinTags (const juce::StringArray& parts, int maxChars)
{
    static const juce::String separator = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";
    juce::String result;

    for (const auto& part : parts)
    {
        if (part.isEmpty())
            continue;

        const auto candidate = result.isEmpty() ? part : result + separator + part;

        // Stops at the first tag that does not fit instead of trying later, shorter ones, so what
        // is shown is a run from the start of the list and the order of the tags sets their
        // priority.
        if (candidate.length() > maxChars)
            break;

        result = candidate;
    }

    if (result.isNotEmpty() || parts.isEmpty())
        return result;

    // Reached when not even the first tag fits the limit. It is returned whole, longer than
    // maxChars, and the drawing step cuts it to the pixel width.
    return parts[0];
}

juce::String formWord (const samples::Row& row)
{
    return row.form == 0 ? "LOOP" : row.form == 1 ? "ONE SHOT" : "-";
}

// The order matters, because joinTags drops tags from the end when space is short: where the sound
// is comes first, the file format last. A row without a file is a preview and gets no format tag.
juce::StringArray rowTags (const samples::Row& row, bool onDisk)
{
    juce::StringArray tags;
    tags.add (row.file.isEmpty() ? "PREVIEW" : onDisk ? "ON THIS PC" : "IN THE PACK");

    if (row.category.isNotEmpty())
        tags.add (row.category.toUpperCase());

    if (const auto word = formWord (row); word != "-")
        tags.add (word);

    if (row.format.isNotEmpty() && row.file.isNotEmpty())
        tags.add (row.format);

    return tags;
}

juce::String clockText (double seconds)
{
    // The upper bound keeps the cast to a 64-bit integer in range, and the finite test keeps NaN
    // out of it.
    if (! std::isfinite (seconds) || seconds < 0.0 || seconds > 1.0e12)
        return "0:00";

    // Fractions are cut off, not rounded, so 75.9 seconds reads "1:15".
    const auto whole = (juce::int64) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String rowSizeText (const samples::Row& row)
{
    if (row.bytes <= 0)
        return {};

    // One decimal below 10 MB and whole numbers from there: 1572864 bytes give "1.5 MB" and
    // 12582912 give "12 MB".
    const auto mb = (double) row.bytes / bytesPerMegabyte;
    return (mb >= 10.0 ? juce::String (juce::roundToInt (mb)) : juce::String (mb, 1)) + " MB";
}

//==============================================================================
void NotifyingViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

//==============================================================================
SampleTable::SampleTable (samples::Player& playerToUse, samples::SampleFetcher& fetcherToUse, samples::PeaksCache& peaksToUse)
    : player (playerToUse), fetcher (fetcherToUse), peaks (peaksToUse)
{
    // Opaque, so the 20 Hz repaints of a playing row never repaint the page's header behind it.
    setOpaque (true);
    // Needed for the space and arrow keys to reach keyPressed.
    setWantsKeyboardFocus (true);
}

SampleTable::~SampleTable() = default;

void SampleTable::setItems (std::vector<Item> newItems)
{
    items = std::move (newItems);
    // Drawings are kept by row index, and their reuse test does not look at title, number or pack.
    // Without this the new items would show the old texts of the same rows.
    drawings.clear();
    // A selection past the new end moves to the last row, and an empty list gives -1, which means
    // no selection.
    selectedRow = juce::jmin (selectedRow, (int) items.size() - 1);
    setSize (getWidth(), juce::jmax (1, rowHeight * (int) items.size()));
    repaint();
}

void SampleTable::refitTags (bool force)
{
    // Turns the width of the tag line into a character count, with a minimum of 6. A name width of
    // 200 leaves 188 px, which gives 28 characters. The 12 px taken off are the same gap that
    // drawingFor leaves after the name.
    const auto budget = juce::jmax (6, juce::roundToInt ((layout.nameWidth - 12) * charsPerPixel));

    if (budget == tagBudget && ! force)
        return;

    // The texts follow the budget when each row is next shown.
    tagBudget = budget;
}

void SampleTable::prepareItem (Item& item) const
{
    // An item is ready when its number exists and its tags were joined for the present budget. A
    // changed budget therefore costs only a new join, done when the row is next shown.
    if (item.fittedTo == tagBudget && item.number.isNotEmpty())
        return;

    // An empty number marks an item whose tags have not been built yet. Emptying it makes the next
    // call build both again, for example with a new onDisk value.
    if (item.number.isEmpty())
    {
        item.number = item.paddedNumber ? juce::String (item.position).paddedLeft ('0', 2) : juce::String (item.position);
        item.tags = rowTags (*item.row, item.onDisk);
    }

    item.tagText = joinTags (item.tags, tagBudget);
    item.fittedTo = tagBudget;
}

const SampleTable::Item& SampleTable::preparedItem (int index)
{
    auto& item = items[(size_t) index];
    prepareItem (item);
    return item;
}

int SampleTable::rowAt (juce::Point<int> p) const
{
    // Integer division rounds toward zero, so without this test a point just above the table would
    // count as row 0.
    if (p.y < 0)
        return -1;

    const auto r = p.y / rowHeight;
    return r < (int) items.size() ? r : -1;
}

void SampleTable::repaintRow (int row)
{
    if (row >= 0)
        repaint (0, row * rowHeight, getWidth(), rowHeight);
}

// Repaints just the row that loses the hover and the one that gains it. Either may be -1, which
// repaintRow ignores.
void SampleTable::setHoverRow (int row)
{
    if (row == hoverRow)
        return;

    const auto old = hoverRow;
    hoverRow = row;
    repaintRow (old);
    repaintRow (row);
}

// Asks for the peaks of the rows in view, and should run whenever the view or the list changes.
// Outside a viewport the whole table counts as visible.
void SampleTable::requestVisiblePeaks()
{
    if (! onNeedPeaks || items.empty())
        return;

    int top = 0, height = getHeight();

    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        top = viewport->getViewPositionY();
        height = viewport->getHeight();
    }

    const auto first = juce::jmax (0, top / rowHeight);
    const auto last = juce::jmin ((top + height) / rowHeight, (int) items.size() - 1);
    std::set<juce::String> keys;

    for (int i = first; i <= last; ++i)
        keys.insert (samples::PeaksCache::keyFor (items[(size_t) i].row->packId, pathForPeaks (*items[(size_t) i].row)));

    // The full set of visible keys has to be known before this call, hence the separate loop;
    // cancelling inside the request loop would see only part of the rows.
    fetcher.cancelPeaksExcept (keys);
    bool missing = false;

    for (int i = first; i <= last; ++i)
    {
        const auto& row = *items[(size_t) i].row;
        onNeedPeaks (row);

        // Only rows of kind 0 that have a peaks address can still receive peaks. Counting others
        // as missing would keep the timer running with nothing to wait for.
        if (row.fileKind() == 0 && row.peaksURL.isNotEmpty() && peaks.find (row.packId, pathForPeaks (row)) == nullptr)
            missing = true;
    }

    // A timer already running is left alone, since starting it again would push the retry back on
    // every scroll step.
    if (missing && ! isTimerRunning())
        startTimer (peaksRetryMs);
}

void SampleTable::timerCallback()
{
    // Makes the timer fire once; requestVisiblePeaks starts it again only while peaks are still
    // missing.
    stopTimer();
    requestVisiblePeaks();
}

void SampleTable::resized()
{
    // The height always follows the number of rows, whatever height a parent sets; only the width
    // is taken from outside. The nested call ends by itself, because setting an unchanged size
    // does not call resized again.
    setSize (getWidth(), juce::jmax (1, rowHeight * (int) items.size()));
}

//==============================================================================
void SampleTable::paint (juce::Graphics& g)
{
    // The component is declared opaque, so it has to fill its whole area itself, also when the
    // list is empty.
    g.fillAll (ground);

    if (items.empty())
        return;

    const auto clip = g.getClipBounds();
    const auto first = juce::jmax (0, clip.getY() / rowHeight);
    const auto last = juce::jmin ((clip.getY() + clip.getHeight() + rowHeight - 1) / rowHeight, (int) items.size() - 1);

    for (int i = first; i <= last; ++i)
    {
        auto& item = items[(size_t) i];
        // Must come before drawingFor, which compares and lays out the item's tag text and number.
        prepareItem (item);
        const juce::Rectangle<int> box { 0, rowHeight * i, getWidth(), rowHeight - 1 };
        paintRow (g, item, drawingFor (item, i, box), i, box);
    }

    // Runs after the loop, so that no drawing is removed while a row is still being painted from
    // it.
    dropDrawingsAwayFrom (first, last);
}

// Returns the laid-out glyphs of a row, made again only when the layout, the row's top or its tag
// text differs. Hover, selection and playing state are not part of the test, because they change
// only colours, which paintRow applies when it draws.
SampleTable::RowDrawing& SampleTable::drawingFor (const Item& item, int index, juce::Rectangle<int> box)
{
    auto& drawn = drawings[index];

    if (drawn.made && drawn.layout == layout && drawn.top == box.getY() && drawn.tagText == item.tagText)
        return drawn;

    // The fonts are made once, at the first row drawn, and shared by all rows.
    if (fonts == nullptr)
        fonts = std::make_unique<RowFonts> (RowFonts { brisel::ui::monoFont (10.0f, 0.6f), brisel::ui::monoFont (13.0f, 0.26f),
                                                       brisel::ui::monoFont (9.0f, 1.2f), brisel::ui::monoFont (11.0f, 0.66f),
                                                       brisel::ui::monoFont (9.0f, 1.44f) });

    const auto& row = *item.row;
    const auto x = box.getX(), y = box.getY(), h = box.getHeight();
    drawn.made = true;
    drawn.layout = layout;
    drawn.top = y;
    drawn.tagText = item.tagText;
    drawn.number = fittedLine (fonts->number, item.number, { x + 42, y, 40, h });
    drawn.title = fittedLine (fonts->title, row.title, { x + 82, y + 3, layout.nameWidth - 12, juce::jmax (0, h / 2) });
    drawn.tags = fittedLine (fonts->tags, item.tagText, { x + 82, y + h / 2 - 2, layout.nameWidth - 12, juce::jmax (0, h / 2) });

    // A running left edge for the optional columns. Each shown column moves it on by the width
    // waveX counts for it, so length ends where the wave begins.
    auto columnX = x + 82 + layout.nameWidth;
    drawn.pack = {};
    drawn.bpm = {};
    drawn.key = {};

    if (layout.showPack)
    {
        drawn.pack = fittedLine (fonts->column, item.packName, { columnX, y, 158, h });
        columnX += 170;
    }

    if (layout.showBpm)
    {
        drawn.bpm = fittedLine (fonts->column, row.hasBpm ? juce::String (row.bpm) : juce::String ("-"), { columnX, y, layout.bpmWidth, h });
        columnX += layout.bpmWidth;
    }

    if (layout.showKey)
    {
        drawn.key = fittedLine (fonts->column, row.key.isNotEmpty() ? row.key : juce::String ("-"), { columnX, y, layout.keyWidth, h });
        columnX += layout.keyWidth;
    }

    drawn.length = fittedLine (fonts->column, lengthTextOf (row), { columnX, y, layout.lengthWidth, h });

    const auto kind = row.fileKind();
    drawn.kind = {};
    drawn.kindBoxWidth = 0;

    if (layout.showWave && kind != 0)
    {
        const auto label = kindLabel (kind);
        // The box is the label plus 8 px on each side, but no wider than the wave area, which
        // leaves 12 px free before the action slots.
        const auto bw = juce::jmin (juce::roundToInt (brisel::ui::textWidth (fonts->kind, label)) + 16, layout.waveWidth - 12);
        drawn.kindBoxWidth = bw;

        if (bw - 16 > 0)
            drawn.kind = fittedLine (fonts->kind, label, { x + layout.waveX() + 8, y + 12, bw - 16, 20 });
    }

    return drawn;
}

// Returns the wave of a row that is not playing as an image, so the bars are not built again on
// each frame. The area must not be empty. Only the size of the area matters here; the caller
// decides where the image goes.
const juce::Image& SampleTable::restingWave (RowDrawing& drawn, const std::vector<float>& values, juce::Rectangle<int> area)
{
    // Peaks that arrive or change later are seen here: the copy is compared on every frame.
    if (drawn.wave.isNull() || drawn.wave.getWidth() != area.getWidth() || drawn.wave.getHeight() != area.getHeight()
        || drawn.wavePeaks != values)
    {
        drawn.wavePeaks = values;
        drawn.wave = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics wg (drawn.wave);
        // Progress is fixed at 0, so every bar takes the rest colour. The row in the player needs
        // a moving split and is therefore drawn directly.
        drawWaveform (wg, area.withZeroOrigin().toFloat(), &values, 0.0, grey.withAlpha (0.75f), grey.withAlpha (0.35f), false);
    }

    return drawn.wave;
}

void SampleTable::dropDrawingsAwayFrom (int first, int last)
{
    // Rows scrolled far out of view give their drawing back; a repaint of one row keeps the others.
    auto top = first, bottom = last;

    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        // The painted range can be a single row, as when the hover changes, so it is widened to
        // what the viewport shows. Otherwise such a repaint would discard the drawings of its
        // visible neighbours.
        top = juce::jmin (top, viewport->getViewPositionY() / rowHeight);
        bottom = juce::jmax (bottom, (viewport->getViewPositionY() + viewport->getHeight()) / rowHeight);
    }

    // One more screenful is kept on either side. With rows 10 to 19 in view the margin is 10, so
    // rows 0 to 29 keep their drawings.
    const auto margin = bottom - top + 1;

    for (auto it = drawings.begin(); it != drawings.end();)
        it = it->first < top - margin || it->first > bottom + margin ? drawings.erase (it) : std::next (it);
}

void SampleTable::paintRow (juce::Graphics& g, const Item& item, RowDrawing& drawn, int index, juce::Rectangle<int> box)
{
    const auto& row = *item.row;
    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    // The test for an empty id stops an idle player from matching a row that has no id itself.
    const bool current = player.current.id.isNotEmpty() && player.current.id == row.id;
    const bool hovered = index == hoverRow;
    const bool selected = index == selectedRow;

    // The order sets the priority when several states apply: the player's row, then hover, then
    // selection.
    if (current)
        g.setColour (rule.withAlpha (0.85f));
    else if (hovered)
        g.setColour (panel.withAlpha (0.7f));
    else if (selected)
        g.setColour (panel.withAlpha (0.4f));

    if (current || hovered || selected)
        g.fillRect (box);

    g.setColour (rule.withAlpha (0.6f));
    g.fillRect (x, y + 45, w, 1);

    if (current)
    {
        g.setColour (accent);
        g.fillRect (x, y, 2, 45);
    }

    // Left glyph.
    const juce::Rectangle<float> glyphBox ((float) x + 4.0f, (float) y, 38.0f, (float) h);
    const auto kind = row.fileKind();

    if (kind == 0)
    {
        if (current)
        {
            // A paused row is still the current one; it keeps its highlight and shows the triangle
            // in the accent colour.
            if (player.playing)
                glyphs::pause (g, glyphBox, 13.0f, 17.0f, accent);
            else
                glyphs::playTriangle (g, glyphBox, 15.0f, 17.0f, accent);
        }
        else if (hovered)
        {
            glyphs::playTriangle (g, glyphBox, 15.0f, 17.0f, light);
        }
        else if (row.form == 0)
        {
            g.setColour (dim);
            g.drawRoundedRectangle ((float) x + 17.0f, (float) y + (float) (h - 9) / 2.0f, 12.0f, 9.0f, 4.0f, 1.2f);
        }
        else if (row.form == 1)
        {
            glyphs::bars (g, glyphBox, dim);
        }
        else
        {
            glyphs::playTriangle (g, glyphBox, 15.0f, 17.0f, dim);
        }
    }
    else
    {
        const auto gx = (float) x + 17.0f, gy = (float) y + (float) (h - 10) / 2.0f;
        g.setColour (dim);

        if (kind == 2)
        {
            g.drawRect (gx, gy, 12.0f, 10.0f, 1.0f);
            g.fillRect (gx + 3.0f, gy, 1.0f, 6.0f);
            g.fillRect (gx + 7.0f, gy, 1.0f, 6.0f);
        }
        else
        {
            for (int k = 0; k < 3; ++k)
            {
                g.fillRect (gx, gy + 4.0f * (float) k, 12.0f, 1.0f);
                // Places a knob on each of the three lines: (5 * k) % 9 gives offsets 0, 5 and 1.
                g.fillRect (gx + (float) ((5 * k) % 9), gy + 4.0f * (float) k - 1.5f, 2.0f, 4.0f);
            }
        }
    }

    // Texts.
    drawLine (g, drawn.number, grey);
    drawLine (g, drawn.title, current ? juce::Colours::white : light);
    drawLine (g, drawn.tags, item.tagColour);
    drawLine (g, drawn.pack, grey);
    drawLine (g, drawn.bpm, grey);
    drawLine (g, drawn.key, grey);
    drawLine (g, drawn.length, grey);

    // Wave zone.
    const auto waveX = x + layout.waveX();

    if (layout.showWave)
    {
        if (kind == 0)
        {
            // Null until the peaks are in the cache; drawWaveform then draws its centre line.
            const auto* values = peaks.find (row.packId, pathForPeaks (row));
            const juce::Rectangle<int> area (waveX, y + 11, layout.waveWidth - 12, 22);

            if (current)
                drawWaveform (g, area.toFloat(), values, player.getProgress(), accent, grey.withAlpha (0.35f), false);
            else if (values != nullptr && ! values->empty() && ! area.isEmpty())
                g.drawImageAt (restingWave (drawn, *values, area), area.getX(), area.getY());
            else
                drawWaveform (g, area.toFloat(), values, 0.0, grey.withAlpha (0.75f), grey.withAlpha (0.35f), false);
        }
        else
        {
            if (drawn.kindBoxWidth > 0)
            {
                g.setColour (outline);
                g.drawRect (waveX, y + 12, drawn.kindBoxWidth, 20, 1);
            }

            drawLine (g, drawn.kind, dim);
        }
    }

    // Action slot 0.
    const auto ax = (float) (x + layout.actionX());
    const auto fy = (float) y, fh = (float) h;

    if (row.file.isEmpty())
    {
        glyphs::bars (g, { ax, fy, 36.0f, fh }, dim);
    }
    else
    {
        // A fetch in state 1 or 2 is tested before onDisk, so its sign takes the place of the tick
        // while it lasts. After that come the tick, the download arrow and the padlock.
        const auto status = fetcher.fetchStatus (row.packId, row.file);

        if (status.state == 1)
        {
            const auto ry = fy + (fh - 13.0f) * 0.5f;
            g.setColour (accent.withAlpha (0.28f));
            g.drawEllipse (ax + 11.5f, ry, 13.0f, 13.0f, 1.6f);

            // With no known total only the faint ring shows, which also keeps the division below
            // away from zero.
            if (status.bytesTotal >= 1)
            {
                const auto f = juce::jlimit (0.0f, 1.0f, (float) status.bytesDone / (float) status.bytesTotal);
                juce::Path arc;
                // The arc starts at the top and runs clockwise, so half the bytes fill the right
                // half of the ring. Its centre, 18 px into the slot, is also the centre of the
                // ring.
                arc.addCentredArc (ax + 18.0f, ry + 6.5f, 6.5f, 6.5f, 0.0f, 0.0f, f * juce::MathConstants<float>::twoPi, true);
                g.setColour (accent);
                g.strokePath (arc, juce::PathStrokeType (1.6f));
            }
        }
        else if (status.state == 2)
        {
            const auto o = fy + (fh - 11.0f) * 0.5f;
            juce::Path arc;
            // The arc leaves a gap at the top for the arrowhead: it runs from 0.6 to about 6.08 of
            // the 6.28 radians in a circle.
            arc.addCentredArc (ax + 18.0f, o + 5.5f, 5.5f, 5.5f, 0.0f, 0.6f, 6.0831857f, true);
            g.setColour (amber);
            g.strokePath (arc, juce::PathStrokeType (1.3f));
            juce::Path head;
            head.addTriangle (ax + 22.5f, o - 1.0f, ax + 26.5f, o + 2.0f, ax + 21.5f, o + 4.0f);
            g.fillPath (head);
        }
        else if (item.onDisk)
        {
            const auto l = fy + (fh - 9.0f) * 0.5f;
            juce::Path check;
            check.startNewSubPath (ax + 12.0f, l + 4.5f);
            check.lineTo (ax + 16.32f, l + 9.0f);
            check.lineTo (ax + 24.0f, l);
            g.setColour (green);
            g.strokePath (check, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else if (owner != nullptr && owner->canDownloadFiles (row))
        {
            const auto u = fy + (fh - 12.0f) * 0.5f;
            g.setColour (accent);
            g.fillRect (ax + 17.4f, u, 1.3f, 7.0f);
            juce::Path head;
            head.addTriangle (ax + 14.0f, u + 4.0f, ax + 22.0f, u + 4.0f, ax + 18.0f, u + 9.0f);
            g.fillPath (head);
            g.fillRect (ax + 12.5f, u + 10.7f, 11.0f, 1.3f);
        }
        else
        {
            const auto b = fy + (fh - 12.0f) * 0.5f + 5.0f;
            g.setColour (dim);
            g.drawRect (ax + 13.5f, b, 9.0f, 7.0f, 1.0f);
            juce::Path shackle;
            shackle.addCentredArc (ax + 18.0f, b, 2.8f, 3.4f, 0.0f, -juce::MathConstants<float>::halfPi,
                                   juce::MathConstants<float>::halfPi, true);
            g.strokePath (shackle, juce::PathStrokeType (1.2f));
        }
    }

    // Action slot 1: the heart.
    const auto hx = ax + 48.0f, hg = fy + (fh - 11.0f) * 0.5f;
    juce::Path heart;
    heart.startNewSubPath (hx + 6.0f, hg + 11.0f);
    heart.cubicTo (hx - 2.4f, hg + 6.05f, hx + 1.2f, hg - 1.65f, hx + 6.0f, hg + 3.08f);
    heart.cubicTo (hx + 10.8f, hg - 1.65f, hx + 14.4f, hg + 6.05f, hx + 6.0f, hg + 11.0f);
    heart.closeSubPath();

    if (item.favourite)
    {
        g.setColour (accent);
        g.fillPath (heart);
    }
    else if (hovered || current)
    {
        g.setColour (grey);
        g.strokePath (heart, juce::PathStrokeType (1.2f));
    }

    // Action slot 2: more.
    if (hovered || current)
    {
        g.setColour (grey);

        for (auto cx : { 85.5f, 90.0f, 94.5f })
            g.fillEllipse (ax + cx - 1.1f, fy + fh * 0.5f - 1.1f, 2.2f, 2.2f);
    }
}

//==============================================================================
void SampleTable::mouseMove (const juce::MouseEvent& e) { setHoverRow (rowAt (e.getPosition())); }

void SampleTable::mouseExit (const juce::MouseEvent&)
{
    const auto old = hoverRow;
    hoverRow = -1;
    repaintRow (old);
}

// Splits a row by x: up to 41 plays, the wave seeks, the other parts left of the actions arm a
// drag, and the rest falls into action slots. The tests depend on their order, since the drag zone
// is simply what the first two leave over.
void SampleTable::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto r = rowAt (p);
    pressedRow = r;
    // Cleared on every press, so a press on the wave, on an action or below the rows cannot start
    // a drag left over from an earlier one.
    dragArmed = false;

    if (r < 0)
        return;

    selectedRow = r;
    const auto& row = *items[(size_t) r].row;
    const auto waveX = layout.waveX();
    const auto actionX = layout.actionX();

    if (p.x <= 41)
    {
        if (onPlay)
            onPlay (row);
    }
    else if (layout.showWave && p.x >= waveX && p.x < actionX)
    {
        const auto d = layout.waveWidth < 2 ? 1.0 : (double) layout.waveWidth;

        // The callback gets a fraction of the wave's width: with waveX 632 and a width of 256, a
        // click at x = 760 gives 0.5. The limit covers positions at the edges.
        if (onSeek)
            onSeek (row, juce::jlimit (0.0, 1.0, (p.x - waveX) / d));

        repaint();
        return;
    }
    else if (p.x < actionX)
    {
        dragArmed = true;
        repaintRow (r);
        return;
    }
    else
    {
        // 40 px into the actions is slot 1 and 75 px is slot 2. Anything further right also opens
        // the menu, which is why the slot is capped at 2 for the menu's area.
        const auto slot = (p.x - actionX) / actionSlotWidth;

        if (slot == 0)
        {
            if (onAction)
                onAction (row);
        }
        else if (slot == 1)
        {
            if (onFavourite)
                onFavourite (row);
        }
        else if (onMenu)
        {
            const juce::Rectangle<int> area (actionX + actionSlotWidth * juce::jmin (slot, 2), rowHeight * r, actionSlotWidth, rowHeight - 1);
            // The area is passed in screen coordinates, so the receiver can place a menu without
            // knowing this component or its scroll position.
            onMenu (row, localAreaToGlobal (area));
        }
    }

    repaint();
}

void SampleTable::mouseDrag (const juce::MouseEvent& e)
{
    // The row index is checked again because the items may have been replaced by a shorter list
    // since the press.
    if (! dragArmed || pressedRow < 0 || pressedRow >= (int) items.size() || e.getDistanceFromDragStart() <= dragThresholdPx)
        return;

    // Disarmed before anything else happens, so one press starts at most one drag although
    // mouseDrag keeps being called.
    dragArmed = false;
    const auto& row = *items[(size_t) pressedRow].row;

    if (row.file.isEmpty())
        return;

    const auto file = samples::libraryFile (row.packId, row.file);

    // The disk is asked at this moment instead of relying on the item's onDisk flag. A file that
    // is there is dragged out with moving disallowed, so the target may only copy it; for one that
    // is not, the row's action runs instead.
    if (file.existsAsFile())
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
    else if (onAction)
        onAction (row);
}

bool SampleTable::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets a parent handle the key when there is no row to act on.
    if (items.empty())
        return false;

    const auto count = (int) items.size();

    if (key == juce::KeyPress::spaceKey)
    {
        // With nothing selected the first row is played and becomes the selection.
        const auto idx = juce::jmax (0, selectedRow);

        if (onPlay)
            onPlay (*items[(size_t) idx].row);

        selectedRow = idx;
        repaint();
        return true;
    }

    if (key == juce::KeyPress::downKey || key == juce::KeyPress::upKey)
    {
        const auto step = key == juce::KeyPress::downKey ? 1 : -1;
        const auto idx = juce::jlimit (0, count - 1, juce::jmax (0, selectedRow) + step);
        selectedRow = idx;

        if (onPlay)
            onPlay (*items[(size_t) idx].row);

        if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        {
            const auto vh = viewport->getHeight();
            // Scrolls so that the row's top lies in the middle of the view, held to the ends of
            // the list. The inner jmax keeps the upper limit at 0 when the list is shorter than
            // the view, as jlimit needs its limits in order.
            viewport->setViewPosition (0, juce::jlimit (0, juce::jmax (0, getHeight() - vh), rowHeight * idx - vh / 2));
        }

        repaint();
        return true;
    }

    return false;
}

} // namespace brisel::orvolite::ui
