/*
 * Drives a whole SamplesPage through its fixture and checks its state, layout and effects on the
 * services. A test usually sets the account's cards first, makes the page, waits for loaded(),
 * opens a pack or tab, and pumps messages until the model has answered. The page listens to the
 * samples model and rebuilds its table and grid from it, while player, fetcher and favourites live
 * in the services and outlast the page. The reference from makePage() ends with page.reset(), and
 * rows kept across pumping are copied because the model can replace its row vectors.
 */
#include "samples/PackFolders.h"
#include "samples/Player.h"
#include "platform/Shell.h"
#include "samples/SampleFetcher.h"
#include "tests/samples_ui/PageFixture.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;
using ui::SamplesPage;
using ui::CategoryPanel;

namespace
{
    // Runs during static initialisation, so the environment is registered before the tests start.
    // GoogleTest takes ownership of it, so it must not be deleted here.
    [[maybe_unused]] auto* const audioHome = ::testing::AddGlobalTestEnvironment (new NullAudioHome);

    // freeCard() puts the first pack on the account. No test here gives the second one a card, so
    // it serves as a pack the account doesn't have.
    const juce::String freePack = "pack-starter-free";
    const juce::String keysPack = "pack-lofi-keys";

    // The card's id equals the pack's id, which is what ties the account's card to the pack's
    // rows. It is handed to orvo before the page is made.
    CatalogCard freeCard()
    {
        CatalogCard card;
        card.id = freePack;
        card.name = "Starter Kit (Free)";
        card.type = "pack";
        card.free = true;
        return card;
    }

    /** Checked after the page's own listener: a listener added before the page is told last. */
    struct RowsWatcher final : samples::SamplesModel::Listener
    {
        void samplesModelChanged() override
        {
            // The watcher is registered before the page exists, so calls that arrive before both
            // pointers are set are passed over and not counted.
            if (page == nullptr || model == nullptr)
                return;

            ++calls;

            for (const auto& item : page->table.getItems())
            {
                const auto& rows = model->rowsOf (item.row->packId);

                // A current item points into the pack's present row vector, from data() up to but
                // not including data() + size(). An address outside that range, or a pack without
                // rows, counts as stale.
                if (rows.empty() || item.row < rows.data() || item.row >= rows.data() + rows.size())
                    ++stale;
            }
        }

        ui::SamplesPage* page = nullptr;
        const samples::SamplesModel* model = nullptr;
        int calls = 0, stale = 0;
    };

    // The grid also holds cards that are not packs, such as section titles and messages, so the
    // size of getCards() would not give the number of packs.
    int cardsOfKind (const ui::CardGrid& grid, int kind)
    {
        int n = 0;

        for (const auto& card : grid.getCards())
            n += card.kind == kind ? 1 : 0;

        return n;
    }
} // namespace

TEST_F (PageFixture, ANewPageStartsOnBrowseWithTheGridAndListsTheThreeDemoPacks)
{
    auto& p = makePage();
    EXPECT_EQ (p.state.tab, browse::Browse);
    EXPECT_TRUE (child ("gridViewport")->isVisible());
    EXPECT_FALSE (child ("tableViewport")->isVisible());
    EXPECT_FALSE (child ("sort")->isVisible());
    EXPECT_FALSE (child ("railViewport")->isVisible());
    EXPECT_FALSE (child ("dock")->isVisible());
    EXPECT_FALSE (child ("tabRow")->isVisible());
    EXPECT_FALSE (child ("openFolder")->isVisible());
    // The page begins loading by itself when it is made, and the button stays disabled until that
    // load has ended.
    EXPECT_EQ (p.refreshButton.getButtonText(), "REFRESHING...");
    EXPECT_FALSE (p.refreshButton.isEnabled());

    ASSERT_TRUE (loaded());
    pumpBriefly();
    EXPECT_EQ (p.refreshButton.getButtonText(), "REFRESH");
    EXPECT_TRUE (p.refreshButton.isEnabled());
    EXPECT_EQ (cardsOfKind (p.grid, ui::CardGrid::Pack), 3);
    EXPECT_EQ (p.headerStatusText(), "3 PACKS");
    // An empty list must stop the test here, before element 0 is read below.
    ASSERT_FALSE (p.headerFacts().empty());
    EXPECT_EQ (p.headerFacts()[0].label, "PACKS");
    EXPECT_EQ (p.headerFacts()[0].value, "3");
    snapshot ("library");
}

TEST_F (PageFixture, NarrowAndWideLayouts)
{
    struct Case
    {
        int width;
        bool tabRowShown;
        int searchY, contentX;
    };

    // The two widths sit on either side of the switch at 1160. One pixel below it the tab row
    // takes y 257 and pushes the search down by 42 to 299; from 1160 on the side menu replaces it
    // and the content moves right from 24 to 320.
    for (const auto& c : { Case { 1159, true, 299, 24 }, Case { 1160, false, 257, 320 } })
    {
        auto& p = makePage (c.width, 900);
        p.setTab (browse::Sounds);
        EXPECT_EQ (p.tabRow.isVisible(), c.tabRowShown) << c.width;
        EXPECT_EQ (p.menu.isVisible(), ! c.tabRowShown) << c.width;
        EXPECT_EQ (p.search.getY(), c.searchY) << c.width;
        EXPECT_EQ (p.search.getX(), c.contentX) << c.width;
        // The table keeps its distance of 86 below the search in both layouts: y 385 when narrow
        // and 343 when wide.
        EXPECT_EQ (p.tableViewport.getY(), c.searchY + 86) << c.width;

        if (c.tabRowShown)
        {
            EXPECT_EQ (p.tabRow.getY(), 257);
        }
    }
}

TEST_F (PageFixture, OpeningTheFreePackListsItsSoundsWithRailAndDock)
{
    orvo.setCardsForTesting ({ freeCard() });
    auto& p = makePage();
    ASSERT_TRUE (loaded());

    // The id is given in mixed case on purpose: the page must store it in lower case, as the check
    // of openPackId shows.
    p.openPack ("Pack-Starter-Free");
    ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().packSamplesState (freePack) == 1; }));
    pumpBriefly();

    const auto fileRows = services->samplesModel().fileRows (freePack);
    ASSERT_FALSE (fileRows.empty());
    EXPECT_EQ (p.state.openPackId, freePack);
    // The page started on Browse, so opening a pack also moves it to the Packs tab.
    EXPECT_EQ (p.state.tab, browse::Packs);
    EXPECT_EQ ((int) p.table.getItems().size(), (int) fileRows.size());
    EXPECT_EQ (p.table.preparedItem (0).number, "1");   // plain inside a pack
    EXPECT_TRUE (p.dock.isVisible());
    // The dock takes the full width and the bottom 76 pixels of the default 1400 by 900 page, so
    // its top is at 824.
    EXPECT_EQ (p.dock.getBounds(), juce::Rectangle<int> (0, 900 - 76, 1400, 76));
    EXPECT_TRUE (p.railViewport.isVisible());
    EXPECT_EQ (p.railViewport.getY(), 473);
    EXPECT_EQ (p.refreshButton.getY(), 269);
    EXPECT_FALSE (p.openFolderButton.isVisible());   // no pack folder yet
    EXPECT_EQ (p.scopeTitle(), "STARTER KIT (FREE)");
    snapshot ("pack-open");
}

TEST_F (PageFixture, TableItemsAreReplacedInTheCallThatReplacesTheRows)
{
    RowsWatcher watcher;
    services->samplesModel().addListener (&watcher);
    auto& p = makePage();
    watcher.page = &p;
    watcher.model = &services->samplesModel();
    ASSERT_TRUE (loaded());

    p.setTab (browse::Sounds);
    // With an empty table the watcher would have nothing to compare, and a stale count of 0 would
    // prove nothing.
    ASSERT_FALSE (p.table.getItems().empty());

    // A forced list fetch replaces the pack's row vector; N.B. the check runs inside the model's
    // notification, before any posted message, so only a synchronous rebuild passes it.
    const auto before = watcher.calls;
    services->samplesModel().requestPackSamples (keysPack, true);
    // Waits for at least two further notifications as well as for an idle model: if calls stood at
    // 7, it must reach 9.
    ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().pendingPackCount() == 0 && watcher.calls > before + 1; }));
    EXPECT_EQ (watcher.stale, 0);

    // The watcher lives on this stack frame while the model belongs to the services, so it has to
    // be taken off before the function returns.
    services->samplesModel().removeListener (&watcher);
}

TEST_F (PageFixture, DownloadsAreOfferedPerRowByThePackOfTheRowOnEveryTab)
{
    orvo.setCardsForTesting ({ freeCard() });
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    pumpBriefly();
    p.setTab (browse::Sounds);

    int freeRows = 0, lockedRows = 0;

    for (const auto& item : p.table.getItems())
    {
        if (item.row->packId == freePack)
        {
            ++freeRows;
            EXPECT_TRUE (p.canDownloadFiles (*item.row));
        }
        else
        {
            ++lockedRows;
            EXPECT_FALSE (p.canDownloadFiles (*item.row)) << item.row->packId;   // not on the account
        }
    }

    // Both kinds must have been met, otherwise one branch of the loop above would have checked
    // nothing.
    EXPECT_GT (freeRows, 0);
    EXPECT_GT (lockedRows, 0);

    // A locked row's action does nothing: no download is asked for.
    for (const auto& item : p.table.getItems())
    {
        if (item.row->packId != freePack)
        {
            // A download that starts shows in isFetching() within the same call, as the row menu
            // test also relies on, so no pumping is needed before looking.
            p.table.onAction (*item.row);
            EXPECT_FALSE (services->fetcher().isFetching (item.row->packId, item.row->file));
            break;
        }
    }
}

TEST_F (PageFixture, EscapeClearsFiltersOnceAndIsNotConsumedWithNothingSet)
{
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    p.openPack (freePack);
    // An open pack is not a filter: Escape leaves it open and reports the key as unused.
    EXPECT_FALSE (p.handleEscape());

    // Writing to the state directly tells the page nothing, so the rebuild has to be asked for by
    // hand.
    p.state.source = ui::Source::OnThisPc;
    p.rebuild();
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (p.state.source, ui::Source::All);
    // Returning false lets JUCE offer the key to the parent component, so the page must not claim
    // it when there is nothing left to clear.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (PageFixture, AClickOnARowPlaysItOnTheNullDeviceAndTheDockFollows)
{
    orvo.setCardsForTesting ({ freeCard() });
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    p.openPack (freePack);
    ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().packSamplesState (freePack) == 1; }));
    pumpBriefly();
    ASSERT_FALSE (p.table.getItems().empty());

    // The left glyph of the first row.
    const auto& first = *p.table.getItems()[0].row;
    const auto id = first.id;
    auto& player = services->player();
    player.setLooping (true);   // a one-shot could end between two looks on a busy machine
    // A hand-made single press at (20, 20) in the table's own coordinates. It goes straight to
    // mouseDown(), so no real mouse or window focus is needed.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &p.table, &p.table, juce::Time::getCurrentTime(), { 20.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false);
    p.table.mouseDown (press);
    // The chosen sound and the progress timer are set within the click itself, before the device
    // has begun to play.
    EXPECT_EQ (player.current.id, id);
    EXPECT_TRUE (p.isProgressTimerRunning());

    // A position above zero shows that the device is really consuming audio, which the playing
    // flag alone would not. The error text is printed if the wait runs out.
    ASSERT_TRUE (pumpUntil ([&] { return player.playing && player.getPositionSeconds() > 0.0; }, 15000)) << player.errorText;
    EXPECT_TRUE (p.dock.isVisible());
    EXPECT_EQ (p.dock.getPackName(), "Starter Kit (Free)");
    snapshot ("dock-playing");

    // Leaving the page stops the sound and closes the device.
    page.reset();
    EXPECT_FALSE (player.playing);
    EXPECT_FALSE (player.deviceOpen);
}

TEST_F (PageFixture, ADownloadPutsTheArchiveEntrysBytesIntoThePackFolder)
{
    orvo.setCardsForTesting ({ freeCard() });
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    p.openPack (freePack);
    ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().packSamplesState (freePack) == 1; }));
    pumpBriefly();
    ASSERT_FALSE (p.table.getItems().empty());

    // A copy, because pumping during the download lets the model replace the vector that the item
    // points into.
    const auto row = *p.table.getItems()[0].row;
    p.table.onAction (row);
    const auto target = samples::libraryFile (row.packId, row.file);
    // Both conditions are needed: the file's presence alone does not say that the fetcher has
    // finished with it.
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile() && ! services->fetcher().isFetching (row.packId, row.file); }, 20000));

    juce::ZipFile zip (api->packs().archiveFile (freePack));
    // The row's file is also the entry's name in the archive. JUCE returns -1 when no entry has
    // that name.
    const auto index = zip.getIndexOfFileName (row.file);
    ASSERT_GE (index, 0);
    // The caller owns the stream. Declared after the zip, it is destroyed first, while the archive
    // it reads from still exists.
    std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (index));
    ASSERT_NE (entry, nullptr);
    juce::MemoryBlock expected, actual;
    entry->readIntoMemoryBlock (expected);
    target.loadFileAsData (actual);
    EXPECT_EQ (expected, actual);

    pumpBriefly();
    EXPECT_TRUE (p.table.getItems()[0].onDisk);
    EXPECT_TRUE (p.openFolderButton.isVisible());   // the pack folder exists now
}

TEST_F (PageFixture, AFavouriteSurvivesARestartOfTheServices)
{
    orvo.setCardsForTesting ({ freeCard() });
    // Kept outside the block, since the page and the row copy end with it and the id is needed
    // after the restart.
    juce::String id;
    {
        auto& p = makePage();
        ASSERT_TRUE (loaded());
        p.openPack (freePack);
        ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().packSamplesState (freePack) == 1; }));
        pumpBriefly();
        ASSERT_FALSE (p.table.getItems().empty());
        const auto row = *p.table.getItems()[0].row;
        id = row.id;
        p.table.onFavourite (row);
        EXPECT_TRUE (p.table.getItems()[0].favourite);
        page.reset();
    }

    // Reset first, so that the old services are gone before the new ones are built. A plain
    // assignment would construct the new set while the old one still existed.
    services.reset();
    services = std::make_unique<samples::SampleServices> (orvo);
    EXPECT_TRUE (services->favourites().contains (id));

    auto& p = makePage();
    ASSERT_TRUE (loaded());
    p.setTab (browse::Favorites);
    ASSERT_EQ (p.table.getItems().size(), 1u);
    EXPECT_EQ (p.table.getItems()[0].row->id, id);
}

TEST_F (PageFixture, EmptyStatesOfTheTabs)
{
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    p.setTab (browse::Favorites);
    EXPECT_EQ (p.state.shownCount, 0);
    EXPECT_EQ (p.emptyTitle(), "NOTHING IS FAVORITED YET");
    // The hint is looked up by the title's text, so a changed title needs a matching change in
    // emptyHint().
    EXPECT_EQ (ui::emptyHint (p.emptyTitle()), "THE HEART ON ANY ROW PUTS IT HERE. FAVORITES ARE KEPT ON THIS PC.");
    snapshot ("empty-favourites");

    p.setTab (browse::Sounds);
    // The second argument makes the editor announce the change, and the pump then lets the page
    // filter and rebuild.
    p.search.getEditor().setText ("no such sound at all", true);
    pumpBriefly();
    EXPECT_EQ (p.state.shownCount, 0);
    EXPECT_EQ (p.emptyTitle(), "NO SAMPLE MATCHES THIS FILTER");

    p.setTab (browse::Packs);
    p.search.getEditor().setText ("zzzz", true);
    pumpBriefly();
    ASSERT_FALSE (p.grid.getCards().empty());
    // The Packs tab shows cards and not rows, so its message arrives as the last card of the grid.
    EXPECT_EQ (p.grid.getCards().back().title, "NO PACK MATCHES THIS SEARCH");
}

TEST_F (PageFixture, APostedRebuildForADestroyedPageDoesNothing)
{
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    pumpBriefly();
    // Both requests are still waiting in the message queue when the page is destroyed; the pump
    // afterwards delivers them.
    p.scheduleRebuild();
    p.scheduleRebuild();
    page.reset();
    pumpBriefly();   // would touch the destroyed page (ASan) if the messages ran
    SUCCEED();
}

TEST_F (PageFixture, BandChipsOpenSwitchAndClosePanelsAndEscapeClosesOnlyThePanel)
{
    auto& p = makePage (1400, 900);
    ASSERT_TRUE (loaded());
    p.setTab (browse::Sounds);
    ASSERT_TRUE (p.band.isVisible());
    ASSERT_EQ (p.band.chips.size(), 4u);   // the demo packs are all WAV: no format chips
    EXPECT_EQ (p.band.chips[0].text, "BPM ANY");

    // Presses the centre of a chip through the band's own mouseDown(). The bounds are read afresh
    // on each call, because a later resize moves the chips. Chip 0 opens tempo, 1 key, 2 type and
    // 3 category.
    auto clickChip = [&] (int index)
    {
        const auto centre = p.band.chips[(size_t) index].bounds.getCentre();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), centre.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &p.band, &p.band, juce::Time::getCurrentTime(), centre.toFloat(), juce::Time::getCurrentTime(), 1, false);
        p.band.mouseDown (e);
    };

    clickChip (1);
    EXPECT_EQ (p.openPanel, samples::FilterPanelKind::Key);
    EXPECT_TRUE (p.keyPanel.isVisible());
    EXPECT_EQ (p.keyPanel.getY(), p.band.getBottom() + 4);   // hangs under its chip
    EXPECT_FALSE (p.keyPanel.availableKeys.isEmpty());

    // No Escape in between: a click on another chip closes the open panel and opens its own in one
    // step.
    clickChip (0);
    EXPECT_EQ (p.openPanel, samples::FilterPanelKind::Bpm);
    EXPECT_FALSE (p.keyPanel.isVisible());
    EXPECT_TRUE (p.bpmPanel.isVisible());
    snapshot ("filters-open");

    // Choosing a tempo keeps the panel open and lights the chip; the band reads the range.
    p.bpmPanel.minEditor.setText ("100", false);
    p.bpmPanel.minEditor.onTextChange();
    EXPECT_EQ (p.state.bpmLow, 100);
    EXPECT_TRUE (p.band.chips[0].active);

    EXPECT_TRUE (p.handleEscape());
    EXPECT_EQ (p.openPanel, samples::FilterPanelKind::None);
    EXPECT_FALSE (p.bpmPanel.isVisible());
    EXPECT_EQ (p.state.bpmLow, 100);   // only the panel closed
    // Escape works in layers: the first press closed the panel, this one clears the tempo back to
    // 0, and the third finds nothing to do.
    EXPECT_TRUE (p.handleEscape());
    EXPECT_EQ (p.state.bpmLow, 0);
    EXPECT_FALSE (p.handleEscape());

    // A chip near the bottom opens its panel above the chip.
    p.setBounds (0, 0, 1400, 420);
    clickChip (3);
    // The panel ends 4 above the band unless that would put its top above y 8. With a band at y
    // 300 the bottom would be 296, so a panel taller than 288 would start at 8 and reach further
    // down.
    EXPECT_EQ (p.categoryPanel.getBottom(), juce::jmax (8 + CategoryPanel::panelHeight, p.band.getY() - 4));
}

TEST_F (PageFixture, TheBridgeBandFollowsTheCatalogueCard)
{
    // Without a card and without the plug-in on disk there is no band.
    {
        auto& p = makePage();
        ASSERT_TRUE (loaded());
        pumpBriefly();
        ASSERT_FALSE (p.grid.getCards().empty());
        EXPECT_EQ (p.grid.getCards()[0].title, "CATEGORIES");
    }

    CatalogCard bridge;
    bridge.id = "bridge";
    bridge.name = "Brisel BRIDGE";
    bridge.type = "plugin";
    orvo.setCardsForTesting ({ bridge });

    // A new page is made after the card has been set, so that it builds its grid with the bridge
    // in the catalogue.
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    pumpBriefly();
    ASSERT_FALSE (p.grid.getCards().empty());
    EXPECT_EQ (p.grid.getCards()[0].kind, ui::CardGrid::Bridge);
    EXPECT_EQ (p.gridBridgeState().phase, ui::bridgeband::NotInstalled);
    EXPECT_FALSE (ui::bridgeband::buttonFor (p.gridBridgeState()).enabled);   // no install source
    EXPECT_EQ (p.grid.getCardBounds()[1].getY(), p.grid.getCardBounds()[0].getBottom() + 14);
    snapshot ("bridge-band");

    // A queued bridge download: the ticker runs, CANCEL takes the bridge off the queue and nothing else.
    orvo.queue.push_back ({ "bridge", 2 });
    orvo.queue.push_back ({ "other", 2 });
    // The queue was filled behind the page's back, so it has to be told to look again.
    p.refreshBridge();
    EXPECT_EQ (p.gridBridgeState().phase, ui::bridgeband::Queued);
    EXPECT_TRUE (p.bridgeTicker.isTimerRunning());
    p.runBridgeAction (ui::bridgeband::Cancel);
    ASSERT_EQ (orvo.queue.size(), 1u);
    EXPECT_EQ (orvo.queue[0].productId, "other");
    // Cancelling updates the phase and stops the ticker within the call; no message has to run
    // first.
    EXPECT_EQ (p.gridBridgeState().phase, ui::bridgeband::NotInstalled);
    EXPECT_FALSE (p.bridgeTicker.isTimerRunning());
}

TEST_F (PageFixture, HeaderCountsAreTakenOncePerRebuildAndTheTableIsOpaque)
{
    orvo.setCardsForTesting ({ freeCard() });
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    p.openPack (freePack);
    ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().packSamplesState (freePack) == 1; }));
    pumpBriefly();
    EXPECT_TRUE (p.table.isOpaque());   // its 20 Hz repaints never reach the header behind it

    // Gives an empty string when the fact is absent, so a missing cell fails the comparison
    // instead of passing unnoticed.
    auto onThisPc = [&]
    {
        for (const auto& fact : p.headerFacts())
            if (fact.label == "ON THIS PC")
                return fact.value;

        return juce::String();
    };

    const auto m = (int) services->samplesModel().fileRows (freePack).size();
    EXPECT_EQ (onThisPc(), "0  OF  " + juce::String (m));

    // A sound appears on disk behind the page's back: painting does not look, the next rebuild does.
    const auto& row = *services->samplesModel().fileRows (freePack)[0];
    const auto file = samples::libraryFile (row.packId, row.file);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // One byte is enough, since the count goes by the file being there and not by its content.
    ASSERT_TRUE (file.replaceWithText ("x"));
    juce::Image image (juce::Image::ARGB, 1400, 900, true);
    juce::Graphics g (image);
    // Painting into an off-screen image runs the header's drawing code without a window. The fact
    // must still read 0 afterwards, as it was counted at the last rebuild.
    p.paint (g);
    EXPECT_EQ (onThisPc(), "0  OF  " + juce::String (m));
    p.rebuild();
    EXPECT_EQ (onThisPc(), "1  OF  " + juce::String (m));
}

TEST_F (PageFixture, HeaderCellsSortRailChipsFilterAndAnOpenPanelTakesTheFirstClick)
{
    auto& p = makePage (1400, 900);
    ASSERT_TRUE (loaded());
    p.setTab (browse::Sounds);

    // Sends a press straight to the page in page coordinates, as its column header and the closing
    // of panels are handled in its own mouseDown().
    auto clickPage = [&] (juce::Point<int> at)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &p, &p, juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1, false);
        p.mouseDown (e);
    };

    // Wide, no pack: the table starts at x 320, the header row at 257 + 56.
    const juce::Point<int> bpmCell (320 + 82 + ui::sampleColumnLayout (1400 - 48 - 296, true).nameWidth + 170 + 5, 257 + 60);
    // If the point missed the BPM cell, the clicks below would say nothing about sorting.
    ASSERT_EQ (p.columnAt (bpmCell), std::optional<int> (ui::sortByBpm));
    clickPage (bpmCell);
    EXPECT_EQ (p.state.sortKey, ui::sortByBpm);
    EXPECT_TRUE (p.state.sortAscending);
    // The first click on a new column sorts ascending; another on the same column turns the
    // direction round.
    clickPage (bpmCell);
    EXPECT_FALSE (p.state.sortAscending);
    EXPECT_FALSE (p.columnAt ({ bpmCell.x, 257 + 40 }).has_value());   // above the header row

    // With a panel open the click only closes it.
    p.band.onPanel (samples::FilterPanelKind::Type, p.band.chips[2].bounds + p.band.getPosition());
    ASSERT_EQ (p.openPanel, samples::FilterPanelKind::Type);
    clickPage (bpmCell);
    EXPECT_EQ (p.openPanel, samples::FilterPanelKind::None);
    // Still false from the click before. Had this click also reached the header, the direction
    // would have flipped to true.
    EXPECT_FALSE (p.state.sortAscending);

    // Rail chips (the answers behind the pack view's chip rows).
    struct Step { const char* group; const char* value; const char* type; int mode; int keys; };
    const Step steps[] = {
        { "type", "LOOP", "LOOP", 0, 0 },
        { "type", "", "", 0, 0 },            // the lit chip sends the empty value: cleared
        { "key", "MINOR", "", 2, 0 },
        { "key", "MAJOR", "", 1, 0 },
        { "key", "MAJOR", "", 0, 0 },
        { "key", "C#", "", 0, 1 },
        { "key", "", "", 0, 0 },             // a lit key chip clears keys and mode
    };

    // The steps share one state and depend on their order. MINOR then MAJOR switches the mode from
    // 2 to 1, and MAJOR a second time turns it off.
    for (const auto& s : steps)
    {
        p.applyRailChip (s.group, s.value);
        EXPECT_EQ (p.state.typeFilter, s.type) << s.group << " " << s.value;
        EXPECT_EQ ((int) p.state.keyMode, s.mode) << s.group << " " << s.value;
        EXPECT_EQ (p.state.keys.size(), s.keys) << s.group << " " << s.value;
    }
}

TEST_F (PageFixture, HowToOpensTheGuidesSettingAndTheStoreHostIsASetting)
{
    // The raw pointer is kept to read the calls later, while installShell() takes ownership of the
    // object. It is valid until the previous shell is put back at the end.
    auto* recording = new platform::RecordingShell();
    auto previous = platform::installShell (std::unique_ptr<platform::Shell> (recording));

    {
        ScopedEnv guides ("PRODUCT_GUIDES_URL", "https://guides.example.test/bridge");
        ScopedEnv store ("SAMPLES_STORE_URL", "https://shop.example.test/packs");
        auto& p = makePage();
        ASSERT_TRUE (loaded());
        p.runBridgeAction (ui::bridgeband::HowTo);
        const auto calls = recording->calls();
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].text, "https://guides.example.test/bridge");
        // The path and scheme of the setting are dropped and the host is put in upper case.
        EXPECT_EQ (ui::storeSiteHost(), "SHOP.EXAMPLE.TEST");

        // A pack that is not on the account names the store's host.
        p.openPack (keysPack);
        // Whether the pack is on the account is not known until the ledger state leaves 0, and the
        // status line depends on that answer.
        ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().packLedgerState() != 0; }));
        p.rebuild();
        EXPECT_EQ (p.packStatusLineText(), "AVAILABLE ON SHOP.EXAMPLE.TEST");
    }

    // Both settings ended with the block above, so the host falls back to its default.
    EXPECT_TRUE (ui::storeSiteHost().endsWith (".INVALID"));
    // The page goes first, so it is not left running while the shell is exchanged.
    page.reset();
    platform::installShell (std::move (previous));
}

TEST_F (PageFixture, RowMenuResultsUseTheCapturedValuesAndIgnoreARowThatIsGone)
{
    orvo.setCardsForTesting ({ freeCard() });
    auto& p = makePage();
    ASSERT_TRUE (loaded());
    p.openPack (freePack);
    ASSERT_TRUE (pumpUntil ([&] { return services->samplesModel().packSamplesState (freePack) == 1; }));
    pumpBriefly();
    const auto row = *p.table.getItems()[0].row;

    p.runRowMenuResult (4, row.id, row.packId, row.file, "n", {});
    EXPECT_TRUE (services->favourites().contains (row.id));
    EXPECT_TRUE (p.table.getItems()[0].favourite);

    // Pack and file are real and the id alone is unknown, which shows that the row is looked up by
    // its id before the action runs.
    p.runRowMenuResult (1, "no-such-row", row.packId, row.file, "n", {});
    EXPECT_FALSE (services->fetcher().isFetching (row.packId, row.file));   // the row is gone: nothing

    p.runRowMenuResult (1, row.id, row.packId, row.file, "n", {});
    EXPECT_TRUE (services->fetcher().isFetching (row.packId, row.file));
    EXPECT_TRUE (p.isProgressTimerRunning());
    // Lets the download finish, so that it is not still running when the fixture is taken down.
    ASSERT_TRUE (pumpUntil ([&] { return ! services->fetcher().isFetching (row.packId, row.file); }, 20000));
}
