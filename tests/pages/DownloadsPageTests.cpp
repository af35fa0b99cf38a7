/*
 * Checks the downloads page and its two kinds of row, the installer row and the content row,
 * against a real OrvoModel filled with hand-made cards. A test sets up cards, files and registry
 * entries first and builds the page or row afterwards, because the words and buttons follow from
 * that state. Page tests compare the order, gaps and height of the stack and which rows refresh;
 * row tests compare words, colours and button places for one product state at a time. Clicks and
 * page refreshes arrive through the message loop, so the tests pump it until the result shows. A
 * row made on its own has no page behind it, so the test calls refresh() itself.
 */
#include "pages/CategoryBlock.h"
#include "pages/DownloadsPage.h"
#include "pages/PageDrawing.h"
#include "pages/PageFactory.h"
#include "pages/TableHeaderBlock.h"
#include "model/ProductContent.h"
#include "tests/pages/ManagePageSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using ui::FileDownloadRow;
using ui::SoundsRow;

// Adds page building and a text form of the block stack to ManageFixture, whose model, folders and
// recording doubles the tests below share.
struct DownloadsFixture : ManageFixture
{
    // The cards must be in the model before this call, since prepare() builds the stack from them.
    // showWhole then makes the page as tall as its content, so no row waits out of view for its
    // refresh.
    std::unique_ptr<ui::DownloadsPage> makePage (int width = 1200)
    {
        auto page = std::make_unique<ui::DownloadsPage> (model);
        page->prepare();
        showWhole (*page, width);
        return page;
    }

    /** A short description of the stack: block kinds with their labels and gaps. */
    static juce::StringArray describe (const ui::PageBase& page)
    {
        juce::StringArray lines;

        // The casts are tried in turn and the first match names the block. A block of another kind
        // becomes "other" instead of being skipped, so an unexpected block still makes the
        // comparison fail. With its gap, a plug-in row reads "file braxo @0".
        for (const auto& e : page.getLayout())
        {
            juce::String what;

            if (auto* c = dynamic_cast<ui::CategoryBlock*> (e.block))        what = "category " + c->label;
            else if (dynamic_cast<ui::TableHeaderBlock*> (e.block) != nullptr) what = "header";
            else if (auto* f = dynamic_cast<FileDownloadRow*> (e.block))     what = "file " + f->productId;
            else if (auto* s = dynamic_cast<SoundsRow*> (e.block))           what = "sounds " + s->productId;
            else                                                             what = "other";

            lines.add (what + " @" + juce::String (e.gapBefore));
        }

        return lines;
    }
};

// Turns a copy of the card into one with extra content of 1000 bytes per item. For example, items
// 2 and missing 2000 give the jobs bank0 and bank1, a total of 2000 bytes and no complete item.
// The jobs get no folder here; a test that needs the files on disk has to set it.
CatalogCard withContent (CatalogCard card, bool loaded, int items, juce::int64 missing)
{
    card.contentApplies = true;
    card.contentLoaded = loaded;

    for (int i = 0; i < items; ++i)
    {
        ContentDownloader::Job job;
        job.productId = card.id;
        job.itemId = "bank" + juce::String (i);
        job.fileName = "bank" + juce::String (i) + ".bin";
        job.expectedBytes = 1000;
        card.contentItems.push_back (job);
    }

    card.contentBytesTotal = 1000 * items;
    card.contentBytesMissing = missing;
    // Completion is all or nothing: a single missing byte makes the complete count 0, otherwise it
    // equals the number of items.
    card.contentItemsComplete = missing > 0 ? 0 : items;
    return card;
}

// Checks which cards reach the page and in which section, using the text form from describe().
TEST_F (DownloadsFixture, SectionsFollowTheUsersProducts)
{
    // pluginCard makes a free product, so free has to be cleared as well as owned before the card
    // counts as not the user's.
    auto notMine = pluginCard ("nimbo");
    notMine.free = false;
    notMine.owned = false;
    notMine.ownershipWord = "NOT OWNED";

    struct Case
    {
        const char* what;
        std::vector<CatalogCard> cards;
        juce::StringArray expected;
    };

    // The first section starts at gap 0 and later ones at gap 12; the column header belongs to the
    // plug-in section alone. In the last case the pack comes first in the model but PLUGINS still
    // leads, braxo is listed under both PLUGINS and CONTENT, and notMine appears nowhere.
    const Case cases[] {
        { "no products", {}, {} },
        { "a product that is not the user's", { notMine }, {} },
        { "plug-ins only", { pluginCard ("braxo"), pluginCard ("glima") },
          { "category PLUGINS @0", "header @12", "file braxo @0", "file glima @0" } },
        { "packs only: no column header", { packCard ("ilvo") }, { "category PACKS @0", "file ilvo @0" } },
        { "all three, content last and a product in two sections",
          { packCard ("ilvo"), withContent (pluginCard ("braxo"), true, 2, 0), notMine },
          { "category PLUGINS @0", "header @12", "file braxo @0", "category PACKS @12", "file ilvo @0",
            "category CONTENT @12", "sounds braxo @0" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        model.setCardsForTesting (c.cards);
        auto page = makePage();
        EXPECT_EQ (describe (*page), c.expected);
    }
}

// Checks the page's header texts twice on one page object: with an empty model, and after cards
// and queue entries have been added.
TEST_F (DownloadsFixture, HeaderTextsAndTheEmptyPage)
{
    model.setCardsForTesting ({});
    auto page = makePage();
    EXPECT_EQ (page->emptyText(), "NO DOWNLOADS");
    EXPECT_EQ (page->kicker(), "DOWNLOADS");
    EXPECT_EQ (page->title(), "DOWNLOADS");
    EXPECT_EQ (page->breadcrumb(), "PLUGINS / PACKS / CONTENT");
    EXPECT_EQ (page->subtitle(), "NONE ACTIVE");
    EXPECT_EQ (page->accentColour(), juce::Colour (0xff9da1a9));
    // The flag is flipped without a notification, so emptyText() has to read the model at the
    // moment it is asked.
    model.catalogueLoading = true;
    EXPECT_EQ (page->emptyText(), "LOADING...");
    model.catalogueLoading = false;

    // Three cards in different states: braxo is installed at its latest version, glima can be
    // installed, and ilvo has no address to download from. The two queue entries that follow give
    // the ACTIVE count of 2 and turn the accent from grey to green.
    model.setCardsForTesting ({ installed (pluginCard ("braxo"), "1.2.0"), pluginCard ("glima"),
                                withoutSource (packCard ("ilvo")) });
    model.queue.push_back ({ "glima", 2 });
    model.queue.push_back ({ "ilvo", 2 });
    EXPECT_EQ (page->subtitle(), "2 ACTIVE");
    EXPECT_EQ (page->accentColour(), juce::Colour (0xff3ddc84));

    const auto facts = page->facts();
    // A fatal check, because the loop below uses the same index for the five expected pairs and
    // would read past them if the page returned more facts.
    ASSERT_EQ (facts.size(), 5u);
    const std::pair<const char*, const char*> expected[] {
        { "ITEMS", "3" }, { "ACTIVE", "2" }, { "INSTALLED", "1" }, { "READY", "1" }, { "DELIVERY", "BRISEL ORVO" } };

    for (size_t i = 0; i < facts.size(); ++i)
    {
        EXPECT_EQ (facts[i].label, expected[i].first);
        EXPECT_EQ (facts[i].value, expected[i].second);
    }
}

// Runs an installer row through the product states and checks its button, status word, dimming and
// uninstall word for each.
TEST_F (DownloadsFixture, FileRowWordsFollowTheProductsState)
{
    struct Case
    {
        const char* what;
        // A function rather than a finished card, because some states also need a file on disk, a
        // registry entry or a failure in the model. It runs inside the loop, after the traces of
        // the previous case are gone.
        std::function<CatalogCard (DownloadsFixture&)> setUp;
        const char* primary;
        bool enabled;
        const char* status;
        juce::uint32 statusColour;
        float alpha;
        int uninstall;    // 0 hidden, 1 shown and enabled, 2 shown dimmed and disabled
    };

    // pluginCard offers version 1.2.0, so an installed 1.0.0 or 1.1.0 is an update and 1.2.0 is up
    // to date. With an update pending, an installer already on disk changes UPDATE to OPEN
    // INSTALLER. Any installed plug-in shows the uninstall word here, but it is enabled only in
    // the case that registers an uninstaller.
    const Case cases[] {
        { "plug-in to install", [] (DownloadsFixture&) { return pluginCard ("braxo"); },
          "INSTALL", true, "AVAILABLE", 0xffbbbbbb, 1.0f, 0 },
        { "installed plug-in, newer installer on disk", [] (DownloadsFixture& f)
          { auto c = installed (pluginCard ("braxo"), "1.0.0"); f.putInstaller (c); return c; },
          "OPEN INSTALLER", true, "UPDATE AVAILABLE", 0xff81e3ff, 1.0f, 2 },
        { "up to date with an installer on disk", [] (DownloadsFixture& f)
          { auto c = installed (pluginCard ("braxo"), "1.2.0"); f.putInstaller (c); return c; },
          "REINSTALL", true, "INSTALLED", 0xff3ddc84, 1.0f, 2 },
        { "update without installer", [] (DownloadsFixture&) { return installed (pluginCard ("braxo"), "1.1.0"); },
          "UPDATE", true, "UPDATE AVAILABLE", 0xff81e3ff, 1.0f, 2 },
        { "registered uninstaller", [] (DownloadsFixture& f)
          { f.registerUninstaller ("Brisel BRAXO"); return installed (pluginCard ("braxo"), "1.2.0"); },
          "REINSTALL", true, "INSTALLED", 0xff3ddc84, 1.0f, 1 },
        { "plug-in without a source", [] (DownloadsFixture&) { return withoutSource (pluginCard ("braxo")); },
          "INSTALL", false, "NOT AVAILABLE YET", 0xff9da1a9, 0.45f, 0 },
        { "failed download", [] (DownloadsFixture& f)
          { f.model.failureProductId = "braxo"; f.model.failureText = "Connection lost"; return pluginCard ("braxo"); },
          "RETRY", true, "FAILED", 0xffffb020, 1.0f, 0 },
        { "pack on disk", [] (DownloadsFixture& f) { auto c = packCard ("ilvo"); f.putInstaller (c); return c; },
          "OPEN FOLDER", true, "DOWNLOADED", 0xff3ddc84, 1.0f, 0 },
        { "pack half downloaded", [] (DownloadsFixture& f) { auto c = packCard ("ilvo"); f.putInstaller (c, true); return c; },
          "RESUME", true, "PAUSED", 0xff9da1a9, 1.0f, 0 },
        { "pack to download", [] (DownloadsFixture&) { return packCard ("ilvo"); },
          "DOWNLOAD", true, "AVAILABLE", 0xffbbbbbb, 1.0f, 0 },
        { "pack without a source", [] (DownloadsFixture&) { return withoutSource (packCard ("ilvo")); },
          "DOWNLOAD", false, "NOT AVAILABLE YET", 0xff9da1a9, 0.45f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Installer files, the failure and the uninstaller entry outlive a case, so they are
        // cleared before setUp creates new ones. Without this, the installer put down for an
        // earlier case would turn the later "UPDATE" into "OPEN INSTALLER". The key is the one
        // registerUninstaller derives from "Brisel BRAXO": spaces removed, "_is1" added.
        folders.root.getChildFile ("Downloads").deleteRecursively();
        model.failureProductId = {};
        model.failureText = {};
        registry->removeKey ("HKLM", "BriselBRAXO_is1");

        const auto card = c.setUp (*this);
        model.setCardsForTesting ({ card });
        FileDownloadRow row (model, card);
        // The button and cell positions checked below come from the row's layout, so the row needs
        // its size first.
        row.setSize (1100, 60);

        EXPECT_TRUE (row.primary.isVisible());
        EXPECT_EQ (row.primary.getButtonText(), c.primary);
        EXPECT_EQ (row.primary.isEnabled(), c.enabled);
        EXPECT_EQ (row.statusWord().first, c.status);
        EXPECT_EQ (row.statusWord().second, juce::Colour (c.statusColour));
        EXPECT_FLOAT_EQ (row.alpha, c.alpha);
        EXPECT_FALSE (row.pause.isVisible());
        EXPECT_EQ (row.uninstallWord.isVisible(), c.uninstall != 0);

        if (c.uninstall != 0)
        {
            EXPECT_EQ (row.uninstallWord.isEnabled(), c.uninstall == 1);
            // JUCE keeps a component's alpha in eight bits: 0.45 is stored as 115 of 255 and comes
            // back as about 0.451, hence the tolerance.
            EXPECT_NEAR (row.uninstallWord.getAlpha(), c.uninstall == 1 ? 1.0f : 0.45f, 0.01f);
            EXPECT_EQ (row.uninstallWord.getRight(), row.primary.getX() - 24);
        }

        // Cell 4 is the last column, the one for the action. The button is aligned to its right
        // edge and its vertical middle, whatever width its text needs.
        const auto action = row.cellBounds()[4];
        EXPECT_EQ (row.primary.getRight(), action.getRight());
        EXPECT_EQ (row.primary.getBounds().getCentreY(), action.getCentreY());
    }
}

// Covers the two meanings of the row's pause button: it removes a waiting download from the queue
// and pauses the running one.
TEST_F (DownloadsFixture, QueuedRowsCancelAndTheActiveOnePauses)
{
    model.setCardsForTesting ({ pluginCard ("braxo"), pluginCard ("glima") });
    // The second value is the kind of download. Kind 2 belongs to the installer row; kind 1, used
    // further down, belongs to the content row.
    model.queue.push_back ({ "glima", 2 });
    FileDownloadRow queuedRow (model, model.cards[1]);
    queuedRow.setSize (1100, 60);

    EXPECT_TRUE (queuedRow.pause.isVisible());
    EXPECT_EQ (queuedRow.pause.getButtonText(), "CANCEL");
    EXPECT_FALSE (queuedRow.primary.isVisible());
    EXPECT_EQ (queuedRow.statusWord().first, "QUEUED");
    EXPECT_EQ (queuedRow.pause.getRight(), queuedRow.cellBounds()[4].getRight());
    EXPECT_EQ (queuedRow.pause.getHeight(), 15);

    // triggerClick() posts the click instead of running it, so the queue is still unchanged when
    // the call returns. The test has to pump until the entry is gone.
    queuedRow.pause.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! model.isQueued ("glima"); }, 2000));
    queuedRow.refresh();
    EXPECT_FALSE (queuedRow.pause.isVisible());
    EXPECT_TRUE (queuedRow.primary.isVisible());

    // The waiting download was cancelled above, so braxo's is now the one that counts. The helper
    // returns after the first bytes have arrived, which lets the row be built straight into its
    // DOWNLOADING state.
    startSlowDownload ("braxo", 2);
    FileDownloadRow activeRow (model, model.cards[0]);
    activeRow.setSize (1100, 60);
    EXPECT_TRUE (activeRow.pause.isVisible());
    EXPECT_EQ (activeRow.pause.getButtonText(), "PAUSE");
    EXPECT_EQ (activeRow.statusWord().first, "DOWNLOADING");

    activeRow.pause.triggerClick();
    // Stopping a transfer takes longer than handling a click, so this waits up to five seconds for
    // the downloader to report itself idle.
    ASSERT_TRUE (pumpUntil ([&] { return ! model.downloader.snapshot().active; }, 5000));
    EXPECT_EQ (model.pausedProductId, "braxo") << "paused, not cancelled";
}

// N.B. both rows look at the same running download: only its kind tells whose it is.
TEST_F (DownloadsFixture, AContentDownloadIsNotTheInstallersProgress)
{
    const auto card = withContent (pluginCard ("braxo"), true, 2, 2000);
    model.setCardsForTesting ({ card });
    // Kind 1 marks the running download as content. The installer row of the same product must
    // therefore keep offering INSTALL, while the content row shows the progress and swaps its
    // action for the pause button.
    startSlowDownload ("braxo", 1);

    FileDownloadRow fileRow (model, card);
    SoundsRow soundsRow (model, card);
    fileRow.setSize (1100, 60);
    soundsRow.setSize (1100, 76);

    EXPECT_FALSE (fileRow.pause.isVisible());
    EXPECT_TRUE (fileRow.primary.isVisible());
    EXPECT_EQ (fileRow.primary.getButtonText(), "INSTALL");
    EXPECT_EQ (fileRow.statusWord().first, "AVAILABLE");

    EXPECT_TRUE (soundsRow.pause.isVisible());
    EXPECT_FALSE (soundsRow.action.isVisible());
    EXPECT_EQ (soundsRow.status().text, "DOWNLOADING");
    EXPECT_EQ (soundsRow.summary().first, model.downloadProgressText());
}

// Follows the inline question through its three endings: keeping the product, the row becoming
// busy, and confirming.
TEST_F (DownloadsFixture, UninstallAsksInlineFirst)
{
    LogCapture log;
    // Registered before the row exists, because the uninstall word is disabled for a product
    // without an uninstaller and the clicks below would have nothing to act on.
    registerUninstaller ("Brisel BRAXO");
    model.setCardsForTesting ({ installed (pluginCard ("braxo"), "1.2.0") });
    FileDownloadRow row (model, model.cards[0]);
    row.setSize (1100, 60);
    ASSERT_TRUE (row.uninstallWord.isEnabled());

    row.uninstallWord.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return row.confirming; }, 2000));
    EXPECT_FALSE (row.primary.isVisible());
    EXPECT_FALSE (row.uninstallWord.isVisible());
    EXPECT_TRUE (row.keepIt.isVisible());
    EXPECT_TRUE (row.confirmUninstall.isVisible());
    EXPECT_EQ (row.confirmUninstall.getRight(), row.cellBounds()[4].getRight());
    EXPECT_EQ (row.confirmUninstall.getHeight(), 32);
    EXPECT_EQ (row.keepIt.getRight(), row.confirmUninstall.getX() - 12);
    // The log line is the evidence that an uninstall began, so its absence shows that the first
    // click merely asked.
    EXPECT_FALSE (log.anyContaining ("[Uninstall]"));

    row.keepIt.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! row.confirming; }, 2000));
    EXPECT_TRUE (row.primary.isVisible());
    EXPECT_FALSE (log.anyContaining ("[Uninstall]")) << "KEEP IT removes nothing";

    // A row that becomes busy drops the question.
    row.uninstallWord.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return row.confirming; }, 2000));
    model.queue.push_back ({ "braxo", 2 });
    row.refresh();
    EXPECT_FALSE (row.confirming);
    // With the queue empty again, the refresh brings the uninstall word back, ready for the third
    // click.
    model.queue.clear();
    row.refresh();

    row.uninstallWord.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return row.confirming; }, 2000));
    row.confirmUninstall.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[Uninstall] braxo: launching Brisel BRAXO uninstaller"); }, 2000));
    EXPECT_FALSE (row.confirming);
    EXPECT_TRUE (model.uninstallStatusText.isNotEmpty()) << "the outcome comes back as the page notice";
}

// Checks that a click on the primary button reaches the model, by reading what the model logs and
// what the recording shell was asked to open.
TEST_F (DownloadsFixture, PrimaryActionsGoToTheModel)
{
    LogCapture log;
    auto pack = packCard ("ilvo");
    // The file has to exist before the row is built; without it the pack's button would read
    // DOWNLOAD and the click would start something else.
    putInstaller (pack);
    model.setCardsForTesting ({ withoutSource (pluginCard ("braxo")), pack });

    FileDownloadRow plugin (model, model.cards[0]);
    plugin.primary.setEnabled (true);   // the model answers a plug-in without a source itself
    plugin.primary.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[DownloadsAction] product=braxo action=install"); }, 2000));
    EXPECT_EQ (model.installStatusText, "NO WINDOWS INSTALLER FOR THIS PRODUCT YET");

    FileDownloadRow packRow (model, model.cards[1]);
    ASSERT_EQ (packRow.primary.getButtonText(), "OPEN FOLDER");
    packRow.primary.triggerClick();
    // A fatal check, so calls()[0] below is never read from an empty list.
    ASSERT_TRUE (pumpUntil ([&] { return ! shell->calls().empty(); }, 2000));
    EXPECT_TRUE (log.anyContaining ("[DownloadsAction] product=ilvo action=open folder"));
    EXPECT_EQ (shell->calls()[0].kind, platform::RecordingShell::Kind::revealFile);
    EXPECT_EQ (shell->calls()[0].text, installerFileOf (pack).getFullPathName());
}

// Checks the content row in its unfinished states from a table, then builds real files for the
// complete state and opens their folder.
TEST_F (DownloadsFixture, ContentRowStates)
{
    auto message = withContent (pluginCard ("braxo"), true, 1, 1000);
    message.contentMessage = "Needs the newest plug-in";
    // Inexact sizes put the "~" in front of the amount. The 3000 missing bytes are divided by
    // 1024, which gives 2.93 and is shown as 2.9 KB.
    auto approx = withContent (pluginCard ("braxo"), true, 3, 3000);
    approx.contentSizesExact = false;

    struct Case
    {
        const char* what;
        CatalogCard card;
        bool fails;
        const char* action;
        int style;
        bool enabled;
        const char* status;
        juce::String summary;
    };

    // The row writes its summary in capitals, so the expected path is upper-cased too. The path
    // handed to the shell keeps its real case and is compared separately at the end.
    const juce::String folder = platform::dataFolder().getChildFile ("BRAXO").getFullPathName().toUpperCase();
    const Case cases[] {
        { "list not fetched", withContent (pluginCard ("braxo"), false, 0, 0), false, "RELOAD", 1, true, "UNKNOWN", "CONTENT UNKNOWN" },
        { "content cannot be offered", message, false, "DOWNLOAD", 0, false, "UNAVAILABLE", "NEEDS THE NEWEST PLUG-IN" },
        { "empty list", withContent (pluginCard ("braxo"), true, 0, 0), false, "DOWNLOAD", 0, true, "AVAILABLE", "NO EXTRA CONTENT" },
        { "an item of unknown size", approx, false, "DOWNLOAD", 0, true, "AVAILABLE", "0/3 READY - ~2.9 KB TO DOWNLOAD" },
        { "failure", withContent (pluginCard ("braxo"), true, 1, 1000), true, "RETRY", 1, true, "FAILED", "CONNECTION LOST" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both failure fields are written for each case, empty ones included, so a failure cannot
        // carry over into the next row.
        model.failureProductId = c.fails ? "braxo" : "";
        model.failureText = c.fails ? "Connection lost" : "";
        model.setCardsForTesting ({ c.card });
        SoundsRow row (model, c.card);
        row.setSize (1100, 76);

        EXPECT_EQ (row.heightForWidth (500), 76);
        EXPECT_EQ (row.action.getButtonText(), c.action);
        EXPECT_EQ (row.action.style, c.style);
        EXPECT_EQ (row.action.isEnabled(), c.enabled);
        EXPECT_EQ (row.status().text, c.status);
        EXPECT_EQ (row.summary().first, c.summary);
        // The second part of the summary is true for the failed case and false for the others,
        // including the case whose message says the content cannot be offered.
        EXPECT_EQ (row.summary().second, c.fails);
        EXPECT_EQ (row.action.getHeight(), 32);
    }

    // Complete content: READY with a dot, OPEN FOLDER opens the product's folder (made first).
    auto complete = withContent (pluginCard ("braxo"), true, 1, 0);
    // The READY state needs a real file: the folder, the name bank0.bin and the 1000 bytes all
    // match the job made by withContent. The assertion on missingContentItems confirms this before
    // the row is tested.
    complete.contentItems[0].folder = platform::dataFolder().getChildFile ("BRAXO");
    complete.contentItems[0].folder.createDirectory();
    complete.contentItems[0].folder.getChildFile ("bank0.bin").replaceWithData (std::string (1000, 'x').data(), 1000);
    ASSERT_TRUE (missingContentItems (complete).empty());
    model.failureProductId = {};
    model.failureText = {};
    model.setCardsForTesting ({ complete });
    SoundsRow row (model, complete);
    EXPECT_EQ (row.action.getButtonText(), "OPEN FOLDER");
    EXPECT_TRUE (row.status().dot);
    EXPECT_EQ (row.summary().first, "1 FILE(S) " + OrvoModel::formatBytes (1000) + " IN " + folder);

    row.action.triggerClick();
    // None of the rows in the table above was clicked, so the first recorded call is the one made
    // by this click.
    ASSERT_TRUE (pumpUntil ([&] { return ! shell->calls().empty(); }, 2000));
    EXPECT_EQ (shell->calls()[0].kind, platform::RecordingShell::Kind::openFolder);
    EXPECT_EQ (shell->calls()[0].text, platform::dataFolder().getChildFile ("BRAXO").getFullPathName());
}

// Checks that a running download updates the page in place, with the row object surviving the
// notification.
TEST_F (DownloadsFixture, ProgressRepaintsTheRowsWithoutRebuildingThem)
{
    model.setCardsForTesting ({ pluginCard ("braxo"), pluginCard ("glima") });
    auto page = makePage();
    // Index 2 is the first product row, after the category and the column header. The safe pointer
    // turns null if the page deletes the row, where a plain pointer would be left dangling.
    juce::Component::SafePointer<juce::Component> first (page->getLayout()[2].block);

    startSlowDownload ("braxo", 2);
    model.notifyListeners();
    // The page answers a notification in a posted call, so the row has not changed until the loop
    // has run.
    pumpBriefly();

    ASSERT_NE (first.getComponent(), nullptr) << "kept through the notification";
    auto* row = dynamic_cast<FileDownloadRow*> (first.getComponent());
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->pause.isVisible()) << "refreshed in place";
    EXPECT_EQ (page->subtitle(), "1 ACTIVE");
}

// N.B. only the rows in view refresh on a tick; the others must catch up when they scroll in.
TEST_F (DownloadsFixture, RowsOutOfViewRefreshWhenTheyScrollIn)
{
    std::vector<CatalogCard> cards;

    for (int i = 0; i < 30; ++i)
        cards.push_back (pluginCard ("p" + juce::String (i)));

    model.setCardsForTesting (cards);
    // makePage() is avoided here because it stretches the page until all rows are in view. Thirty
    // rows of 60 px need 1800 px, so at a height of 900 the last one stays below the visible part.
    auto page = std::make_unique<ui::DownloadsPage> (model);
    page->prepare();
    page->setSize (1100, 900);

    auto rows = blocksOf<FileDownloadRow> (*page);
    auto* first = rows.front();
    auto* last = rows.back();
    model.queue.push_back ({ "p0", 2 });
    model.queue.push_back ({ "p29", 2 });
    model.notifyListeners();
    pumpBriefly();

    EXPECT_TRUE (first->pause.isVisible()) << "in view: refreshed at once";
    EXPECT_FALSE (page->isWaitingForRefresh (first));
    EXPECT_TRUE (page->isWaitingForRefresh (last));

    // Scrolls to the very bottom. There is no pump before the next checks, so the waiting row has
    // to refresh during the scroll itself.
    page->getViewport().setViewPosition (0, page->getContent().getHeight() - page->getViewport().getHeight());
    EXPECT_FALSE (page->isWaitingForRefresh (last));
    EXPECT_TRUE (last->pause.isVisible());
    EXPECT_EQ (last->pause.getButtonText(), "CANCEL");
    EXPECT_EQ (blocksOf<FileDownloadRow> (*page).back(), last) << "refreshed, not rebuilt";
}

// Sizes and names from the manifest are outside data: every text stays in its own cell.
TEST_F (DownloadsFixture, BadInputStaysInsideItsCells)
{
    auto huge = pluginCard ("braxo", "");
    // The name is cleared after the card is made, because pluginCard replaces an empty name with
    // "Brisel BRAXO".
    huge.name = {};
    huge.latestVersion = {};
    huge.sizeBytes = std::numeric_limits<juce::int64>::max();
    auto longName = pluginCard ("glima", juce::String::repeatedString ("VERY LONG NAME ", 30));
    longName.latestVersion = juce::String::repeatedString ("9", 80);

    model.setCardsForTesting ({ huge, longName });
    const juce::Colour background (0xff17181b);

    for (const auto& card : model.cards)
    {
        FileDownloadRow row (model, card);
        row.setSize (700, 60);
        juce::Image image (juce::Image::ARGB, 700, 60, true);
        {
            juce::Graphics g (image);
            // The image is filled with the colour the gaps are compared against, so a pixel that
            // differs in a gap was painted by the row.
            g.fillAll (background);
            row.paintEntireComponent (g, false);
        }

        const auto cells = row.cellBounds();

        // The 8-px gaps between PRODUCT, STATUS, VER and FILE stay empty.
        for (size_t i = 0; i + 2 < cells.size(); ++i)
            EXPECT_TRUE (areaIsPlain (image, { cells[i].getRight(), 0, 8, 59 }, background))
                << card.id << " gap after cell " << (int) i;
    }

    // Product sizes use decimal units: the largest 64-bit value, 9223372036854775807, divided by
    // 1000000000 gives 9223372036.85.
    EXPECT_EQ (ui::productSizeText (huge.sizeBytes), "9223372036.85 GB");
    FileDownloadRow row (model, huge);
    EXPECT_EQ (row.card()->name, "");
}

// Checks the number of blocks and the content height at both ends, an empty model and a very long
// list.
TEST_F (DownloadsFixture, ZeroAndTwoThousandProducts)
{
    for (int count : { 0, 2000 })
    {
        SCOPED_TRACE (count);
        std::vector<CatalogCard> cards;

        for (int i = 0; i < count; ++i)
            cards.push_back (i % 2 == 0 ? pluginCard ("p" + juce::String (i)) : packCard ("k" + juce::String (i)));

        model.setCardsForTesting (cards);
        auto page = makePage (1100);
        // The three extra blocks are two categories and one column header, which makes 2003. The
        // height adds up as category 15, gap 12, header 38, gap 12, category 15, 60 for each row
        // and 24 below the stack: 120116 px. An empty page takes the height of the viewport
        // instead.
        EXPECT_EQ (page->getLayout().size(), count == 0 ? 0u : (size_t) count + 3);
        EXPECT_EQ (page->getContent().getHeight(),
                   count == 0 ? page->getViewport().getHeight() : 15 + 12 + 38 + 12 + 15 + 60 * count + 24);
    }
}

// Checks that the factory returns a finished page. prepare() is not called here, yet the category,
// header and row are already there.
TEST_F (DownloadsFixture, TheFactoryMakesTheDownloadsPage)
{
    model.setCardsForTesting ({ pluginCard ("braxo") });
    auto made = ui::createPage (ui::Page::downloads, model);
    auto* page = dynamic_cast<ui::DownloadsPage*> (made.get());
    ASSERT_NE (page, nullptr);
    EXPECT_NE (page->getRefreshButton(), nullptr);
    EXPECT_EQ (page->getChips().size(), 2u);
    EXPECT_EQ (page->getLayout().size(), 3u) << "built before it is shown";
    // The stored signature already matches the model, so a later notification without a catalogue
    // change has no reason to rebuild the stack.
    EXPECT_EQ (page->storedSignature(), ui::PageBase::catalogueSignature (model));
}

} // namespace
} // namespace brisel::orvolite
