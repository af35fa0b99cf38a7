/*
 * Builds the stage screen in library or store mode over a model filled with made-up product cards
 * and compares what it shows with expected text. Tests fill the model, call show(), then read the
 * rail, the plate, the stage face and the shelf tiles, partly through helpers that flatten them to
 * strings. A later change to the model or the selection is followed by rebuild() before the next
 * reading. One test skips the screen and calls the functions that word a card directly.
 */
#include "model/OrvoModel.h"
#include "platform/system/UninstallRegistry.h"
#include "store/CanonButton.h"
#include "store/NotesPanel.h"
#include "store/OrvoStageScreen.h"
#include "store/RailGround.h"
#include "store/ShelfTile.h"
#include "store/StagePlate.h"
#include "store/StageRail.h"
#include "store/ShelfPicks.h"
#include "store/StoreContent.h"
#include "store/Tween.h"
#include "tests/TestSupport.h"
#include "tests/store/StageCards.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::stagetests;
using face::OrvoStageScreen;
using face::StageRail;
using brisel::orvolite::testing::pumpBriefly;

namespace
{

// Every test gets a new fixture object, so cards, queue and feed posts do not reach the next test.
// The animation switch, the uninstall registry and shelfRotation live outside the fixture, so
// tests that depend on them set them or put them back themselves.
struct ContentFixture : ::testing::Test
{
    ContentFixture() { face::setAnimationsOffForTesting (true); }
    ~ContentFixture() override { face::setAnimationsOffForTesting ({}); }

    // Replaces the screen with a new one over the same model. References to rows, tiles or the
    // stage face taken before the call belong to the old screen and dangle afterwards.
    OrvoStageScreen& show (bool store, const juce::String& select = {})
    {
        screen = std::make_unique<OrvoStageScreen> (model, store);
        screen->setBounds (0, 0, 1400, 1000);
        // The selection is made before rebuild() so that the first build already shows it. An
        // empty id leaves the choice to the screen.
        if (select.isNotEmpty())
            screen->selectProduct (select);
        screen->rebuild();
        return *screen;
    }

    /** The rail's content as "LABEL [count]: id, id" lines. */
    juce::StringArray railLines() const
    {
        // Text boxes that are not section labels are skipped, so a message such as "NOTHING
        // INSTALLED YET" has to be read from the boxes themselves. A label without a count comes
        // out as "LIBRARY []".
        juce::StringArray out;
        for (const auto& box : screen->getRail().getTextBoxes())
            if (box.sectionLabel)
                out.add (box.text + " [" + box.secondText + "]");
        return out;
    }

    // Rows carry their product id as component name; the ids come back in the rail's order.
    std::vector<juce::String> shownIds() const
    {
        std::vector<juce::String> ids;
        for (auto* row : screen->getRail().shownRows())
            ids.push_back (row->getName());
        return ids;
    }

    /** "WORD kind enabled" per plate button. */
    juce::StringArray buttons() const
    {
        // The kind is printed as its number, as in "UPDATE 0 on", so a button with the right word
        // but another kind fails the comparison too.
        juce::StringArray out;
        for (auto* b : screen->getPlate().getButtons())
            out.add (b->getButtonText() + " " + juce::String (b->kind) + (b->isEnabled() ? " on" : " off"));
        return out;
    }

    // One "LABEL=value" string per fact; an empty value leaves the bare "LABEL=".
    juce::StringArray facts() const
    {
        juce::StringArray out;
        for (const auto& f : screen->getPlate().getContent().facts)
            out.add (f.label + "=" + f.value);
        return out;
    }

    // Members are destroyed in reverse order: the screen goes before the model it was built on,
    // and the data folders outlive both.
    brisel::orvolite::testing::ScopedDataFolders folders;
    OrvoModel model;
    std::unique_ptr<OrvoStageScreen> screen;
};

} // namespace

TEST_F (ContentFixture, LibrarySectionsCountsAndLoading)
{
    // Three of the four plug-ins are owned, giving "3 PRODUCTS"; the pack is counted in its own
    // section, so the rail has four rows.
    model.setCardsForTesting ({ pluginCard ("alpha"), pluginCard ("beta"), pluginCard ("shop", false),
                                pluginCard ("gamma"), packCard ("ilvo", true) });
    model.catalogueLoadedOnce = true;
    show (false);

    EXPECT_EQ (railLines(), juce::StringArray ({ "LIBRARY [3 PRODUCTS]", "SAMPLE PACKS [1 PACK]" }));
    const auto ids = shownIds();
    EXPECT_EQ (ids.size(), 4u);
    EXPECT_EQ (std::count (ids.begin(), ids.end(), "shop"), 0) << "an unowned plug-in is not in the library";
    EXPECT_TRUE (screen->getRail().findRow ("ilvo")->getItem().showBadge) << "free products carry the FREE badge";

    // The cards stay in the model. Only the library's count depends on this flag; the packs keep
    // theirs.
    model.catalogueLoadedOnce = false;
    screen->rebuild();
    EXPECT_EQ (railLines(), juce::StringArray ({ "LIBRARY []", "SAMPLE PACKS [1 PACK]" })) << "first round: no count yet";

    // With no cards the library heading stays and counts 0, while the pack heading disappears
    // altogether. Nothing is selected, so the plate is hidden and the stage is empty.
    model.setCardsForTesting ({});
    model.catalogueLoadedOnce = true;
    screen->rebuild();
    EXPECT_TRUE (screen->getSelectedId().isEmpty());
    EXPECT_FALSE (screen->getPlate().getContent().shown);
    EXPECT_EQ (screen->getStageFace().mode, face::StageFace::nothing);
    EXPECT_EQ (railLines(), juce::StringArray ({ "LIBRARY [0 PRODUCTS]" }));
    EXPECT_EQ (screen->getRail().getTextBoxes().back().text, "NOTHING INSTALLED YET");
}

TEST_F (ContentFixture, StorePacksAreHeadlessAndThePlanIsAlwaysLast)
{
    // Unlike the empty library, the empty store still has something to select, because the plan's
    // row does not come from the cards.
    model.catalogueLoadedOnce = true;
    show (true);
    EXPECT_EQ (railLines(), juce::StringArray ({ "PLUGINS [0 ITEMS]", "PLAN [1 PLAN]" })) << "empty catalogue";
    EXPECT_EQ (screen->getSelectedId(), "plan:all-access");

    // The pack adds nothing to the PLUGINS count, and neither its section nor the "Dynamics"
    // category adds a label line.
    model.setCardsForTesting ({ withCategory (pluginCard ("braxo", false), "dyn", "Dynamics", 1), packCard ("pellin") });
    screen->rebuild();
    EXPECT_EQ (railLines(), juce::StringArray ({ "PLUGINS [1 ITEMS]", "PLAN [1 PLAN]" })) << "the pack section has no label";
    const auto* pack = screen->getRail().findRow ("pellin");
    ASSERT_NE (pack, nullptr);
    EXPECT_EQ (pack->getItem().categoryId, "sample-packs");
    EXPECT_EQ (pack->getItem().status, "PAID");
    EXPECT_EQ (shownIds().back(), "plan:all-access");
}

TEST_F (ContentFixture, ThePlanInTheStore)
{
    // The pack comes first in the model, so finding the plug-in in the first swatch proves that
    // the swatches are sorted. "solo" is outside the plan, which leaves 2 of the 3 cards for both
    // the swatches and the INCLUDES fact.
    auto packInPlan = packCard ("pellin");
    auto notInPlan = pluginCard ("solo", false);
    notInPlan.allAccessIncluded = false;
    model.setCardsForTesting ({ packInPlan, pluginCard ("braxo", false), notInPlan });
    show (true, "plan:all-access");

    const auto& face = screen->getStageFace();
    // The local variable face does not hide the namespace here: a name before :: is looked up
    // among namespaces and types only.
    EXPECT_EQ (face.mode, face::StageFace::plan);
    ASSERT_EQ (face.planSwatches.size(), 2u);
    EXPECT_TRUE (face.planSwatches[0].isPlugin) << "plug-ins first";
    EXPECT_FALSE (face.planSwatches[1].isPlugin);
    EXPECT_EQ (screen->getPlate().getContent().kicker, "PLAN");
    EXPECT_EQ (facts(), juce::StringArray ({ "PLAN=ALL-ACCESS", "INCLUDES=2 PRODUCTS", "LICENCE=SUBSCRIPTION" }));
    EXPECT_TRUE (buttons().isEmpty());
    EXPECT_TRUE (screen->getRailGround().getSceneId().isEmpty());
}

TEST_F (ContentFixture, ActionsOfAnInstalledPluginWithUpdateNotesAndUninstaller)
{
    // The raw pointer stays usable for writeKey() after ownership has moved to the installed
    // registry. The former registry is kept so that it can be put back at the end.
    auto* registry = new platform::MemoryUninstallRegistry();
    auto previous = platform::installUninstallRegistry (std::unique_ptr<platform::UninstallRegistry> (registry));
    auto key = std::make_unique<juce::DynamicObject>();
    key->setProperty ("DisplayName", "Brisel braxo");
    key->setProperty ("UninstallString", "/u/braxo");
    // release() hands the object to the reference-counted var; a unique_ptr still owning it would
    // delete it a second time. Only braxo gets a key, which is why its UNINSTALL is on and glima's
    // is off.
    registry->writeKey ("HKCU", "braxo", juce::var (key.release()));

    auto braxo = pluginCard ("braxo");
    braxo.installed = true;
    braxo.installedVersion = "1.0.0";
    braxo.releaseNotes = { "Faster." };
    // With both versions "Unknown" no update is offered, so the first button reads OPEN instead of
    // UPDATE.
    auto glima = pluginCard ("glima");
    glima.installed = true;
    glima.installedVersion = "Unknown";
    glima.latestVersion = "Unknown";
    model.setCardsForTesting ({ braxo, glima });

    show (false, "braxo");
    EXPECT_TRUE (screen->getPlate().getContent().statusDot);
    EXPECT_EQ (buttons(), juce::StringArray ({ "UPDATE 0 on", "RELEASE NOTES 1 on", "UNINSTALL 2 on" }));

    screen->getPlate().getButtons()[1]->triggerClick();
    // triggerClick() only posts the click, so the message loop has to run before the panel can
    // open.
    pumpBriefly (20);
    EXPECT_TRUE (screen->getNotesPanel().isVisible());
    EXPECT_EQ (screen->getNotesPanel().title, "BRAXO");
    screen->rebuild();
    EXPECT_TRUE (screen->getNotesPanel().isVisible()) << "a rebuild does not close the notes";

    screen->selectProduct ("glima");
    screen->rebuild();
    EXPECT_EQ (buttons(), juce::StringArray ({ "OPEN 0 on", "RELEASE NOTES 1 off", "UNINSTALL 2 off" }))
        << "no notes: disabled; installed by hand: a disabled UNINSTALL";
    EXPECT_TRUE (facts().contains ("VERSION=")) << "\"Unknown\" shows as an empty version";

    platform::installUninstallRegistry (std::move (previous));
}

TEST_F (ContentFixture, ActionsByStateTable)
{
    auto notOwned = pluginCard ("shop", false);
    auto noPage = pluginCard ("nopage", false);
    // A purchase address that is not a web link turns BUY off and leaves out PRODUCT PAGE.
    noPage.purchaseURL = "javascript:alert(1)";
    auto device = pluginCard ("sorvik");
    device.type = "device";
    auto pack = packCard ("pellin", false, true);
    model.setCardsForTesting ({ notOwned, noPage, device, pack, pluginCard ("fresh"), pluginCard ("queued") });
    model.queue.push_back ({ "queued", 2 });
    // This text puts the device card into its failed state: its button becomes RETRY and the plate
    // shows the text as its detail.
    model.maxDeviceError = "Could not write the device.";

    struct Case
    {
        bool store;
        const char* id;
        juce::StringArray expected;
    };

    // The order matters: the last case leaves "queued" selected in library mode, and the checks
    // after the loop start from there.
    const Case cases[] {
        { true, "shop", { "BUY 0 on", "PRODUCT PAGE 1 on" } },
        { true, "nopage", { "BUY 0 off" } },
        { false, "sorvik", { "RETRY 0 on" } },               // no OPEN FOLDER for the device
        { false, "pellin", { "DOWNLOAD 0 on" } },
        { false, "fresh", { "INSTALL 0 on", "PRODUCT PAGE 1 on" } },
        { false, "queued", { "CANCEL 1 on" } },
    };

    for (const auto& c : cases)
    {
        // Store or library is fixed when a screen is built, so each case needs its own screen.
        show (c.store);
        screen->selectProduct (c.id);
        screen->rebuild();
        EXPECT_EQ (buttons().joinIntoString (" | ").toStdString(), c.expected.joinIntoString (" | ").toStdString()) << c.id;
    }

    EXPECT_EQ (screen->getPlate().getContent().detail, "") << "a queued product shows no detail";
    screen->selectProduct ("sorvik");
    screen->rebuild();
    EXPECT_EQ (screen->getPlate().getContent().detail, "Could not write the device.");
}

TEST_F (ContentFixture, PackFactsAndPlainFacts)
{
    // Both packs are made with the same arguments, so the difference between their facts follows
    // from the id: "ilvo" has its own set, while "other" gets the plain facts.
    auto ilvo = packCard ("ilvo", false, true);
    auto other = packCard ("other", false, true);
    model.setCardsForTesting ({ ilvo, other });
    show (false, "ilvo");
    EXPECT_EQ (facts(), juce::StringArray ({ "SOUNDS=TURKISH VOCALS", "CATEGORIES=4", "FORMAT=24-BIT WAV", "LICENCE=ROYALTY-FREE" }));

    screen->selectProduct ("other");
    screen->rebuild();
    EXPECT_EQ (facts(), juce::StringArray ({ "VERSION=1.0", "FORMATS=", "ARCHITECTURE=WINDOWS 64-BIT", "LICENCE=PAY ONCE" }));
}

TEST_F (ContentFixture, WordsOfACard)
{
    auto card = pluginCard ("braxo");
    card.tagline = "  Warm tape.. ";
    // The tagline is only trimmed and keeps its dots. The store subtitle also drops the trailing
    // dots and turns to capitals: "  Warm tape.. " becomes "WARM TAPE".
    EXPECT_EQ (face::taglineFor (card), "Warm tape..");
    EXPECT_EQ (face::storeSubtitle (card), "WARM TAPE");
    card.storeChips = { " compressor ", "x" };
    EXPECT_EQ (face::storeSubtitle (card), "COMPRESSOR");
    card.storeChips = { "  " };
    EXPECT_EQ (face::storeSubtitle (card), "WARM TAPE") << "an empty first chip falls back to the tagline";

    EXPECT_EQ (face::priceWord (card), "OWNED");
    // The card is still owned, so this shows that FREE wins over OWNED. The flag is cleared again
    // before the licence check on "talmo", where it could hide the other answer.
    card.free = true;
    EXPECT_EQ (face::priceWord (card), "FREE");
    EXPECT_EQ (face::licenceWord (card), "FREE");
    card.free = false;
    card.id = "talmo";
    EXPECT_EQ (face::licenceWord (card), "ALL-ACCESS");

    // The large image comes before the thumbnail, and a missing address is left out instead of
    // adding an empty entry.
    CatalogProduct pictures;
    pictures.thumbnailURL = "https://cdn.example/t.png";
    EXPECT_EQ (face::artworkUrls (pictures), juce::StringArray ({ "https://cdn.example/t.png" }));
    pictures.imageURL = "https://cdn.example/i.png";
    EXPECT_EQ (face::artworkUrls (pictures), juce::StringArray ({ "https://cdn.example/i.png", "https://cdn.example/t.png" }));
}

TEST_F (ContentFixture, BlogTilesAndOfferTiles)
{
    // The only product is already owned, so there is nothing to offer and the shelf falls back to
    // blog posts.
    model.setCardsForTesting ({ pluginCard ("braxo") });
    blog::Feed::Post bare;
    bare.title = "Bare post";
    bare.url = "https://blog.example/bare";
    blog::Feed::Post full;
    full.title = "Mixing tips";
    full.url = "https://blog.example/tips";
    full.readingMinutes = 6;
    full.publishedAt = "2025-03-07T10:00:00Z";
    model.feed.posts = { bare, full };
    // Fixes the starting point of the shelf's picks, so the tiles appear in the order of the
    // posts.
    shelfRotation = 0;
    show (false);

    ASSERT_EQ (screen->getTiles().size(), 2);
    EXPECT_EQ (screen->getTiles()[0]->getItem().kicker, "FROM THE BLOG");
    EXPECT_EQ (screen->getTiles()[0]->getItem().title, "BARE POST");
    EXPECT_EQ (screen->getTiles()[0]->getItem().subtitle, "");
    // Reading time and date are joined by a middle dot, and the day has no leading zero:
    // "2025-03-07" becomes "7 MAR 2025". The first post has neither part, so its subtitle is
    // empty.
    EXPECT_EQ (screen->getTiles()[1]->getItem().subtitle,
               juce::String ("6 MIN READ  ") + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  7 MAR 2025");

    // Compares addresses, not contents: a rebuild that made an equal new tile would fail.
    auto* first = screen->getTiles()[0];
    screen->rebuild();
    EXPECT_EQ (screen->getTiles()[0], first) << "an unchanged tile is kept";

    // One pack that can be bought is enough to replace both blog tiles with an offer and the plan
    // tile.
    model.setCardsForTesting ({ pluginCard ("braxo"), packCard ("pellin") });
    juce::StringArray opened;
    screen->onOpenInStore = [&] (const juce::String& id) { opened.add (id); };
    screen->rebuild();
    ASSERT_EQ (screen->getTiles().size(), 2);
    EXPECT_EQ (screen->getTiles()[0]->getItem().kicker, "IN STORE");
    EXPECT_TRUE (screen->getTiles()[1]->getItem().planTile);
    screen->getTiles()[0]->triggerClick();
    screen->getTiles()[1]->triggerClick();
    // Delivers both posted clicks, in order, while the list captured by reference still exists.
    pumpBriefly (20);
    EXPECT_EQ (opened, juce::StringArray ({ "pellin", "plan:all-access" }));
}
