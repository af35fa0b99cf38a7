/*
 * Sends clicks through the message loop and checks that pages, blocks and chips survive the
 * changes their own clicks cause. The tests put a TestPage over the fixture's model, trigger a
 * button and pump messages until the effect shows, because nothing has happened yet when
 * triggerClick returns. Model changes reach the page through its listener, and the rebuild is
 * posted, so it runs after the click handler has returned. The build counter and the safe pointer
 * tell a rebuilt page from an untouched one.
 */
#include "model/CatalogRound.h"
#include "tests/pages/PageTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

struct ClickFixture : ::testing::Test
{
    ClickFixture()
    {
        model.setCardsForTesting ({ makeCard ("alpha", "Alpha") });
    }

    ~ClickFixture() override
    {
        // Members are destroyed after this body, so waiting here keeps the model and the folders
        // alive until the last catalogue round has ended, for at most 30 seconds.
        pumpUntil ([] { return OrvoCatalog::roundsInFlight() == 0; }, 30000);
    }

    // Declared before the model so that the folders are in place when it is constructed and
    // outlast it.
    ScopedDataFolders folders;
    OrvoModel model;
};

// N.B. triggerClick posts the click, so the clicks here run from the message loop as real ones do.
TEST_F (ClickFixture, AClickThatChangesTheSignatureDoesNotDeleteItsOwnBlock)
{
    ui::KeyValueBlock* clicked = nullptr;
    bool aliveAfterTheChange = false;
    juce::String textAfterTheChange;

    TestPage page (model);
    page.build = [&] (TestPage& p)
    {
        auto* block = new ui::KeyValueBlock ("CARDS", [this] { return juce::String ((int) model.cards.size()); }, "ADD", [&]
        {
            model.cards.push_back (makeCard ("beta", "Beta"));
            // The card count goes from 1 to 2 inside the click. A rebuild at this point would
            // delete the block, and the next line would then read freed memory.
            model.notifyListeners();
            textAfterTheChange = clicked->label + " " + clicked->getButton()->getButtonText();
            aliveAfterTheChange = true;
        });
        clicked = block;
        p.addBlock (block, 0);
    };
    page.prepare();
    page.setSize (1200, 800);

    // The second build overwrites clicked, so only this pointer still follows the first block; it
    // turns null when that block is deleted.
    juce::Component::SafePointer<ui::KeyValueBlock> first (clicked);
    ASSERT_NE (first->getButton(), nullptr);
    first->getButton()->triggerClick();

    ASSERT_TRUE (pumpUntil ([&] { return page.builds == 2; }, 2000));
    EXPECT_TRUE (aliveAfterTheChange);
    EXPECT_EQ (textAfterTheChange, "CARDS ADD");
    EXPECT_EQ (first, nullptr) << "replaced by the posted rebuild";
    EXPECT_NE (clicked, nullptr);
}

TEST_F (ClickFixture, RefreshStartsARoundAndTheButtonFollowsIt)
{
    ScopedEnv api ("API_BASE_URL", refusedAddress());
    ScopedEnv manifest ("PRODUCTS_MANIFEST_URL", {});

    // Registered before the page, so it hears each change after the page did (latest first).
    struct Seen { bool loading; juce::String text; bool enabled; bool placed; };
    std::vector<Seen> seen;
    face::CanonButton* button = nullptr;

    struct Recorder : OrvoModel::Listener
    {
        std::function<void()> onChange;
        void modelChanged() override { onChange(); }
    } recorder;

    recorder.onChange = [&]
    {
        // Samples the button during the notification itself. The button pointer is null until the
        // page exists, so no change may be announced before it is set. Comparing the width with
        // the ideal width shows that the button was laid out again for its new text.
        seen.push_back ({ model.catalogueLoading, button->getButtonText(), button->isEnabled(),
                          button->getWidth() == button->getIdealWidth() });
    };
    model.addListener (&recorder);

    TestPage page (model);
    page.build = [] (TestPage& p) { p.addBlock (new CountingBlock (40), 0); };
    page.prepare();
    page.setSize (1200, 800);

    button = page.getRefreshButton();
    button->triggerClick();

    // The round fails fast against the refused address; the first change is the loading flag.
    ASSERT_TRUE (pumpUntil ([&] { return ! seen.empty() && ! model.catalogueLoading; }, 30000));
    model.removeListener (&recorder);

    EXPECT_TRUE (seen.front().loading);
    EXPECT_EQ (seen.front().text, "REFRESHING...");
    EXPECT_FALSE (seen.front().enabled);
    EXPECT_TRUE (seen.front().placed);

    EXPECT_FALSE (seen.back().loading);
    EXPECT_EQ (seen.back().text, "REFRESH");
    EXPECT_TRUE (seen.back().enabled);
    EXPECT_TRUE (seen.back().placed);

    // Lets the last posted rebuild run. The three builds are the one from prepare, one for loading
    // on and one for loading off.
    pumpBriefly (60);
    EXPECT_GE (page.builds, 3) << "loading on and off each rebuilt";
    EXPECT_EQ (page.storedSignature(), page.stateSignature());
}

TEST_F (ClickFixture, ChipsNavigateLaterAndOnlyToAnotherPage)
{
    // Held on the heap so that the navigation callback further down can destroy the page.
    auto page = std::make_unique<TestPage> (model, ui::Page::downloads);
    page->prepare();
    page->setSize (1200, 800);

    const auto& chips = page->getChips();
    ASSERT_EQ (chips.size(), 2u);
    EXPECT_EQ (chips[0]->getButtonText(), "DOWNLOADS");
    EXPECT_TRUE (chips[0]->selected);
    EXPECT_EQ (chips[1]->getButtonText(), "UPDATES");
    EXPECT_FALSE (chips[1]->selected);
    EXPECT_EQ (chips[0]->getBounds(), juce::Rectangle<int> (24, 253, chips[0]->getIdealWidth(), 27));
    // Chips follow each other with a gap of 12: a first chip 100 wide would put the second at 24 +
    // 100 + 12 = 136.
    EXPECT_EQ (chips[1]->getX(), 24 + chips[0]->getIdealWidth() + 12);

    // Without onNavigate a click does nothing.
    chips[1]->triggerClick();
    pumpBriefly (60);

    std::vector<ui::Page> asked;
    page->onNavigate = [&] (ui::Page kind) { asked.push_back (kind); };

    chips[0]->triggerClick();
    pumpBriefly (60);
    EXPECT_TRUE (asked.empty()) << "the page already shown";

    // The main view replaces the page when it navigates: that must not free the chip in its click.
    page->onNavigate = [&] (ui::Page kind) { asked.push_back (kind); page.reset(); };
    chips[1]->triggerClick();
    // The callback sets the pointer to null, so this waits for the navigation and the page's
    // deletion together.
    ASSERT_TRUE (pumpUntil ([&] { return page == nullptr; }, 2000));
    EXPECT_EQ (asked, std::vector<ui::Page> { ui::Page::updates });

    TestPage settings (model, ui::Page::support);
    ASSERT_EQ (settings.getChips().size(), 2u);
    EXPECT_EQ (settings.getChips()[0]->getButtonText(), "SETTINGS");
    EXPECT_TRUE (settings.getChips()[1]->selected);
}

} // namespace
} // namespace brisel::orvolite
