/*
 * Puts the model into chosen Talmo states and checks what the page, its action panel and its
 * blocks then show and do. A state comes from the product card, the queue, an installer on disk, a
 * running download or a recorded failure, and the panel turns it into a status text, a colour and
 * a row of buttons. The page keeps a signature of that state and builds its blocks again when the
 * signature changes. Clicks and model notices arrive through the message loop, so the tests pump
 * it before they look. Effects outside the page are read from the log and from the recorded shell
 * calls.
 */
#include "model/TalmoRelease.h"
#include "pages/KeyValueBlock.h"
#include "pages/PageAddresses.h"
#include "pages/PageFactory.h"
#include "pages/SectionLabelBlock.h"
#include "pages/SystemPages.h"
#include "pages/TalmoBlocks.h"
#include "tests/pages/ManagePageSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using ui::TalmoActionPanel;

struct TalmoFixture : ManageFixture
{
    // The release is one object shared by the whole process. Without this reset the version set in
    // one test would show up in the page facts of the next.
    ~TalmoFixture() override { talmoRelease() = {}; }

    // Prepares the page before it is shown, so the panel and the layout can be read as soon as
    // this returns.
    std::unique_ptr<ui::TalmoPage> makePage (int width = 1400)
    {
        auto page = std::make_unique<ui::TalmoPage> (model);
        page->prepare();
        showWhole (*page, width);
        return page;
    }

    // Writes each button as its text, with * for a primary one and (off) for a disabled one. One
    // comparison then covers order, kind and enabled state, as in "OPEN*", "UNINSTALL (off)".
    static juce::StringArray buttonsOf (const TalmoActionPanel& panel)
    {
        juce::StringArray texts;

        for (const auto& b : panel.buttons)
            texts.add (b->getButtonText() + (b->kind == face::CanonButton::primary ? "*" : "")
                       + (b->isEnabled() ? "" : " (off)"));

        return texts;
    }

    // A single click without a drag: the same point and time serve for the press and the release.
    // The position is in the component's own coordinates.
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), {}, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &c, &c, now, position.toFloat(), now, 1, false);
    }
};

juce::StringArray texts (std::initializer_list<const char*> items)
{
    juce::StringArray a;

    for (auto* item : items)
        a.add (item);

    return a;
}

TEST_F (TalmoFixture, PanelButtonsFollowTheProductState)
{
    struct Case
    {
        const char* what;
        std::function<void (TalmoFixture&)> setUp;
        const char* status;
        juce::uint32 colour;
        juce::StringArray buttons;
    };

    // The queue, an installer on disk and a failure each take the place of the plain NOT INSTALLED
    // state of the same card. An installed 2.4.0 counts as current and 2.0.0 as outdated.
    // UNINSTALL is shown for an installed product in either case, but is enabled only when an
    // uninstaller is registered.
    const Case cases[] {
        { "not installed", [] (TalmoFixture& f) { f.model.setCardsForTesting ({}, talmoCardFor (false)); },
          "NOT INSTALLED", 0xff9da1a9, texts ({ "INSTALL*", "PRODUCT PAGE" }) },
        { "queued", [] (TalmoFixture& f) { f.model.setCardsForTesting ({}, talmoCardFor (false)); f.model.queue.push_back ({ "talmo", 2 }); },
          "QUEUED", 0xff9da1a9, texts ({ "CANCEL" }) },
        { "paused", [] (TalmoFixture& f) { const auto c = talmoCardFor (false); f.model.setCardsForTesting ({}, c); f.putInstaller (c, true); },
          "PAUSED", 0xffffb020, texts ({ "CANCEL" }) },
        { "ready to install", [] (TalmoFixture& f) { const auto c = talmoCardFor (false); f.model.setCardsForTesting ({}, c); f.putInstaller (c); },
          "READY TO INSTALL", 0xff9da1a9, texts ({ "OPEN INSTALLER*", "OPEN FOLDER" }) },
        { "installed without a registered uninstaller", [] (TalmoFixture& f) { f.model.setCardsForTesting ({}, talmoCardFor (true, "2.4.0")); },
          "INSTALLED", 0xff3ddc84, texts ({ "OPEN*", "UNINSTALL (off)" }) },
        { "update with a registered uninstaller", [] (TalmoFixture& f)
          { f.registerUninstaller ("Brisel TALMO"); f.model.setCardsForTesting ({}, talmoCardFor (true, "2.0.0")); },
          "UPDATE AVAILABLE", 0xff81e3ff, texts ({ "UPDATE*", "OPEN", "UNINSTALL" }) },
        { "failed", [] (TalmoFixture& f)
          { f.model.setCardsForTesting ({}, talmoCardFor (false)); f.model.failureProductId = "talmo"; f.model.failureText = "Lost"; },
          "INSTALL FAILED", 0xffff5252, texts ({ "RETRY*", "OPEN FOLDER" }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one model, download folder and registry, so each starts by clearing what
        // an earlier one may have left. An installer file from the paused case, for example, would
        // otherwise still be found by the ones after it.
        folders.root.getChildFile ("Downloads").deleteRecursively();
        model.queue.clear();
        model.failureProductId = {};
        model.failureText = {};
        registry->removeKey ("HKLM", "BriselTALMO_is1");

        c.setUp (*this);
        // Made after setUp, because the panel creates its buttons from the state it finds when it
        // is built.
        TalmoActionPanel panel (model);
        panel.setSize (380, panel.preferredHeight (380));
        EXPECT_EQ (panel.statusText(), c.status);
        EXPECT_EQ (panel.statusColour(), juce::Colour (c.colour));
        EXPECT_EQ (buttonsOf (panel), c.buttons);
        EXPECT_FALSE (panel.isBusy());

        // Left to right from 22 px, 10 px apart, 22 px above the bottom edge.
        auto x = 22;

        for (const auto& b : panel.buttons)
        {
            EXPECT_EQ (b->getX(), x);
            EXPECT_EQ (b->getBottom(), panel.getHeight() - 22);
            x = b->getRight() + 10;
        }
    }
}

TEST_F (TalmoFixture, ADownloadShowsCancelTheAccentAndABarWithoutRebuilding)
{
    model.setCardsForTesting ({}, talmoCardFor (false));
    auto page = makePage();
    auto* panel = page->getPanel();
    ASSERT_NE (panel, nullptr);
    // Both are read while idle, to be compared with the busy state below.
    const auto idleHeight = panel->preferredHeight (380);
    const auto signature = page->storedSignature();

    startSlowDownload ("talmo", 2);
    model.notifyListeners();
    pumpBriefly();
    ASSERT_NE (page->storedSignature(), signature) << "the state kind changed: rebuilt once";
    // The rebuild replaced the panel, so the earlier pointer must not be used any more.
    panel = page->getPanel();
    EXPECT_TRUE (panel->isBusy());
    EXPECT_EQ (buttonsOf (*panel), texts ({ "CANCEL" }));
    EXPECT_TRUE (panel->statusText().startsWith ("DOWNLOADING")) << panel->statusText();
    EXPECT_EQ (panel->statusColour(), juce::Colour (TalmoActionPanel::talmoAccent));
    // The progress bar adds 16 px while the panel is busy.
    EXPECT_EQ (panel->preferredHeight (380), idleHeight + 16);
    EXPECT_EQ (page->subtitle(), panel->statusText());

    // Progress inside the busy state keeps the panel and its buttons.
    juce::Component::SafePointer<juce::Component> kept (panel);
    model.notifyListeners();
    pumpBriefly();
    // A SafePointer turns null when its component is deleted, so equality here proves that the
    // same panel lived on. A raw pointer could match a new panel at the same address.
    EXPECT_EQ (kept.getComponent(), page->getPanel());

    panel->setSize (380, panel->preferredHeight (380));
    const auto image = paintToImage (*panel);
    // Below one percent the bar may be too short to fill the sampled area, so a missing accent is
    // accepted there.
    EXPECT_TRUE (areaHasColour (image, { 22, 78, 20, 2 }, juce::Colour (TalmoActionPanel::talmoAccent), 8)
                 || model.downloadFraction() < 0.01f);

    panel->buttons[0]->triggerClick();
    // Waits until the download has really stopped, so that it does not run on into the teardown.
    ASSERT_TRUE (pumpUntil ([&] { return ! model.downloader.snapshot().active; }, 5000));
}

TEST_F (TalmoFixture, WithoutATalmoCardThePanelWaits)
{
    // Only another product is listed, and the separate Talmo card is empty too.
    model.setCardsForTesting ({ pluginCard ("braxo") });
    auto page = makePage();
    auto* panel = page->getPanel();
    EXPECT_EQ (page->stateSignature(), "talmo|none");
    EXPECT_EQ (panel->statusText(), "LOADING");
    EXPECT_EQ (panel->statusColour(), juce::Colour (0xff9da1a9));
    // With no buttons the panel is just 86 px high.
    EXPECT_EQ (panel->preferredHeight (380), 86);
    EXPECT_TRUE (panel->buttons.empty());
    EXPECT_EQ (page->subtitle(), "LOADING");

    // The card arriving rebuilds the page once.
    juce::Component::SafePointer<juce::Component> old (panel);
    model.talmoCard = talmoCardFor (false);
    // The second notice brings no new state, so after the pump the page has settled on one new
    // panel.
    model.notifyListeners();
    model.notifyListeners();
    pumpBriefly();
    EXPECT_EQ (old.getComponent(), nullptr);
    EXPECT_EQ (buttonsOf (*page->getPanel()), texts ({ "INSTALL*", "PRODUCT PAGE" }));
    // The third part is "-" while nothing is installed and "+2.4.0" for an installed 2.4.0, so
    // installing or updating changes the signature and leads to a rebuild.
    EXPECT_EQ (page->stateSignature(), "talmo|7|-|0");
}

// A manifest that lists Talmo among its products puts its card in the catalogue, not beside it.
TEST_F (TalmoFixture, TalmoListedInTheCatalogueIsFound)
{
    model.setCardsForTesting ({ pluginCard ("braxo"), installed (talmoCardFor (true, "2.4.0"), "2.4.0") });
    // Makes sure the separate slot is empty, so that what the page shows can only come from the
    // catalogue.
    ASSERT_FALSE (model.talmoCard.has_value());
    auto page = makePage();
    EXPECT_EQ (page->getPanel()->statusText(), "INSTALLED");
    EXPECT_EQ (page->stateSignature(), "talmo|4|+2.4.0|2");
    // No release has been read here, so the first fact falls back to the installed version.
    EXPECT_EQ (page->facts()[0].value, "2.4.0");
}

TEST_F (TalmoFixture, UninstallAsksFirst)
{
    LogCapture log;
    registerUninstaller ("Brisel TALMO");
    model.setCardsForTesting ({}, talmoCardFor (true, "2.4.0"));
    TalmoActionPanel panel (model);
    panel.setSize (380, panel.preferredHeight (380));
    ASSERT_EQ (buttonsOf (panel), texts ({ "OPEN*", "UNINSTALL" }));

    // The first click only switches the panel to its question. The normal buttons are hidden and
    // KEEP and CONFIRM take their place, starting at the same 22 px.
    panel.buttons[1]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel.isConfirming(); }, 2000));
    EXPECT_FALSE (log.anyContaining ("[Uninstall]")) << "one click never uninstalls";
    EXPECT_FALSE (panel.buttons[0]->isVisible());
    EXPECT_TRUE (panel.keepIt.isVisible());
    EXPECT_TRUE (panel.confirmUninstall.isVisible());
    EXPECT_EQ (panel.keepIt.getX(), 22);
    EXPECT_EQ (panel.confirmUninstall.getX(), panel.keepIt.getRight() + 10);

    panel.keepIt.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.isConfirming(); }, 2000));
    EXPECT_TRUE (panel.buttons[1]->isVisible());
    EXPECT_FALSE (log.anyContaining ("[Uninstall]"));

    // Keeping the product closed the question, so it has to be opened again before it can be
    // confirmed.
    panel.buttons[1]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel.isConfirming(); }, 2000));
    panel.confirmUninstall.triggerClick();
    // The log line is the sign that the confirmed click reached the model. It names the
    // uninstaller by the display name registered above.
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[Uninstall] talmo: launching Brisel TALMO uninstaller"); }, 2000));
}

TEST_F (TalmoFixture, PanelActionsReachTheModelAndTheOpener)
{
    LogCapture log;
    model.setCardsForTesting ({}, talmoCardFor (false));
    TalmoActionPanel panel (model);
    // The panel has no size here: its buttons exist from construction and can be clicked without a
    // layout.
    panel.buttons[1]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return shell->calls().size() == 1; }, 2000));
    EXPECT_EQ (shell->calls()[0].text, ui::addresses::talmoProductPage());

    panel.buttons[0]->triggerClick();
    // The install itself is not awaited; its first log line is enough to show that the click
    // arrived.
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[Install]"); }, 2000));
}

TEST_F (TalmoFixture, PageBlocksInOrder)
{
    model.setCardsForTesting ({}, talmoCardFor (false));
    auto page = makePage();
    EXPECT_EQ (page->getRefreshButton(), nullptr);
    EXPECT_TRUE (page->getChips().empty());
    // The page has neither a refresh button nor chips, and its scrolling area begins at the very
    // top.
    EXPECT_EQ (page->getViewport().getY(), 0);

    juce::StringArray seen;

    // Turns each block into one line with its kind, its text and the gap above it, so a single
    // comparison covers order, content and spacing. A block of an unknown kind gives a line with
    // only the gap and so fails too.
    for (const auto& e : page->getLayout())
    {
        juce::String what;

        if (dynamic_cast<ui::TalmoBannerBlock*> (e.block) != nullptr)       what = "banner";
        else if (dynamic_cast<ui::HeaderBlock*> (e.block) != nullptr)       what = "header";
        else if (dynamic_cast<ui::TalmoAboutBlock*> (e.block) != nullptr)   what = "about";
        else if (dynamic_cast<ui::TalmoFilmBlock*> (e.block) != nullptr)    what = "film";
        else if (dynamic_cast<ui::TalmoExpertBlock*> (e.block) != nullptr)  what = "expert";
        else if (auto* t = dynamic_cast<ui::TalmoTextRowBlock*> (e.block))  what = "row " + t->title;
        else if (dynamic_cast<ui::TalmoScreensBlock*> (e.block) != nullptr) what = "screens";
        else if (auto* s = dynamic_cast<ui::SectionLabelBlock*> (e.block))  what = "label " + s->label;
        else if (auto* k = dynamic_cast<ui::KeyValueBlock*> (e.block))      what = "req " + k->label + ": " + k->value();
        else if (auto* p = dynamic_cast<ui::SupportBlock*> (e.block))       what = "support " + p->title + ": " + p->value();

        seen.add (what + " @" + juce::String (e.gapBefore));
    }

    // The bytes are a middle dot in UTF-8. They go through CharPointer_UTF8 because a juce::String
    // made from a plain char pointer expects ASCII.
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    juce::StringArray expected;

    for (const auto* line : { "banner @24", "header @0", "about @34", "film @38", "expert @38", "label WHAT IT DOES @4",
                              "row TALKS @0", "row LISTENS @0", "row LOOKS @0", "row READS THE SET @0", "row MEASURES A BOUNCE @0",
                              "label SCREENS @4", "screens @14", "label REQUIREMENTS @4" })
        expected.add (line);

    // With no release read, the version after TALMO is a dash.
    expected.add ("req MAC: TALMO -" + dot + "APPLE SILICON" + dot + "MACOS 26.5 OR LATER @0");
    expected.add ("req WINDOWS: TALMO -" + dot + "WINDOWS 11 21H2 OR LATER" + dot + "64-BIT @0");
    expected.add ("req DAW: ABLETON LIVE" + dot + "FL STUDIO @0");
    expected.add ("req INTERNET: NEEDED FOR EVERY ANSWER @0");
    expected.add ("label SUPPORT @4");
    expected.add ("support EMAIL TALMO SUPPORT: TALMO-SUPPORT@BRISEL.INVALID @14");
    expected.add ("support TALMO GUIDES: QUICKSTART, CONNECTING YOUR DAW, TROUBLESHOOTING @16");
    EXPECT_EQ (seen, expected);

    EXPECT_EQ (page->breadcrumb(), "AI ASSISTANT / ABLETON LIVE" + dot + "FL STUDIO");
    ASSERT_EQ (page->facts().size(), 3u);
    EXPECT_EQ (page->facts()[0].value, "") << "no release read yet";
    EXPECT_EQ (page->facts()[1].value, "MAC" + dot + "WINDOWS");

    // The facts read the shared release at each call, so a new version shows without a rebuild or
    // a notice.
    talmoRelease().latestVersion = "2.4.1";
    EXPECT_EQ (page->facts()[0].value, "2.4.1");
}

TEST_F (TalmoFixture, StackedAndSideBySideLayouts)
{
    model.setCardsForTesting ({}, talmoCardFor (false));

    // The two widths lie on either side of the switch: at 931 the parts are stacked, at 932 they
    // stand side by side.
    for (int w : { 931, 932 })
    {
        SCOPED_TRACE (w);
        const bool wide = w >= 932;
        ui::TalmoAboutBlock about (model);
        about.setSize (w, about.heightForWidth (w));
        EXPECT_EQ (about.panel.getWidth(), wide ? 380 : w);
        // Side by side, the panel keeps to the right edge: at 932 it starts at 552. Stacked, it
        // fills the width and moves down below the text.
        EXPECT_EQ (about.panel.getX(), wide ? w - 380 : 0);
        EXPECT_EQ (about.panel.getY() == 0, wide);
        EXPECT_EQ (about.panel.getHeight(), about.panel.preferredHeight (about.panel.getWidth()));

        const auto card = ui::TalmoFilmBlock::cardBounds (w);
        EXPECT_EQ (card.getX(), wide ? 472 : 0);
        EXPECT_EQ (card.getY(), wide ? 27 : 246);
        // The card keeps a 16:9 shape, rounded to whole pixels: a width of 460 gives 258.75 and so
        // 259.
        EXPECT_EQ (card.getHeight(), juce::roundToInt ((float) card.getWidth() * 9.0f / 16.0f));

        ui::TalmoExpertBlock expert;
        const auto cards = expert.cardBoxes (w);
        ASSERT_EQ (cards.size(), 3u);
        EXPECT_EQ (cards[1].getY() == cards[0].getY(), wide);
        // At 932 the gaps take 32 px, which leaves 300 for each of the three cards.
        EXPECT_EQ (cards[0].getWidth(), wide ? (w - 32) / 3 : w);
        const auto panels = expert.panelBoxes (w);
        ASSERT_EQ (panels.size(), 2u);
        EXPECT_EQ (panels[0].getY(), cards.back().getBottom() + 16);
        // The block ends exactly at its last panel, so any space below has to come from the gap of
        // the next block.
        EXPECT_EQ (expert.heightForWidth (w), panels.back().getBottom());
    }
}

TEST_F (TalmoFixture, TheBannerShowsItsEmblemFrom1180)
{
    for (int w : { 1179, 1180 })
    {
        ui::TalmoBannerBlock banner ({}, {});
        banner.setSize (w, 440);
        const auto image = paintToImage (banner);
        const auto x0 = w - 592;
        // The sampled strip moves with the right edge, so at 1180 it starts at 628. Its colour
        // must be there from 1180 on and be absent one pixel below that.
        EXPECT_EQ (areaHasColour (image, { x0 + 40, 150, 20, 40 }, juce::Colour (0xffede6da), 6), w >= 1180) << w;
        EXPECT_EQ (banner.watchButton.getX(), 47);
        EXPECT_EQ (banner.expertButton.getX(), banner.watchButton.getRight() + 10);
    }
}

TEST_F (TalmoFixture, TheFilmCardOpensTheVideoAndTheExpertLinkItsGuide)
{
    LogCapture log;
    ui::TalmoFilmBlock film ([] { ui::TalmoPage::openTalmoVideo(); });
    film.setSize (1352, film.heightForWidth (1352));
    film.mouseUp (mouseAt (film, { 100, 40 }));   // the title above the card
    EXPECT_TRUE (shell->calls().empty());

    // Only a release inside the card counts, and the same bounds function gives the test its
    // target, so the click follows the card if the layout changes.
    film.mouseUp (mouseAt (film, ui::TalmoFilmBlock::cardBounds (1352).getCentre()));
    EXPECT_TRUE (log.contains ("[Video] press TALMO id=talmo-expert-film -> browser"));
    ASSERT_EQ (shell->calls().size(), 1u);
    EXPECT_EQ (shell->calls()[0].text,
               "https://www.youtube-nocookie.com/embed/talmo-expert-film?rel=0&modestbranding=1&autoplay=1&playsinline=1");

    {
        // Slashes and a question mark would change the path and the query of the address, so such
        // an id must not open anything. The call count stays at 1 while the press is still logged.
        ScopedEnv id ("TALMO_VIDEO_ID", "x/../../other?list=1");
        ui::TalmoPage::openTalmoVideo();
        EXPECT_EQ (shell->calls().size(), 1u) << "an id that is not a plain id is not put into an address";
        EXPECT_TRUE (log.anyContaining ("[Video] press TALMO id=x/../../other")) << "logged first, as every press";
    }

    ui::TalmoExpertBlock expert;
    expert.setSize (1352, expert.heightForWidth (1352));
    // The link area is the last 220 px of the width and the top 13 px: x from 1132 and y from 0 to
    // 12. The four points lie just inside and just outside its edges.
    EXPECT_TRUE (expert.isOnLink ({ 1352 - 220, 0 }));
    EXPECT_TRUE (expert.isOnLink ({ 1351, 12 }));
    EXPECT_FALSE (expert.isOnLink ({ 1352 - 221, 5 }));
    EXPECT_FALSE (expert.isOnLink ({ 1300, 13 }));

    // This release is in the right column but below the link, so the count stays at 1; the next
    // one, at y = 6, hits it.
    expert.mouseUp (mouseAt (expert, { 1300, 20 }));
    EXPECT_EQ (shell->calls().size(), 1u);
    expert.mouseUp (mouseAt (expert, { 1300, 6 }));
    ASSERT_EQ (shell->calls().size(), 2u);
    EXPECT_EQ (shell->calls()[1].text, ui::addresses::talmoExpertGuide());
}

TEST_F (TalmoFixture, ACardWithoutAnInstallSourceSaysSoWhenPressed)
{
    // The card also lacks its name and latest version, and still has to give the normal buttons.
    auto card = withoutSource (talmoCardFor (false));
    card.name = {};
    card.latestVersion = {};
    model.setCardsForTesting ({}, card);
    auto page = makePage (1100);
    auto* panel = page->getPanel();
    ASSERT_EQ (buttonsOf (*panel), texts ({ "INSTALL*", "PRODUCT PAGE" }));

    panel->buttons[0]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return model.installStatusText.isNotEmpty(); }, 2000));
    EXPECT_EQ (model.installStatusText, "NO WINDOWS INSTALLER FOR THIS PRODUCT YET");
    // The text is already in the model, but the page picks it up as its notice only after a
    // notification.
    model.notifyListeners();
    pumpBriefly();
    EXPECT_EQ (page->notice(), "NO WINDOWS INSTALLER FOR THIS PRODUCT YET") << "shown as the notice line";
    // The notice is not a block of its own: the layout keeps the same 21 entries as in
    // PageBlocksInOrder.
    EXPECT_EQ (page->getLayout().size(), 21u);
}

TEST_F (TalmoFixture, TheFactoryMakesTheTalmoPageWithoutRefresh)
{
    auto made = ui::createPage (ui::Page::talmo, model);
    // Only a view of the page: made keeps the ownership, so page is valid as long as made lives.
    auto* page = dynamic_cast<ui::TalmoPage*> (made.get());
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->getRefreshButton(), nullptr);
    EXPECT_NE (page->getPanel(), nullptr);
    // No prepare() is called here, yet the panel and the signature are there: createPage hands
    // back a page that is already built.
    EXPECT_EQ (page->storedSignature(), "talmo|none");
}

} // namespace
} // namespace brisel::orvolite
