/*
 * Checks the behaviour shared by the pages: when a model change rebuilds the block stack and when
 * it just refreshes it, and how header, notice, empty text and stack are laid out and painted. The
 * tests use TestPage, whose build function is supplied by each test and whose builds counter shows
 * how often the stack was made. Blocks that count their refreshes, together with safe pointers,
 * tell a kept block from a replaced one. The page answers a notification in a posted call, so a
 * test changes the model, notifies, pumps the message loop and then looks.
 */
#include "pages/CategoryBlock.h"
#include "pages/SectionLabelBlock.h"
#include "pages/TableHeaderBlock.h"
#include "tests/pages/PageTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

// Shared by the table header and the product rows in addRows, so both are laid out from the same
// column list.
const std::vector<ui::TableColumn> columns {
    { "PRODUCT", 0, 200, 0, 1.0f, false },
    { "STATE", 160, 0, 0, 0.0f, true },
};

// Starts each test with two cards, alpha and beta. The model is declared after the folders it may
// use and is destroyed before them.
struct PageFixture : ::testing::Test
{
    PageFixture()
    {
        model.setCardsForTesting ({ makeCard ("alpha", "Alpha"), makeCard ("beta", "Beta") });
    }

    // The build function has to be in place before prepare(), which runs it for the first time;
    // builds is therefore 1 when the page is returned.
    std::unique_ptr<TestPage> makePage (std::function<void (TestPage&)> build, ui::Page kind = ui::Page::downloads)
    {
        auto page = std::make_unique<TestPage> (model, kind);
        page->build = std::move (build);
        page->prepare();
        page->setSize (1200, 900);
        return page;
    }

    ScopedDataFolders folders;
    OrvoModel model;
};

/** A section label, a header, one row per card and a key/value row with a button. */
void addRows (TestPage& page, OrvoModel& model)
{
    // The resulting order is label, header, one row for each card, then the key/value row, so
    // alpha's row has index 2. The page owns the blocks passed to it.
    page.addBlock (new ui::SectionLabelBlock ("PRODUCTS"), 0);
    page.addBlock (new ui::TableHeaderBlock (columns), 0);

    for (const auto& card : model.cards)
        page.addBlock (new NameRow (model, card.id, columns), 0);

    // The value is read through a reference to the model when the row asks for it, so the model
    // has to outlive the page.
    page.addBlock (new ui::KeyValueBlock ("CARDS", [&model] { return juce::String ((int) model.cards.size()); },
                                          "COPY", [] {}), 12);
}

TEST_F (PageFixture, TheSignatureDecidesBetweenRebuildAndRefresh)
{
    struct Case
    {
        const char* what;
        std::function<void (OrvoModel&)> change;
        bool rebuilds;
    };

    // The first four changes are not part of the signature and must leave the blocks in place; the
    // others are part of it. The Talmo card is kept outside the catalogue list, which is why
    // changing it does not rebuild this page.
    const Case cases[] {
        { "nothing (a progress tick)",  [] (OrvoModel&) {}, false },
        { "content items completed",    [] (OrvoModel& m) { m.cards[0].contentItemsComplete = 3; m.cards[0].contentBytesTotal = 99; }, false },
        { "the transient status text",  [] (OrvoModel& m) { m.statusText = "DEVICE ID COPIED"; }, false },
        { "the Talmo card",             [] (OrvoModel& m) { m.talmoCard = makeCard ("talmo", "Talmo"); }, false },
        { "installed",                  [] (OrvoModel& m) { m.cards[1].installed = true; }, true },
        { "installed version",          [] (OrvoModel& m) { m.cards[0].installedVersion = "1.1.0"; }, true },
        { "ownership word",             [] (OrvoModel& m) { m.cards[0].ownershipWord = "OWNED"; }, true },
        { "content list arriving",      [] (OrvoModel& m) { m.cards[0].contentApplies = true; m.cards[0].contentLoaded = true; }, true },
        { "content without its list",   [] (OrvoModel& m) { m.cards[0].contentApplies = true; }, true },
        { "one more content item",      [] (OrvoModel& m) { m.cards[0].contentItems.push_back ({}); }, true },
        { "content bytes missing",      [] (OrvoModel& m) { m.cards[1].contentBytesMissing = 10; }, true },
        { "one card more",              [] (OrvoModel& m) { m.cards.push_back (makeCard ("gamma", "Gamma")); }, true },
        { "catalogue loading",          [] (OrvoModel& m) { m.catalogueLoading = true; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cards, loading flag and status text are reset for each case, so the signature taken
        // below starts from the same state.
        model.setCardsForTesting ({ makeCard ("alpha", "Alpha"), makeCard ("beta", "Beta") });
        model.catalogueLoading = false;
        model.statusText = {};

        CountingBlock* counting = nullptr;
        auto page = makePage ([&] (TestPage& p) { counting = static_cast<CountingBlock*> (p.addBlock (new CountingBlock (40), 0)); });
        // The build function overwrites counting on each run. This separate safe pointer stays
        // with the first block and turns null when a rebuild deletes it.
        juce::Component::SafePointer<CountingBlock> first (counting);
        const auto before = page->storedSignature();

        c.change (model);
        model.notifyListeners();
        EXPECT_EQ (page->builds, 1) << "nothing happens inside the notification";
        // Waits for whichever outcome comes first, the old block deleted or refreshed, so the loop
        // works for both kinds of case.
        pumpUntil ([&] { return first == nullptr || first->refreshes > 0; }, 2000);

        if (c.rebuilds)
        {
            EXPECT_EQ (page->builds, 2);
            EXPECT_EQ (first, nullptr) << "the block was replaced";
            EXPECT_NE (page->storedSignature(), before);
            EXPECT_EQ (page->storedSignature(), page->stateSignature());
        }
        else
        {
            EXPECT_EQ (page->builds, 1);
            ASSERT_NE (first, nullptr) << "the block was kept";
            // A refresh without a rebuild happens once and leaves the stored signature as it was.
            EXPECT_EQ (first->refreshes, 1);
            EXPECT_EQ (page->storedSignature(), before);
        }
    }
}

// Fixes the exact text of the signature, so that a field added to it or dropped from it is
// noticed.
TEST_F (PageFixture, SignatureTextOfTheCatalogue)
{
    auto a = makeCard ("alpha", "Alpha");
    a.installed = true;
    a.installedVersion = "1.0.0";
    a.ownershipWord = "OWNED";
    a.contentApplies = true;
    a.contentLoaded = true;
    a.contentItems.resize (2);
    a.contentBytesMissing = 5;
    auto b = makeCard ("beta", "Beta");
    b.contentApplies = true;
    model.setCardsForTesting ({ a, b, makeCard ("gamma", "Gamma") }, makeCard ("talmo", "Talmo"));
    model.catalogueLoading = true;

    // L stands for loading and 3 is the number of cards; Talmo is left out. For each card, + or -
    // tells whether it is installed, followed by the installed version and the ownership word.
    // Then k means the content list is loaded, ? that content applies without a list, and n that
    // there is none. The item count follows, then m if bytes are missing or r if not; the amount
    // itself, 5 for alpha, does not appear.
    EXPECT_EQ (ui::PageBase::catalogueSignature (model),
               "L3|alpha+1.0.0OWNEDk2m|beta-NOT OWNED?0r|gamma-NOT OWNEDn0r");
}

TEST_F (PageFixture, ChangesBeforeThePostedCallRunAreAnsweredOnce)
{
    CountingBlock* counting = nullptr;
    auto page = makePage ([&] (TestPage& p) { counting = static_cast<CountingBlock*> (p.addBlock (new CountingBlock (40), 0)); });

    model.notifyListeners();
    model.notifyListeners();
    // The change falls between notifications, and the first two have already asked for an update.
    // The single posted call has to see the state as it is when it runs.
    model.cards[0].installed = true;
    model.notifyListeners();
    pumpBriefly (100);

    EXPECT_EQ (page->builds, 2) << "one rebuild for three changes";

    // counting now points to the block made by the rebuild, so its refresh count starts at zero.
    juce::Component::SafePointer<CountingBlock> block (counting);
    model.notifyListeners();
    model.notifyListeners();
    pumpBriefly (100);
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block->refreshes, 1);
}

TEST_F (PageFixture, APageDeletedBeforeItsPostedCallIsLeftAlone)
{
    auto page = makePage ([] (TestPage& p) { p.addBlock (new CountingBlock (40), 0); });
    model.cards[0].installed = true;
    model.notifyListeners();
    // The page goes away while its posted call is still waiting. Running that call must not touch
    // the deleted object; the test passes by getting through the pumps.
    page.reset();
    pumpBriefly (100);

    model.notifyListeners();   // the page left the listener list
    pumpBriefly (50);
    SUCCEED();
}

// Checks that a rebuild reuses blocks which still stand for the same thing, so that state such as
// hovering is not lost.
TEST_F (PageFixture, ARebuildKeepsTheBlocksThatDidNotChange)
{
    auto page = makePage ([this] (TestPage& p) { addRows (p, model); });
    // A reference to the page's own list, so after the rebuild it shows the new stack without
    // being fetched again.
    const auto& layout = page->getLayout();
    ASSERT_EQ (layout.size(), 5u);

    std::vector<juce::Component::SafePointer<ui::Block>> before;
    for (auto& entry : layout)
        before.emplace_back (entry.block);

    auto* alphaRow = static_cast<NameRow*> (layout[2].block);
    // A mark that a newly made row would not carry. Finding it after the rebuild shows that the
    // object itself was kept.
    alphaRow->hovered = true;

    model.cards[1].installed = true;
    model.cards.push_back (makeCard ("gamma", "Gamma"));
    model.notifyListeners();
    pumpUntil ([&] { return page->builds == 2; }, 2000);

    ASSERT_EQ (layout.size(), 6u);
    EXPECT_EQ (layout[0].block, before[0].getComponent()) << "same section label";
    EXPECT_EQ (layout[1].block, before[1].getComponent()) << "same header";
    EXPECT_EQ (layout[2].block, before[2].getComponent()) << "alpha's row";
    EXPECT_EQ (layout[3].block, before[3].getComponent()) << "beta's row looks its card up again";
    EXPECT_TRUE (alphaRow->hovered);
    // A kept row is refreshed as part of the rebuild, which is how beta's row picks up its
    // installed state.
    EXPECT_EQ (static_cast<NameRow*> (layout[3].block)->refreshes, 1);
    EXPECT_EQ (static_cast<NameRow*> (layout[4].block)->productId, "gamma");
    EXPECT_EQ (before[4], nullptr) << "the key/value row is built anew";
    EXPECT_EQ (layout[5].gapBefore, 12);

    for (auto& entry : layout)
    {
        EXPECT_EQ (entry.block->getParentComponent(), &page->getContent());
        EXPECT_TRUE (entry.block->isVisible());
    }

    // Six children for six blocks: the replaced key/value row has left the content and no kept
    // block was added twice.
    EXPECT_EQ (page->getContent().getNumChildComponents(), 6);
}

TEST_F (PageFixture, RefreshButtonFollowsTheCatalogueLoading)
{
    auto page = makePage ([] (TestPage&) {});
    auto* button = page->getRefreshButton();
    ASSERT_NE (button, nullptr);

    // Checks text, state and place together. The button keeps its right edge 24 px from the page
    // edge and its width follows the text. Setting the width to 0 on both sides takes it out of
    // the last comparison, which then covers the top at 247 and the height of 40.
    auto expectPlaced = [&] (const juce::String& text, bool enabled)
    {
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_EQ (button->isEnabled(), enabled);
        EXPECT_EQ (button->getWidth(), button->getIdealWidth()) << "laid out anew for " << text;
        EXPECT_EQ (button->getRight(), page->getWidth() - 24);
        EXPECT_EQ (button->getBounds().withWidth (0), juce::Rectangle<int> (button->getX(), 247, 0, 40));
    };

    expectPlaced ("REFRESH", true);
    const auto idleWidth = button->getWidth();

    model.catalogueLoading = true;
    // No pump follows: the button changes inside the notification, unlike the block stack, which
    // waits for the posted call.
    model.notifyListeners();
    expectPlaced ("REFRESHING...", false);
    EXPECT_GT (button->getWidth(), idleWidth);

    model.catalogueLoading = false;
    model.notifyListeners();
    expectPlaced ("REFRESH", true);

    // With false as the third argument, the page has neither a refresh button nor chips.
    TestPage talmo (model, ui::Page::talmo, false);
    EXPECT_EQ (talmo.getRefreshButton(), nullptr);
    EXPECT_TRUE (talmo.getChips().empty());
}

TEST_F (PageFixture, TheNoticeMovesTheStackDownAndIsAmberOnlyForACatalogueError)
{
    struct Case
    {
        juce::String catalogueError, uninstallStatus, installStatus, status;
        juce::String notice;
        juce::Colour colour;
    };

    const juce::Colour amber (0xffffb020), cyan (0xff81e3ff);
    // Several texts are set at once to show their order: the catalogue error wins, then the
    // uninstall status, then the install status, then the general status.
    const Case cases[] {
        { {}, {}, {}, {}, {}, {} },
        { {}, {}, {}, "Device id copied", "Device id copied", cyan },
        { {}, {}, "Installing", "copied", "Installing", cyan },
        { {}, "Removing", "Installing", "copied", "Removing", cyan },
        { "Catalogue unreachable", "Removing", {}, "copied", "Catalogue unreachable", amber },
    };

    auto page = makePage ([] (TestPage& p) { p.addBlock (new CountingBlock (40), 0); });
    // The notice is painted across the place where the viewport starts without one. With a notice
    // the viewport moves 31 px down, from 307 to 338, so this band stays clear of the blocks.
    const auto noticeBand = juce::Rectangle<int> (24, 307 - 12, 600, 15);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.notice);
        model.catalogueError = c.catalogueError;
        model.uninstallStatusText = c.uninstallStatus;
        model.installStatusText = c.installStatus;
        model.statusText = c.status;
        model.notifyListeners();
        pumpBriefly (60);

        EXPECT_EQ (page->notice(), c.notice);
        EXPECT_EQ (page->getViewport().getY(), c.notice.isEmpty() ? 307 : 307 + 31);
        EXPECT_EQ (page->getViewport().getHeight(), page->getHeight() - page->getViewport().getY());

        const auto image = paintToImage (*page);

        if (c.notice.isEmpty())
        {
            EXPECT_TRUE (areaIsPlain (image, noticeBand, juce::Colour (0xff17181b)));
        }
        else
        {
            EXPECT_TRUE (areaHasHue (image, noticeBand, c.colour));
            // The other colour must be absent too, so a notice painted in both would fail.
            EXPECT_FALSE (areaHasHue (image, noticeBand, c.colour == amber ? cyan : amber));
        }
    }
}

TEST_F (PageFixture, APageWithoutBlocksShowsItsEmptyTextBelowTheViewportTop)
{
    auto page = makePage ([] (TestPage&) {});
    const juce::Colour background (0xff17181b);

    for (const bool withNotice : { false, true })
    {
        SCOPED_TRACE (withNotice ? "with a notice" : "without a notice");
        model.statusText = withNotice ? "SAVED" : "";
        model.notifyListeners();
        pumpBriefly (60);

        const auto image = paintToImage (*page);
        const auto top = page->getViewport().getY();
        // The text belongs in the 20 px starting 32 px below the viewport top. The strips above
        // it, from 4 to 28, and below it, from 56 to 86, have to stay plain, so text that is moved
        // or too tall is caught.
        const juce::Rectangle<int> band (24, top + 32, 1152, 20);

        EXPECT_EQ (top, withNotice ? 307 + 31 : 307);
        EXPECT_FALSE (areaIsPlain (image, band, background)) << "the text is in its band";
        EXPECT_TRUE (areaIsPlain (image, band.withY (top + 4).withHeight (24), background));
        EXPECT_TRUE (areaIsPlain (image, band.withY (top + 56).withHeight (30), background));
    }

    EXPECT_EQ (page->emptyText(), "NOTHING HERE");
    model.catalogueLoading = true;
    EXPECT_EQ (page->emptyText(), "LOADING...");
}

TEST_F (PageFixture, TheContentTakesTheViewportHeightOrAddsRoomBelowATallStack)
{
    // Captured by reference, so changing it and calling rebuild() gives blocks of the new height.
    int blockHeight = 100;
    auto page = makePage ([&] (TestPage& p)
    {
        p.addBlock (new CountingBlock (blockHeight), 10);
        p.addBlock (new CountingBlock (blockHeight), 20);
    });

    const auto& viewport = page->getViewport();
    EXPECT_EQ (viewport.getX(), 24);
    EXPECT_EQ (page->getContent().getWidth(), 1200 - 48);
    EXPECT_EQ (page->getContent().getHeight(), viewport.getHeight()) << "short stack";
    EXPECT_EQ (page->getLayout()[0].block->getBounds(), juce::Rectangle<int> (0, 10, 1152, 100));
    // The second block starts at 10 + 100 + 20 = 130. The stack ends at 230, well within the 593
    // px the viewport has on a 900 px page, so the content takes the viewport's height.
    EXPECT_EQ (page->getLayout()[1].block->getBounds(), juce::Rectangle<int> (0, 130, 1152, 100));

    blockHeight = 400;
    page->rebuild();
    // The gap above each block counts towards the height, and 24 px are added below the last one.
    // The sum of 854 is more than the viewport's 593.
    EXPECT_EQ (page->getContent().getHeight(), 10 + 400 + 20 + 400 + 24) << "tall stack";
    EXPECT_FALSE (viewport.isVerticalScrollBarShown());

    // No room at all: the blocks keep their last places.
    page->setSize (40, 900);
    // A width of 40 less the two 24 px margins is negative. The second block therefore stays where
    // the rebuild put it, at 10 + 400 + 20 = 430.
    EXPECT_EQ (page->getLayout()[1].block->getBounds(), juce::Rectangle<int> (0, 430, 1152, 400));
}

// Paints one page holding all the block kinds used here and checks two accent colours in the
// image.
TEST_F (PageFixture, SnapshotOfEveryBlockKind)
{
    model.cards[0].installed = true;
    model.statusText = "Artwork cache cleared";

    // Built by hand instead of through makePage(), because the facts and the summary are set
    // before prepare().
    auto page = std::make_unique<TestPage> (model, ui::Page::settings);
    page->pageFacts = { { "PRODUCTS", "2" }, { "INSTALLED", "1" }, { "FOLDER", "/home/user/Downloads" } };
    // CharPointer_UTF8 tells JUCE to read the escaped bytes as UTF-8; its plain string constructor
    // expects ASCII.
    page->pageSummary = "MANAGE " + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + " SETTINGS";
    page->build = [this] (TestPage& p)
    {
        p.addBlock (new ui::CategoryBlock ("PLUG-INS"), 0);
        addRows (p, model);
        p.addBlock (new ui::KeyValueBlock ("DEVICE ID", [] { return juce::String ("3F2A9C01B7D4"); }, "", nullptr), 0);
    };
    page->prepare();
    page->setSize (1200, 1000);

    const auto image = paintToImage (*page);

    // The image is written to disk only when the environment variable names a file; a normal run
    // leaves nothing behind.
    if (const auto* target = std::getenv ("ORVO_PAGES_SNAPSHOT"))
    {
        juce::File file (juce::String::fromUTF8 (target));
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // The accent bar of the installed row is green; the category's slashes are cyan.
    const auto row = page->getLayout()[3].block;
    // Block positions are relative to the scrolled content. The page has not been scrolled, so
    // adding the viewport's top gives the position in the image.
    const auto rowTop = page->getViewport().getY() + row->getY();
    EXPECT_TRUE (areaHasColour (image, { 24, rowTop, 2, 59 }, juce::Colour (0xff3ddc84), 4));
    EXPECT_TRUE (areaHasHue (image, { 24, page->getViewport().getY(), 20, 15 }, juce::Colour (0xff81e3ff)));
}

} // namespace
} // namespace brisel::orvolite
