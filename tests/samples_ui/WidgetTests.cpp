/*
 * Drives the sample browser's widgets directly: layout and text functions get plain values, mouse
 * and key handlers get made-up events, and painting goes into images. Callbacks record what a
 * click sent, and the tests compare that record. Table tests hand over items that point at rows
 * the test owns, then set the layout and size before they click or paint. Tests whose result hangs
 * on files use scoped data folders. The closing tests compare a table that keeps its row drawings
 * with a fresh one and limit how many it may hold.
 */
#include "samples/PackFolders.h"
#include "samples/PeaksCache.h"
#include "samples/Player.h"
#include "samples/SampleFetcher.h"
#include "samples_ui/BridgeBand.h"
#include "samples_ui/BrowseViews.h"
#include "samples_ui/CardGrid.h"
#include "samples_ui/FilterPanels.h"
#include "samples_ui/PlayerDock.h"
#include "samples_ui/SampleTable.h"
#include "store/FaceText.h"
#include "tests/TestSupport.h"
#include "toolkit/Fonts.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::ui;

namespace
{
    // Builds an event by hand, with no modifier or button flags. Drag distance is measured from
    // downAt, so a drag test must pass the press position; a plain press can leave it at the
    // origin.
    juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt = {})
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                 juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), 1, false };
    }

    // Chip widths depend on the font in use, so the tests measure the text and add the fixed
    // padding instead of hard-coding totals.
    int rounded (const juce::Font& f, const juce::String& t) { return juce::roundToInt (brisel::ui::textWidth (f, t)); }

    // The separator is five characters long: two spaces, a middle dot and two spaces. The length
    // limits in the text tests count all five.
    const juce::String dot = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";

    // The pack p and the file path built here are also the key for stored peaks, so tests that
    // call peaks.store must use the same pair.
    samples::Row rowNamed (const juce::String& id)
    {
        samples::Row row;
        row.id = id;
        row.title = id;
        row.packId = "p";
        row.file = "Loops/" + id + ".wav";
        return row;
    }

    // Stands in for the page that owns the table. As nothing can be downloaded, a row with neither
    // a file nor a preview ends up tagged IN THE PACK.
    struct NoDownloads final : SampleTable::Owner
    {
        void repaintTable() override {}
        bool canDownloadFiles (const samples::Row&) override { return false; }
    };
} // namespace

TEST (SampleTableLayout, ColumnWidthsByTableWidth)
{
    struct Case
    {
        int width;
        bool several;
        bool pack, bpm, key, wave;
        int bpmW, keyW, lengthW, waveW, nameW;
    };

    // Shown columns and the name add up to the table width less a fixed part: 194 px without the
    // pack column, 364 px with it. For 900 px, 64 + 52 + 64 + 156 + 200 = 536, and 536 + 364 =
    // 900. The widths 695 and 696 sit on either side of the pack column's threshold.
    for (const auto& c : { Case { 900, true, true, true, true, true, 64, 52, 64, 156, 200 },
                           Case { 1200, false, false, true, true, true, 80, 70, 80, 340, 436 },
                           Case { 500, false, false, false, false, false, 80, 70, 80, 0, 226 },
                           Case { 815, false, false, true, true, false, 80, 70, 80, 0, 391 },
                           Case { 695, true, false, true, true, false, 64, 52, 64, 0, 321 },
                           Case { 696, true, true, true, true, false, 64, 52, 64, 0, 152 } })
    {
        const auto l = sampleColumnLayout (c.width, c.several);
        EXPECT_EQ (l.showPack, c.pack) << c.width;
        EXPECT_EQ (l.showBpm, c.bpm) << c.width;
        EXPECT_EQ (l.showKey, c.key) << c.width;
        EXPECT_EQ (l.showWave, c.wave) << c.width;
        EXPECT_EQ (l.bpmWidth, c.bpmW) << c.width;
        EXPECT_EQ (l.keyWidth, c.keyW) << c.width;
        EXPECT_EQ (l.lengthWidth, c.lengthW) << c.width;
        EXPECT_EQ (l.waveWidth, c.waveW) << c.width;
        EXPECT_EQ (l.nameWidth, c.nameW) << c.width;
    }

    // One pixel more than the 815 case above: with a single pack the waveform column appears at
    // exactly 816.
    EXPECT_TRUE (sampleColumnLayout (816, false).showWave);
}

TEST (SampleTableTexts, JoinClockAndSize)
{
    const juce::StringArray parts { "PREVIEW", "VOCALS", "LOOP" };
    // The full line has 7 + 5 + 6 + 5 + 4 = 27 characters and fits in 30. With 20 only the first
    // two parts fit, at 18. The first part is kept even when it is too long, as 5 against PREVIEW
    // shows.
    EXPECT_EQ (joinTags (parts, 30), "PREVIEW" + dot + "VOCALS" + dot + "LOOP");
    EXPECT_EQ (joinTags (parts, 20), "PREVIEW" + dot + "VOCALS");
    EXPECT_EQ (joinTags (parts, 5), "PREVIEW");
    EXPECT_EQ (joinTags ({}, 5), "");

    // Seconds are cut, not rounded, so 65.9 shows 1:05. Negative, NaN and infinite lengths show
    // 0:00.
    EXPECT_EQ (clockText (65.9), "1:05");
    EXPECT_EQ (clockText (-1.0), "0:00");
    EXPECT_EQ (clockText (std::numeric_limits<double>::quiet_NaN()), "0:00");
    EXPECT_EQ (clockText (std::numeric_limits<double>::infinity()), "0:00");

    // Sizes are in units of 1048576 bytes, with one decimal below 10. 10443817 bytes are about
    // 9.96, so the decimal form is chosen before rounding and gives 10.0 MB. A size of 0 gives no
    // text.
    for (const auto& [bytes, text] : std::vector<std::pair<juce::int64, juce::String>> {
             { 3565158, "3.4 MB" }, { 12582912, "12 MB" }, { 10443817, "10.0 MB" }, { 0, "" } })
    {
        samples::Row row;
        row.bytes = bytes;
        EXPECT_EQ (rowSizeText (row), text) << bytes;
    }

    samples::Row preview;
    preview.previewURL = "http://x/a.mp3";
    preview.category = "Vocals";
    preview.form = 0;
    preview.format = "MP3";
    EXPECT_EQ (rowTags (preview, false), juce::StringArray ({ "PREVIEW", "VOCALS", "LOOP" }));   // no format without a file
}

TEST (PlayerDockMeta, PartsStopAtTheFirstThatDoesNotFit)
{
    // Written out in full because the using directive above would make plain testing ambiguous
    // with gtest's namespace.
    brisel::orvolite::testing::ScopedDataFolders folders;
    samples::Row row = rowNamed ("dusty");
    row.hasBpm = true;
    row.bpm = 90;
    row.key = "Am";
    // The file's presence in the library is what turns the first part into FULL QUALITY, so it has
    // to exist before the line is built.
    const auto file = samples::libraryFile (row.packId, row.file);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
    // This line has 12 + 5 + 6 + 5 + 2 = 30 characters. With 120 BPM it would have 31, so the key
    // is dropped below; the results fit a limit of 30.
    EXPECT_EQ (dockMetaLine (row, "Dust"), "FULL QUALITY" + dot + "90 BPM" + dot + "AM");

    row.bpm = 120;
    EXPECT_EQ (dockMetaLine (row, "Dust"), "FULL QUALITY" + dot + "120 BPM");

    samples::Row preview;
    preview.id = "x";
    preview.previewURL = "http://x/a.mp3";
    // A row without tempo and key goes straight on to the pack name, which is shown in capitals.
    EXPECT_EQ (dockMetaLine (preview, "Dust"), "PREVIEW" + dot + "DUST");
}

TEST (PlayerDockMeta, TheDiskIsAskedOncePerSoundNotPerPaint)
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    samples::SampleFetcher fetcher;
    samples::Player player (fetcher);
    samples::PeaksCache peaks;
    PlayerDock dock (player, peaks);
    dock.setBounds (0, 0, 900, 76);

    player.current = rowNamed ("heard");
    // The copy must lie under the exact cache name for this pack and file, or the dock would not
    // find it and the first check would fail.
    const auto copy = samples::SampleFetcher::previewFolder().getChildFile (samples::SampleFetcher::previewCacheName ("p", player.current.file));
    copy.getParentDirectory().createDirectory();
    copy.replaceWithText ("x");
    // Finding a preview copy updates its modification time, so an old time works as a detector for
    // disk access. juce::Time counts months from 0.
    const juce::Time old (2020, 0, 1, 0, 0);
    ASSERT_TRUE (copy.setLastModificationTime (old));

    juce::Image image (juce::Image::ARGB, 900, 76, true);
    juce::Graphics g (image);
    dock.paint (g);
    EXPECT_GT (copy.getLastModificationTime(), old);   // looked at (and touched) for the new sound

    // Sets the detector back; without this a second look at the disk could not be told from the
    // first.
    ASSERT_TRUE (copy.setLastModificationTime (old));

    for (int i = 0; i < 5; ++i)
        dock.paint (g);

    EXPECT_EQ (copy.getLastModificationTime(), old);   // the 20 Hz repaints never touch the disk

    player.current = {};
}

TEST (PlayerDockClicks, ZonesByPosition)
{
    samples::SampleFetcher fetcher;
    samples::Player player (fetcher);
    samples::PeaksCache peaks;
    PlayerDock dock (player, peaks);
    dock.setBounds (0, 0, 700, 76);
    juce::StringArray calls;
    dock.onRestart = [&] { calls.add ("restart"); };
    dock.onPlayPause = [&] { calls.add ("play"); };
    dock.onStop = [&] { calls.add ("stop"); };
    dock.onToggleLoop = [&] { calls.add ("loop"); };
    double seek = -1.0;
    dock.onSeek = [&] (double f) { seek = f; calls.add ("seek"); };

    const auto t = (76 - 20) / 2;

    // The right edge of a zone is exclusive: 319 still hits restart, 320 hits the gap. The y used
    // is the top row of a 20 px button centred in the 76 px dock, (76 - 20) / 2 = 28.
    for (const auto& [x, word] : std::vector<std::pair<int, juce::String>> { { 319, "restart" }, { 328, "play" }, { 393, "stop" }, { 320, "" } })
    {
        calls.clear();
        dock.mouseDown (eventAt (dock, { (float) x, (float) t }));
        EXPECT_EQ (calls.joinIntoString (","), word) << x;
    }

    calls.clear();
    const auto loop = dock.loopButtonBounds();
    dock.mouseDown (eventAt (dock, loop.getCentre().toFloat()));
    EXPECT_EQ (calls.joinIntoString (","), "loop");   // toggles even with nothing loaded

    calls.clear();
    // The midpoint at x 430 means the waveform runs from 400 to 460, so the seek value is (430 -
    // 400) / 60 = 0.5.
    dock.mouseDown (eventAt (dock, { 430.0f, 30.0f }));   // the waveform is 60 px wide at 700 px
    EXPECT_EQ (calls.joinIntoString (","), "seek");
    EXPECT_NEAR (seek, 0.5, 1e-9);
}

TEST (SampleTableMouse, GlyphDragZoneSlotsAndKeys)
{
    samples::SampleFetcher fetcher;
    samples::Player player (fetcher);
    samples::PeaksCache peaks;
    SampleTable table (player, fetcher, peaks);
    NoDownloads owner;
    table.owner = &owner;

    // Items hold pointers into this vector, so it must neither grow nor go away while a table
    // still uses them.
    std::vector<samples::Row> rows { rowNamed ("a"), rowNamed ("b"), rowNamed ("c") };
    std::vector<SampleTable::Item> items (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
        items[i].row = &rows[i];

    table.setItems (std::move (items));
    table.setLayout (sampleColumnLayout (1000, false));
    // Only the width is set from here. The height is the one the table already has, so the items
    // must go in first.
    table.setSize (1000, table.getHeight());

    juce::StringArray calls;
    table.onPlay = [&] (const samples::Row& r) { calls.add ("play " + r.id); };
    table.onAction = [&] (const samples::Row& r) { calls.add ("action " + r.id); };
    table.onFavourite = [&] (const samples::Row& r) { calls.add ("heart " + r.id); };
    juce::Rectangle<int> menuArea;
    table.onMenu = [&] (const samples::Row& r, juce::Rectangle<int> area) { calls.add ("menu " + r.id); menuArea = area; };

    const auto ax = table.getLayout().actionX();
    struct Case
    {
        int x, y;
        juce::String call;
    };

    // The play zone ends before x 42; from there a press waits for a drag and calls nothing. The y
    // values 10, 50 and 100 fall in rows a, b and c.
    for (const auto& c : { Case { 41, 10, "play a" }, Case { 42, 10, "" }, Case { ax + 1, 50, "action b" }, Case { ax + 40, 100, "heart c" },
                           Case { ax + 200, 10, "menu a" } })
    {
        calls.clear();
        table.mouseDown (eventAt (table, { (float) c.x, (float) c.y }));
        EXPECT_EQ (calls.joinIntoString (","), c.call) << c.x;
    }

    // The menu area comes in screen coordinates, hence the subtraction. An anchor at 72 for slot 2
    // means slots 36 px apart, so an offset of 200 would be slot 5 and is held at slot 2.
    EXPECT_EQ (menuArea.getX() - table.getScreenX(), ax + 72);   // slot 3 and beyond anchor on slot 2

    // A drag of 7 px does nothing; 8 px asks for the missing file.
    table.mouseDown (eventAt (table, { 100.0f, 10.0f }, { 100.0f, 10.0f }));
    calls.clear();
    // The distance comes from the event's own press position: 107 - 100 = 7 is below the
    // threshold, 108 - 100 = 8 reaches it.
    table.mouseDrag (eventAt (table, { 107.0f, 10.0f }, { 100.0f, 10.0f }));
    EXPECT_TRUE (calls.isEmpty());
    table.mouseDrag (eventAt (table, { 108.0f, 10.0f }, { 100.0f, 10.0f }));
    // The row has no file on disk to drag, so the drag turns into the same action call as a press
    // on the action slot.
    EXPECT_EQ (calls.joinIntoString (","), "action a");

    // Keys: from no selection Down picks the second row; Down at the end plays the last again.
    table.setItems (table.getItems());
    calls.clear();
    std::vector<SampleTable::Item> again (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
        again[i].row = &rows[i];

    // A second table is needed because the presses above have already touched the first one's
    // selection. It shares onPlay, so its calls land in the same record.
    SampleTable fresh (player, fetcher, peaks);
    fresh.owner = &owner;
    fresh.onPlay = table.onPlay;
    fresh.setItems (std::move (again));
    EXPECT_TRUE (fresh.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (fresh.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (fresh.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (calls.joinIntoString (","), "play b,play c,play c");
    // A key the table does not use must return false, so that JUCE can offer it to the parent
    // components.
    EXPECT_FALSE (fresh.keyPressed (juce::KeyPress ('x')));
}

TEST (CardGridLayout, ColumnsAndHeights)
{
    // Cards are at least 240 px wide with 8 px between them, so n columns need 240n + 8(n - 1):
    // 488 for two, 736 for three, 984 for four. One pixel less loses a column.
    for (const auto& [width, columns] : std::vector<std::pair<int, int>> { { 487, 1 }, { 488, 2 }, { 735, 2 }, { 736, 3 }, { 984, 4 } })
        EXPECT_EQ (CardGrid::columnsFor (width), columns) << width;

    CardGrid grid;
    grid.setSize (736, 1);
    std::vector<CardGrid::Card> cards (3);

    for (auto& card : cards)
        card.kind = CardGrid::Pack;

    grid.setCards (cards);
    ASSERT_EQ (grid.getCardBounds().size(), 3u);
    // The second card starts after one card and one gap, 240 + 8 = 248.
    EXPECT_EQ (grid.getCardBounds()[1], juce::Rectangle<int> (248, 0, 240, 203));

    // Two columns put the third card on a second row. The cards are handed over again after the
    // width change, so the layout is made for 488 px.
    grid.setSize (488, 1);
    grid.setCards (cards);
    EXPECT_EQ (grid.getCardBounds()[2].getY(), 203 + 8);
    // Each row counts its gap, the last one too: 2 × (203 + 8) = 422.
    EXPECT_EQ (grid.getHeight(), 2 * 203 + 16);
}

TEST (FilterBandChips, WidthsFormatsAndClicks)
{
    FilterBand band;
    FilterBand::State s;
    s.bpmText = "BPM ANY";
    s.keyText = "KEY ANY";
    s.typeText = "TYPE ANY";
    s.categoryText = "CATEGORY ANY";
    s.formats = { "WAV" };
    band.setState (s);
    band.rebuild();
    // A single format is no choice, so only the four dropdown chips appear. With two formats
    // below, each gets its own chip and the count rises to six.
    ASSERT_EQ (band.chips.size(), 4u);

    const auto font = brisel::ui::monoFont (10.0f, 1.2f);
    int x = 0;

    for (const auto& chip : band.chips)
    {
        // A dropdown chip is its text plus 33 px, and the next one starts 12 px after it. Format
        // chips have no arrow and add only 22 px.
        EXPECT_EQ (chip.bounds, juce::Rectangle<int> (x, 0, rounded (font, chip.text) + 33, 24)) << chip.text;
        x += chip.bounds.getWidth() + 12;
    }

    s.formats = { "MP3", "WAV" };
    s.selectedFormat = "WAV";
    band.setState (s);
    band.rebuild();
    ASSERT_EQ (band.chips.size(), 6u);
    EXPECT_EQ (band.chips[5].bounds.getWidth(), rounded (font, "WAV") + 22);
    EXPECT_TRUE (band.chips[5].active);
    EXPECT_FALSE (band.chips[4].arrow);

    juce::String format = "unset";
    band.onFormat = [&] (const juce::String& t) { format = t; };
    // The band only reports the click. WAV stays selected in its state until setState is called,
    // so the next click on MP3 is judged against WAV.
    band.mouseDown (eventAt (band, band.chips[5].bounds.getCentre().toFloat()));
    EXPECT_EQ (format, "");   // the chosen one again: off
    band.mouseDown (eventAt (band, band.chips[4].bounds.getCentre().toFloat()));
    EXPECT_EQ (format, "MP3");
}

TEST (TempoPanel, ATempoCanBeTypedDigitByDigit)
{
    // The page's loop: every change writes the view state and the refill follows at once.
    BpmPanel panel;
    panel.setBounds (0, 0, BpmPanel::panelWidth, BpmPanel::panelHeight);
    int low = 0, high = 0;
    // Calls back into the panel while its own text handler is still running, as the page does. The
    // panel has to leave the editor being typed in alone during that refill.
    panel.onChange = [&] (int l, int h)
    {
        low = l;
        high = h;
        panel.setValues (60, 200, low, high);
    };
    panel.setValues (60, 200, 0, 0);

    for (const auto* typed : { "1", "12", "120" })
    {
        // The false stops the editor from sending its own notice. Calling the handler directly
        // runs it at once, without a message loop.
        panel.minEditor.setText (typed, false);
        panel.minEditor.onTextChange();
        // For 1 and 12 the low value is already clamped to 60, but the text must stay as typed, or
        // 120 could not be entered digit by digit.
        EXPECT_EQ (panel.minEditor.getText(), typed);   // not rewritten to the clamped 60 under the user's caret
    }

    EXPECT_EQ (low, 120);
    EXPECT_EQ (high, 200);
    EXPECT_EQ (panel.maxEditor.getText(), "200");   // the other editor follows the view state

    // Exact: typing 1 then 12 keeps the EXACT tab while the editor is typed in.
    panel.setValues (60, 200, 0, 0);
    panel.selectedTab = 1;
    panel.tabChanged();
    panel.exactEditor.setText ("9", false);
    panel.exactEditor.onTextChange();
    EXPECT_EQ (panel.selectedTab, 1);
    // An exact tempo is not clamped to 60..200. Both ends become 9, and the refill with equal ends
    // keeps the EXACT tab.
    EXPECT_EQ (low, 9);
    EXPECT_EQ (high, 9);
}

TEST (TempoPanel, RangeClampsBothEndsAfterASwapAndPicksTheNearerHandle)
{
    BpmPanel panel;
    panel.setBounds (0, 0, BpmPanel::panelWidth, BpmPanel::panelHeight);
    std::vector<std::pair<int, int>> changes;
    panel.onChange = [&] (int l, int h) { changes.emplace_back (l, h); };
    panel.setValues (60, 200, 0, 0);

    struct Case
    {
        juce::String min, max;
        int low, high;
    };

    // An empty end stands for the limit of the range: 1 with no maximum gives 60..200. Reversed
    // input is swapped, so 150 and 90 give 90..150. After that both ends are clamped, which turns
    // 250 with no maximum into 200..200. Two empty ends give 0, 0, which means no selection.
    for (const auto& c : { Case { "1", "", 60, 200 }, Case { "100", "250", 100, 200 }, Case { "150", "90", 90, 150 },
                           Case { "250", "", 200, 200 }, Case { "", "", 0, 0 } })
    {
        panel.minEditor.setText (c.min, false);
        panel.maxEditor.setText (c.max, false);
        panel.applyRangeText();
        EXPECT_EQ (panel.selectedLow, c.low) << c.min << " " << c.max;
        EXPECT_EQ (panel.selectedHigh, c.high) << c.min << " " << c.max;
    }

    EXPECT_FALSE (panel.hasSelection());

    // A press at x 22 moves MIN to 60; at x 150 the tempo 130 is as far from 60 as from 200: low handle.
    panel.setValues (60, 200, 0, 0);
    // Content coordinates start 16 px into the panel, hence the subtraction. With no selection the
    // handles stand at the ends of the range, so moving MIN also fixes the high end at 200.
    panel.contentMouseDown ({ 22 - 16, 80 });
    EXPECT_EQ (panel.selectedLow, 60);
    EXPECT_EQ (panel.selectedHigh, 200);
    panel.contentMouseDown ({ 150 - 16, 80 });
    EXPECT_EQ (panel.selectedLow, 130);
    EXPECT_EQ (panel.selectedHigh, 200);

    EXPECT_EQ (panel.minEditor.getX(), 142);
    EXPECT_EQ (panel.maxEditor.getX(), 222);

    // MIN and MAX equal: the refill shows EXACT.
    panel.setValues (60, 200, 120, 120);
    EXPECT_EQ (panel.selectedTab, 1);
    EXPECT_EQ (panel.exactEditor.getText(), "120");
}

TEST (KeyTypeCategoryPanels, ChoicesAndScrolling)
{
    KeyPanel keys;
    keys.setBounds (0, 0, KeyPanel::panelWidth, KeyPanel::panelHeight);
    keys.availableKeys = { "A", "E", "C#" };
    juce::StringArray chosen;
    samples::keyname::Mode mode = samples::keyname::Any;
    keys.onChange = [&] (const juce::StringArray& k, samples::keyname::Mode m) { chosen = k; mode = m; };

    const auto items = keys.items();
    // Three keys are available but fourteen entries are listed: notes out of scope stay visible
    // and simply do not react.
    ASSERT_EQ (items.size(), 14u);
    EXPECT_EQ (items[2].bounds.getX(), 106);
    // Entries are placed in panel coordinates while the handler expects content coordinates, which
    // start at (16, 52) here. The entries are fetched anew for each press.
    auto press = [&] (const juce::String& text)
    {
        for (const auto& item : keys.items())
            if (item.text == text)
                keys.contentMouseDown (item.bounds.getCentre() - juce::Point<int> (16, 52));
    };

    press ("D");   // not in scope: inert
    EXPECT_TRUE (chosen.isEmpty());
    press ("C#");
    EXPECT_EQ (chosen, juce::StringArray ({ "C#" }));
    press ("MAJOR");
    press ("MAJOR");
    // Pressing a lit mode again turns it off. Below, MINOR after MAJOR replaces it, so the two are
    // never on together.
    EXPECT_EQ (mode, samples::keyname::Any);
    press ("MAJOR");
    press ("MINOR");
    EXPECT_EQ (mode, samples::keyname::Minor);

    TypePanel type;
    type.setBounds (0, 0, TypePanel::panelWidth, TypePanel::panelHeight);
    juce::String value = "unset";
    type.onChange = [&] (const juce::String& v) { value = v; };
    const auto loops = type.itemBounds()[0].getCentre() - juce::Point<int> (16, 16);
    type.contentMouseDown (loops);
    EXPECT_EQ (value, "LOOP");
    // The same toggle rule as for the modes: a second press on the chosen type sends the empty
    // value, meaning any type.
    type.contentMouseDown (loops);
    EXPECT_EQ (value, "");

    CategoryPanel categories;
    categories.setBounds (0, 0, CategoryPanel::panelWidth, CategoryPanel::panelHeight);
    std::vector<RowCategoryCount> fourteen;

    for (int i = 0; i < 14; ++i)
        fourteen.push_back ({ "c" + juce::String (i), i });

    categories.setItems (fourteen, {});
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    categories.mouseWheelMove (eventAt (categories, { 10.0f, 10.0f }), wheel);
    // The list stops at the last full view: 14 categories less an offset of 3 leave 11 rows. A
    // further wheel step cannot go past that.
    EXPECT_EQ (categories.firstVisible, 3);
    categories.mouseWheelMove (eventAt (categories, { 10.0f, 10.0f }), wheel);
    EXPECT_EQ (categories.firstVisible, 3);   // the last category sits on the bottom row
    // Five categories fit without scrolling. If the old offset of 3 were kept, the first three
    // could not be seen.
    categories.setItems ({ fourteen.begin(), fourteen.begin() + 5 }, {});
    EXPECT_EQ (categories.firstVisible, 0);
}

TEST (RailChips, ALitChipSendsTheEmptyValue)
{
    RailView rail;
    rail.setSize (272, 1);
    std::vector<RailView::Item> items (1);
    items[0].kind = RailView::ChipRow;
    items[0].height = 32;
    items[0].value = "type";
    items[0].chips = { "LOOP", "ONE SHOT" };
    // Matched to chips by index, so both lists need the same length and order.
    items[0].chipSelected = { true, false };
    rail.setItems (items);

    juce::StringArray sent;
    rail.onChip = [&] (const juce::String& group, const juce::String& value) { sent.add (group + "=" + value); };
    // The first chip is lit, so its press asks to switch the filter off and sends an empty value.
    // The second is unlit and sends its own text.
    rail.mouseDown (eventAt (rail, rail.chipBounds (0, 0).getCentre().toFloat()));
    rail.mouseDown (eventAt (rail, rail.chipBounds (0, 1).getCentre().toFloat()));
    rail.mouseDown (eventAt (rail, { (float) rail.chipBounds (0, 0).getRight() + 2.0f, 16.0f }));   // between chips
    EXPECT_EQ (sent, juce::StringArray ({ "type=", "type=ONE SHOT" }));
    EXPECT_EQ (rail.chipBounds (0, 0).getX(), 80);
}

TEST (BridgeBand, WordsButtonsAndCancelSteps)
{
    using namespace bridgeband;
    const auto sep = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";
    const auto bullet = juce::String::charToString (0x25cf);

    struct Case
    {
        int phase;
        float progress;
        juce::String format;
        juce::String status, label;
        Action action;
    };

    // A progress of -1 means not known: DOWNLOADING then shows no percentage, while PAUSED shows
    // 0%. An empty format drops the separator as well, and a phase outside the known ones, 9 here,
    // gives no words and no action.
    for (const auto& c : { Case { Installed, -1.0f, "VST3", bullet + " INSTALLED" + sep + "VST3", "HOW TO USE IN YOUR DAW", HowTo },
                           Case { Installed, -1.0f, "", bullet + "  INSTALLED", "HOW TO USE IN YOUR DAW", HowTo },
                           Case { NotInstalled, -1.0f, "VST3", "NOT INSTALLED", "INSTALL BRIDGE", Install },
                           Case { Queued, -1.0f, "VST3", "QUEUED", "CANCEL", Cancel },
                           Case { Downloading, -1.0f, "VST3", "DOWNLOADING", "CANCEL", Cancel },
                           Case { Downloading, 0.42f, "VST3", "DOWNLOADING" + sep + "42%", "CANCEL", Cancel },
                           Case { Paused, -1.0f, "VST3", "PAUSED" + sep + "0%", "CANCEL", Cancel },
                           Case { ReadyToInstall, -1.0f, "VST3", "READY TO INSTALL", "OPEN INSTALLER", OpenInstaller },
                           Case { Failed, -1.0f, "VST3", "DOWNLOAD FAILED", "RETRY", Install },
                           Case { 9, -1.0f, "VST3", "", "", None } })
    {
        const State s { c.phase, c.progress, c.format, false, true };
        EXPECT_EQ (statusText (s), c.status) << c.phase;
        EXPECT_EQ (buttonFor (s).label, c.label) << c.phase;
        EXPECT_EQ (buttonFor (s).action, c.action) << c.phase;
    }

    // The fourth State field decides whether INSTALL BRIDGE can be pressed; the label stays the
    // same either way.
    EXPECT_FALSE (buttonFor ({ NotInstalled, -1.0f, "VST3", false, true }).enabled);
    EXPECT_TRUE (buttonFor ({ NotInstalled, -1.0f, "VST3", true, true }).enabled);

    // CANCEL never reaches another product's download: a paused bridge while another runs is left alone.
    struct Step
    {
        bool queued, running, paused, other;
        CancelStep step;
    };

    // Being queued wins even while another download runs. The two paused steps differ only in the
    // last input, and that alone turns the cancel into nothing.
    for (const auto& c : { Step { true, false, false, true, CancelStep::removeFromQueue },
                           Step { false, true, false, false, CancelStep::cancelDownload },
                           Step { false, false, true, false, CancelStep::cancelDownload },
                           Step { false, false, true, true, CancelStep::nothing },
                           Step { false, false, false, true, CancelStep::nothing } })
        EXPECT_EQ (cancelStep (c.queued, c.running, c.paused, c.other), c.step) << c.queued << c.running << c.paused << c.other;
}

TEST (BridgeBand, WideAndStackedLayouts)
{
    using namespace bridgeband;
    const State idle { NotInstalled, -1.0f, "VST3", true, true };
    const State busy { Downloading, 0.5f, "VST3", true, true };

    const auto wide = layout (idle, 1400);
    EXPECT_FALSE (wide.stacked);
    EXPECT_TRUE (wide.showArt);
    EXPECT_EQ (wide.height, 120);
    // The button keeps 24 px to the right edge: it starts at 1204 and ends at 1204 + 172 = 1376 of
    // 1400.
    EXPECT_EQ (wide.buttonArea, juce::Rectangle<int> (1400 - 196, 60, 172, 36));

    const auto narrow = layout (idle, 320);
    EXPECT_TRUE (narrow.stacked);
    EXPECT_FALSE (narrow.showArt);
    EXPECT_GT (narrow.descriptionLines, 1);
    // The line count depends on the font, so the expected height is built from the layout's own
    // count: 15 px per line plus 152. Four lines, for example, would make 212.
    EXPECT_EQ (narrow.height, 15 * narrow.descriptionLines + 76 + 76);

    const auto narrowBusy = layout (busy, 320);
    // The busy band adds 12 px per detail line, and its fixed part grows from 152 to 171.
    EXPECT_EQ (narrowBusy.height, 15 * narrowBusy.descriptionLines + 12 * narrowBusy.detailLines + 85 + 86);
    // A word wider than the space still counts as one line, so a width of 0 cannot give an empty
    // height or an endless wrap.
    EXPECT_EQ (lineCount (brisel::ui::monoFont (11.0f, 0.22f), "one", 0), 1);
}

TEST (SampleTableBadInput, OddRowsPaintWithinTheirBoxes)
{
    samples::SampleFetcher fetcher;
    samples::Player player (fetcher);
    samples::PeaksCache peaks;
    SampleTable table (player, fetcher, peaks);
    NoDownloads owner;
    table.owner = &owner;

    std::vector<samples::Row> rows;

    for (const auto& [title, key, bpm] : std::vector<std::tuple<juce::String, juce::String, int>> {
             { juce::String::repeatedString ("Long name ", 50), "Am", 90 },
             { juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a"), "H", 0 },
             { juce::String::fromUTF8 ("e\xcc\x81\xcc\x81\xcc\x81 combining"), "not a key", 10000 },
             { "", "", -5 } })
    {
        auto row = rowNamed ("r" + juce::String ((int) rows.size()));
        row.title = title;
        row.key = key;
        row.bpm = bpm;
        // Only 0 counts as no tempo, so the negative and the very large value do reach the
        // painting code.
        row.hasBpm = bpm != 0;
        rows.push_back (row);
    }

    std::vector<SampleTable::Item> items (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
        items[i].row = &rows[i];

    table.setItems (std::move (items));
    table.setLayout (sampleColumnLayout (900, true));
    table.setSize (900, table.getHeight());
    // Tags are cut to the space they have, so this comes after the layout and the width are set.
    table.refitTags (true);

    juce::Image image (juce::Image::ARGB, 900, table.getHeight(), true);
    juce::Graphics g (image);
    table.paint (g);

    // The 500-character title was cut to the name column, with the ellipsis.
    const auto fitted = face::fitText (brisel::ui::monoFont (13.0f, 0.26f), rows[0].title, (float) (table.getLayout().nameWidth - 12));
    // With several packs at 900 px the name column is 200 px wide, which leaves 188 px for the
    // text. The 0.01 below allows for float rounding.
    EXPECT_TRUE (fitted.endsWithChar (0x2026));
    EXPECT_LE (brisel::ui::textWidth (brisel::ui::monoFont (13.0f, 0.26f), fitted), (float) (table.getLayout().nameWidth - 12) + 0.01f);
    EXPECT_EQ (table.preparedItem (3).tags[0], "IN THE PACK");
}

TEST (SampleTableDrawing, KeptRowDrawingsFollowPeaksLayoutAndItems)
{
    samples::SampleFetcher fetcher;
    samples::Player player (fetcher);
    samples::PeaksCache peaks;
    NoDownloads owner;

    std::vector<samples::Row> rows { rowNamed ("a"), rowNamed ("b"), rowNamed ("c") };
    // Changed before items are made from the rows, so the first drawing already shows these
    // values.
    rows[1].file = "MIDI/b.mid";   // the kind label in the wave zone
    rows[2].bpm = 128;
    rows[2].hasBpm = true;
    rows[2].key = "Am";

    const auto itemsOf = [&] (std::vector<size_t> order)
    {
        std::vector<SampleTable::Item> items (order.size());

        for (size_t i = 0; i < order.size(); ++i)
        {
            items[i].row = &rows[order[i]];
            items[i].position = (int) i + 1;
            items[i].tagColour = juce::Colours::grey;
        }

        return items;
    };

    const auto frameOf = [] (SampleTable& t)
    {
        // A software image keeps both tables on the same in-memory renderer, so equal drawings
        // give equal pixels.
        juce::Image image (juce::Image::ARGB, t.getWidth(), t.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        t.paint (g);
        return image;
    };

    const auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        // Images of different size give -1, which fails both the check for 0 and the check for
        // more than 0.
        if (a.getBounds() != b.getBounds())
            return -1;

        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return count;
    };

    SampleTable kept (player, fetcher, peaks);
    kept.owner = &owner;
    auto order = std::vector<size_t> { 0, 1, 2 };
    auto width = 1200;

    // order and width are captured by reference, so a fresh table built later is set up with the
    // values of the current step.
    const auto setUp = [&] (SampleTable& t)
    {
        t.setItems (itemsOf (order));
        t.setLayout (sampleColumnLayout (width, false));
        t.setSize (width, t.getHeight());
        t.refitTags (true);
    };

    // Each step changes what a row shows; the table that kept its drawings must paint what a
    // fresh one paints.
    const auto matchesAFreshTable = [&]
    {
        SampleTable fresh (player, fetcher, peaks);
        fresh.owner = &owner;
        setUp (fresh);
        return differingPixels (frameOf (kept), frameOf (fresh));
    };

    setUp (kept);
    // Taken before any peaks exist, so the check further down can prove that the bars really
    // changed the picture. Equality with a fresh table alone would also hold if neither drew them.
    const auto flat = frameOf (kept);
    EXPECT_EQ (matchesAFreshTable(), 0);

    peaks.store ("p", rows[0].file, { 0.2f, 0.9f, 0.4f, 1.0f, 0.1f, 0.6f });
    EXPECT_EQ (matchesAFreshTable(), 0);
    EXPECT_GT (differingPixels (flat, frameOf (kept)), 0);   // the bars appeared

    // The same number of values with other contents, so a kept drawing cannot be judged current
    // just because peaks exist or their count matches.
    peaks.store ("p", rows[0].file, { 1.0f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f });
    EXPECT_EQ (matchesAFreshTable(), 0);

    // The kept table gets only a new layout and size here, not new items, so its drawings have to
    // be renewed for the width alone.
    width = 900;
    kept.setLayout (sampleColumnLayout (width, false));
    kept.setSize (width, kept.getHeight());
    kept.refitTags (true);
    EXPECT_EQ (matchesAFreshTable(), 0);

    // The rows themselves are unchanged but sit in other places with other numbers, so a drawing
    // tied to a row's old index would show up here.
    order = { 2, 0, 1 };
    kept.setItems (itemsOf (order));
    EXPECT_EQ (matchesAFreshTable(), 0);
}

TEST (SampleTableDrawing, OnlyRowsNearTheViewKeepTheirDrawings)
{
    samples::SampleFetcher fetcher;
    samples::Player player (fetcher);
    samples::PeaksCache peaks;
    NoDownloads owner;
    std::vector<samples::Row> rows;

    for (int i = 0; i < 600; ++i)
        rows.push_back (rowNamed ("r" + juce::String (i)));

    // Pointers to the rows are taken only once all 600 are in place, because growing the vector
    // moves them.
    std::vector<SampleTable::Item> items (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        items[i].row = &rows[i];
        items[i].position = (int) i + 1;
        peaks.store ("p", rows[i].file, { 0.5f, 1.0f, 0.25f });
    }

    juce::Viewport viewport;
    // The true passed below hands the table to the viewport, which deletes it. The viewport is
    // declared after the player, the fetcher, the peaks and the owner, so the table goes before
    // the things it refers to.
    auto* table = new SampleTable (player, fetcher, peaks);
    table->owner = &owner;
    viewport.setViewedComponent (table, true);
    viewport.setBounds (0, 0, 1200, 10 * SampleTable::rowHeight);
    table->setItems (std::move (items));
    table->setLayout (sampleColumnLayout (1200, false));
    table->setSize (1200, table->getHeight());

    juce::Image image (juce::Image::ARGB, 1200, 10 * SampleTable::rowHeight, true, juce::SoftwareImageType());
    size_t most = 0;

    // Scrolling through the list paints each view; far rows must give their drawings back.
    for (int top = 0; top + viewport.getHeight() <= table->getHeight(); top += 7 * SampleTable::rowHeight)
    {
        viewport.setViewPosition (0, top);
        juce::Graphics g (image);
        // The image is one view high, so the origin moves up by top and the visible rows land at
        // its upper edge. The clip is then given in table coordinates.
        g.setOrigin (0, -top);
        g.reduceClipRegion (0, top, 1200, viewport.getHeight());
        table->paint (g);
        // The highest count during the whole scroll matters; a table that tidied up only at the
        // end would pass a check on the last value.
        most = std::max (most, table->drawnRowCount());
    }

    // Without this a table that kept no drawings at all would pass the upper limit.
    EXPECT_GT (most, 0u);
    // Eleven rows in view and as many on either side make 33, which leaves some room below 40 and
    // stays far from the 600 rows in the list.
    EXPECT_LE (most, 40u);   // the view's 10-11 rows and a view's worth either side
}
