/*
 * Drives a main view, wired to a real model and a chrome bar, through page switches, session
 * changes, backdrop fades and downloads. Navigation asked for by a page or the dock is posted, so
 * a test makes the request and then pumps messages until the view has moved, whereas showPage and
 * signIn take effect before they return. Data folders, service addresses, the clock and the
 * animation setting are replaced through scoped objects, which have to outlive the view that reads
 * them. Downloads run against a local server on the model's downloader thread, and that thread has
 * to end before the server stops.
 */
#include "base/Prefs.h"
#include "model/OrvoModel.h"
#include "pages/PageBase.h"
#include "platform/Clock.h"
#include "store/OrvoChromeBar.h"
#include "store/OrvoDock.h"
#include "store/OrvoMainView.h"
#include "store/OrvoStageScreen.h"
#include "store/ShelfPicks.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;

namespace
{

// Holds no copy of the clock, only registers its address, so declare it after the clock. Locals
// die in reverse order, and the null in the destructor then unregisters the clock while it still
// exists.
struct ScopedClock
{
    explicit ScopedClock (platform::Clock& clock) { platform::setClockForTesting (&clock); }
    ~ScopedClock() { platform::setClockForTesting (nullptr); }
};

// Two of these must not overlap: the destructor clears the override outright instead of restoring
// the value that was there before.
struct ScopedAnimations
{
    explicit ScopedAnimations (bool off) { face::setAnimationsOffForTesting (off); }
    ~ScopedAnimations() { face::setAnimationsOffForTesting ({}); }
};

// Builds an owned card. Without an accent the colour has to come from elsewhere, which the
// download indicator test relies on.
CatalogCard card (const juce::String& id, const juce::String& name, const juce::String& accent = {})
{
    CatalogCard c;
    c.id = id;
    c.name = name;
    c.accent = accent;
    c.owned = true;
    return c;
}

// Member order matters. Folders and environment are replaced before the model is constructed, and
// the model and bar outlive any view a test creates, because the view keeps using both.
struct MainViewFixture : ::testing::Test
{
    support::ScopedDataFolders folders;
    // Both service addresses refuse connections, so no test here depends on a live feed or API.
    support::ScopedEnv blog { "BLOG_FEED_URL", support::refusedAddress() + "/api/orvo-feed.json" };
    support::ScopedEnv api { "API_BASE_URL", support::refusedAddress() };
    support::LogCapture log;
    OrvoModel model;
    face::OrvoChromeBar bar;

    // Attaches the bar before the first layout. The view's 852 and the bar's 48 add up to a 1440
    // by 900 window, and the dock and picture tests count on these numbers.
    std::unique_ptr<OrvoMainView> makeView()
    {
        auto view = std::make_unique<OrvoMainView> (model);
        view->setChromeBar (&bar);
        view->setBounds (0, 0, 1440, 852);
        bar.setBounds (0, 0, 1440, 48);
        return view;
    }
};

TEST_F (MainViewFixture, ShelfRotationAdvancesOncePerConstruction)
{
    struct Case
    {
        // A void value means the preference is not written at all, which is the first-run case.
        juce::var stored;
        int rotation;
        int next;
    };

    // The stored number is used for this run and its successor is saved for the next. Values wrap
    // at one million: 999999 is followed by 0, and 1000003 is read as 3 and saved as 4. A negative
    // such as -5 counts as 0.
    const Case cases[] = {
        { juce::var(), 0, 1 },
        { 7, 7, 8 },
        { 999999, 999999, 0 },
        { 1000003, 3, 4 },
        { -5, 0, 1 },
        { 0, 0, 1 },
    };

    for (const auto& c : cases)
    {
        // Each case starts without a preferences file, otherwise the number saved by the previous
        // view would leak into the void case.
        prefs::prefsFile().deleteFile();

        if (! c.stored.isVoid())
        {
            ASSERT_TRUE (prefs::setValue ("shelf_rotation", c.stored));
        }

        // No case expects -1, so a constructor that failed to set the global would be noticed.
        shelfRotation = -1;
        OrvoMainView view (model);
        EXPECT_EQ (shelfRotation, c.rotation) << c.stored.toString();
        EXPECT_EQ ((int) prefs::load()["shelf_rotation"], c.next) << c.stored.toString();
    }
}

TEST_F (MainViewFixture, EveryPageShowsAndTheChromeBarFollows)
{
    auto view = makeView();
    // A new view opens on the library: a stage screen that is not in store mode.
    EXPECT_NE (view->getStageScreen(), nullptr);
    EXPECT_FALSE (view->getStageScreen()->isStoreMode());
    EXPECT_EQ (bar.getNav(), face::Nav::library);

    struct Case
    {
        ui::Page page;
        face::Nav nav;
    };

    // Several pages share one bar entry, for example downloads and updates both light up manage.
    // The library comes last, so the snapshot after the loop is taken of a stage page.
    const Case cases[] = {
        { ui::Page::allProducts, face::Nav::store }, { ui::Page::downloads, face::Nav::manage },
        { ui::Page::updates, face::Nav::manage },    { ui::Page::settings, face::Nav::system },
        { ui::Page::support, face::Nav::system },    { ui::Page::samples, face::Nav::samples },
        { ui::Page::talmo, face::Nav::talmo },       { ui::Page::myProducts, face::Nav::library },
    };

    for (const auto& c : cases)
    {
        view->showPage (c.page);
        support::pumpBriefly (20);
        ASSERT_NE (view->getPage(), nullptr) << ui::pageTitle (c.page);
        EXPECT_EQ (view->getCurrentPage(), c.page);
        EXPECT_EQ (bar.getNav(), c.nav) << ui::pageTitle (c.page);
        EXPECT_TRUE (view->getPage()->isVisible());
        EXPECT_EQ (view->getPage()->getBounds(), view->getLocalBounds()) << "no dock: the page has the whole view";
        EXPECT_TRUE (log.contains ("[Shell] page -> " + ui::pageTitle (c.page)));

        // Library and store are both drawn by the stage screen. On the other pages getStageScreen
        // has to return null, so callers must check it after a switch.
        const auto stage = c.page == ui::Page::myProducts || c.page == ui::Page::allProducts;
        EXPECT_EQ (view->getStageScreen() != nullptr, stage) << ui::pageTitle (c.page);

        if (! stage)
        {
            auto* framework = dynamic_cast<ui::PageBase*> (view->getPage());
            ASSERT_NE (framework, nullptr) << "the framework's empty page stands in for " << ui::pageTitle (c.page);
            EXPECT_EQ (framework->getKind(), c.page);

            // Pictures are written only when the environment variable names a folder, so an
            // ordinary run leaves no images behind.
            if (auto dir = juce::SystemStats::getEnvironmentVariable ("ORVO_STORE_PICTURES", {}); dir.isNotEmpty() && c.page == ui::Page::downloads)
            {
                juce::FileOutputStream out (juce::File (dir).getChildFile ("mainview-empty-page.png"));
                // A JUCE file stream opens an existing file at its end. Going back to 0 and
                // truncating replaces the old picture instead of appending to it.
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (view->createComponentSnapshot (view->getLocalBounds()), out);
            }
        }
    }

    auto image = view->createComponentSnapshot (view->getLocalBounds());
    EXPECT_TRUE (image.isValid());
}

TEST_F (MainViewFixture, RequestsFromThePageArePostedAndDroppedWithTheView)
{
    auto view = makeView();
    // This pointer is good only until the posted switch runs, since the switch replaces the page.
    // It is compared once below, before any messages are pumped.
    auto* first = view->getPage();
    int signOuts = 0;
    view->onSignOut = [&] { ++signOuts; };

    first->onNavigate (ui::Page::updates);
    EXPECT_EQ (view->getPage(), first) << "the page that asked is not deleted inside its own call";
    ASSERT_TRUE (support::pumpUntil ([&] { return view->getCurrentPage() == ui::Page::updates; }));
    EXPECT_EQ (bar.getNav(), face::Nav::manage);

    view->getPage()->onSignOut();
    EXPECT_EQ (signOuts, 1) << "sign-out runs at once";

    // The switch is still in the message queue when the view is destroyed, so the pump delivers it
    // with no view left. Finishing without a crash is the result being tested.
    view->getPage()->onNavigate (ui::Page::settings);
    view.reset();
    support::pumpBriefly();
    SUCCEED() << "the posted switch found the view gone";
}

TEST_F (MainViewFixture, OpenInStoreAndHelpLinkSwitchPages)
{
    auto view = makeView();
    // The page is still the library right after the call, because the stage screen asking for the
    // switch is itself replaced by it. Store mode then tells the new stage from the old one.
    view->getStageScreen()->onOpenInStore ("glima");
    EXPECT_EQ (view->getCurrentPage(), ui::Page::myProducts);
    ASSERT_TRUE (support::pumpUntil ([&] { return view->getCurrentPage() == ui::Page::allProducts; }));
    EXPECT_TRUE (view->getStageScreen()->isStoreMode());

    // triggerClick is asynchronous in JUCE, so the click itself needs the message loop before any
    // navigation can follow.
    view->getDock().getHelpLink().triggerClick();
    ASSERT_TRUE (support::pumpUntil ([&] { return view->getCurrentPage() == ui::Page::support; }));
    EXPECT_EQ (bar.getNav(), face::Nav::system);
}

TEST_F (MainViewFixture, RefusedSessionIsPostedToTheShellOnlyWhileTheViewLives)
{
    auto view = makeView();
    int renewed = 0;
    view->onSessionRenewed = [&] { ++renewed; };

    // The model's callback does not reach the shell inside the call: the count stays 0 until
    // messages are pumped.
    model.onSessionRefused();
    EXPECT_EQ (renewed, 0);
    ASSERT_TRUE (support::pumpUntil ([&] { return renewed == 1; }));

    // This second refusal is posted but the view dies before delivery, so the count has to stay at
    // 1.
    model.onSessionRefused();
    view.reset();
    support::pumpBriefly();
    EXPECT_EQ (renewed, 1);
    EXPECT_FALSE ((bool) model.onSessionRefused) << "the view takes its callback away with it";
}

TEST_F (MainViewFixture, TheDockTakesTheBottomBandWhileShown)
{
    auto view = makeView();
    // Raising this flag and notifying is enough to show the dock, with no download needed.
    model.maxDeviceRunning = true;
    model.notifyListeners();
    ASSERT_TRUE (support::pumpUntil ([&] { return view->getDock().isVisible(); }));
    // The dock is 84 high and sits at the bottom: 852 - 84 puts its top at 768. The page and the
    // stage's available height shrink by the same 84, so nothing is laid out underneath it.
    EXPECT_EQ (view->getDock().getBounds(), juce::Rectangle<int> (0, 852 - 84, 1440, 84));
    EXPECT_EQ (view->getPage()->getHeight(), 852 - 84);
    EXPECT_EQ (view->getStageScreen()->getAvailableHeight(), 852 - 84);

    model.maxDeviceRunning = false;
    model.notifyListeners();
    ASSERT_TRUE (support::pumpUntil ([&] { return ! view->getDock().isVisible(); }));
    EXPECT_EQ (view->getPage()->getHeight(), 852);
}

TEST_F (MainViewFixture, BackdropSwapsAtOnceWithAnimationsOffAndFadesOtherwise)
{
    model.setCardsForTesting ({ card ("glima", "Glima"), card ("skarde", "Skarde"), card ("braxo", "Braxo") });
    // Declared before the scoped override and before both views, so it is destroyed after
    // everything that may ask it for the time.
    platform::ManualClock clock;
    ScopedClock scopedClock (clock);

    {
        // The inner block ends this override and its view before the second override is set. If
        // the two overlapped, the later destructor would wipe the setting still in use.
        ScopedAnimations off (true);
        auto view = makeView();
        view->getStageScreen()->selectProduct ("glima");
        view->getStageScreen()->selectProduct ("skarde");
        EXPECT_EQ (view->getBackdropId(), "skarde");
        // With animations off no outgoing picture is kept and no timer starts, although the
        // product changed twice.
        EXPECT_TRUE (view->getPreviousBackdropId().isEmpty());
        EXPECT_FALSE (view->isTimerRunning());
    }

    ScopedAnimations on (false);
    auto view = makeView();
    view->getStageScreen()->selectProduct ("glima");
    view->getStageScreen()->selectProduct ("skarde");
    EXPECT_EQ (view->getBackdropId(), "skarde");
    // During a fade the outgoing product is kept as the previous id, and its fade value starts at
    // 1.
    EXPECT_EQ (view->getPreviousBackdropId(), "glima");
    EXPECT_FLOAT_EQ (view->getBackdropFade(), 1.0f);
    EXPECT_TRUE (view->isTimerRunning());

    // The clock moves by hand and the callback is called directly, so no real waiting is involved.
    // At 110 the fade is partway; at 110 + 120 = 230 it has finished, which stops the timer and
    // drops the previous id.
    clock.advance (110);
    view->timerCallback();
    EXPECT_GT (view->getBackdropFade(), 0.0f);
    EXPECT_LT (view->getBackdropFade(), 1.0f);

    clock.advance (120);
    view->timerCallback();
    EXPECT_FALSE (view->isTimerRunning());
    EXPECT_TRUE (view->getPreviousBackdropId().isEmpty());

    // Leaving the stage clears the backdrop without a fade.
    view->showPage (ui::Page::settings);
    EXPECT_TRUE (view->getBackdropId().isEmpty());
    EXPECT_FALSE (view->isTimerRunning());
}

TEST_F (MainViewFixture, SignInHandsTheSessionToTheModelAndShowsTheLibrary)
{
    auto view = makeView();
    // Starts away from the library, so that the page check after signIn proves a real switch.
    view->showPage (ui::Page::settings);
    view->signIn ("new.user@brisel.example", "token-1");
    EXPECT_EQ (model.email, "new.user@brisel.example");
    EXPECT_EQ (model.token, "token-1");
    EXPECT_EQ (view->getCurrentPage(), ui::Page::myProducts);
    EXPECT_EQ (bar.getNav(), face::Nav::library);

    // Signing out must clear both email and token from the model, not just one of them.
    view->signOut();
    EXPECT_TRUE (model.email.isEmpty());
    EXPECT_TRUE (model.token.isEmpty());
}

TEST_F (MainViewFixture, OddCataloguesGiveASoundStage)
{
    std::vector<std::vector<CatalogCard>> catalogues;
    // The first catalogue is empty, the second holds 2000 cards, so the stage is laid out at both
    // extremes.
    catalogues.emplace_back();

    std::vector<CatalogCard> many;

    for (int i = 0; i < 2000; ++i)
    {
        // Every third card, from p0 on, has an empty name.
        auto c = card ("p" + juce::String (i), i % 3 == 0 ? juce::String() : "Product " + juce::String (i));
        // The phrase has 13 characters, so 31 repeats give 403, cut to exactly 400.
        c.description = juce::String::repeatedString ("long tagline ", 31).substring (0, 400);
        c.imageURL = c.thumbnailURL = {};
        many.push_back (c);
    }

    catalogues.push_back (many);

    for (const auto& cards : catalogues)
    {
        // Cards go in before the view is built, so the constructor already has to cope with them.
        model.setCardsForTesting (cards);
        auto view = makeView();

        for (auto page : { ui::Page::myProducts, ui::Page::allProducts })
        {
            view->showPage (page);
            support::pumpBriefly (20);
            ASSERT_NE (view->getStageScreen(), nullptr);
            const auto image = view->createComponentSnapshot (view->getLocalBounds());
            EXPECT_TRUE (image.isValid()) << cards.size();

            if (auto dir = juce::SystemStats::getEnvironmentVariable ("ORVO_STORE_PICTURES", {}); dir.isNotEmpty())
            {
                // Card count and page number are both in the name, so the four pictures do not
                // overwrite each other.
                juce::FileOutputStream out (juce::File (dir).getChildFile ("mainview-" + juce::String ((int) cards.size())
                                                                          + "-" + juce::String ((int) page) + ".png"));
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }
    }
}

//==============================================================================
struct RunningDownload
{
    // Starts the downloader directly and keeps it busy for the lifetime of the object. The
    // slow-body fault holds the transfer open while a test inspects the view. EXPECT is used
    // because the fatal ASSERT macros cannot be used in a constructor.
    RunningDownload (OrvoModel& m, const juce::String& productId) : model (m)
    {
        service.hostBytes ("/files/stuck", std::string (4096, 'x'), devservice::FileOptions { devservice::FileFault::slowBody, 0 });
        EXPECT_TRUE (service.start());

        ContentDownloader::Job job;
        job.productId = productId;
        job.itemId = "stuck";
        job.title = "Stuck";
        // A random folder name keeps the leftovers of one run away from the next.
        job.folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvo-dock-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        job.fileName = "stuck.bin";
        job.url = service.baseUrl() + "/files/stuck";
        job.expectedBytes = 4096;
        folder = job.folder;

        // Starting jobs directly does not go through the model's own queue, so the active product
        // and kind are filled in by hand first.
        model.activeProductId = productId;
        model.activeKind = 2;
        model.downloader.startJobs ({ job });
        EXPECT_TRUE (support::pumpUntil ([&] { return model.downloader.snapshot().active; }));
        model.notifyListeners();
    }

    // Order matters: the discard flag is set before the thread is told to exit, the thread is
    // awaited for up to ten seconds, and pending messages are delivered. Only then do the server
    // and the folder go, as a running transfer would still be using them.
    ~RunningDownload()
    {
        model.downloader.discardPartial = true;
        model.downloader.signalThreadShouldExit();
        model.downloader.waitForThreadToExit (10000);
        support::pumpBriefly();
        service.stop();
        folder.deleteRecursively();
    }

    // Only a reference, so the model has to outlive this object.
    OrvoModel& model;
    devservice::DevService service;
    juce::File folder;
};

TEST_F (MainViewFixture, DownloadIndicatorTakesTheDownloadingCardsAccent)
{
    struct Case
    {
        juce::String id, accent;
        juce::uint32 colour;
    };

    // The card's own accent wins, a known id without one takes its table colour, and an unknown id
    // without one falls back to grey.
    const Case cases[] = {
        { "zz-one", "#81E3FF", 0xff81e3ff },
        { "glima", "", 0xff7c5cff },
        { "zz-two", "", 0xff9da1a9 },
    };

    for (const auto& c : cases)
    {
        // The red card comes first in the list, so taking the first card's accent instead of the
        // downloading one's would fail.
        model.setCardsForTesting ({ card ("other", "Other", "#ff0000"), card (c.id, "Product", c.accent) });
        auto view = makeView();
        // The bar is shared by all cases, so its count and colour are reset before each one.
        bar.setDownloads (0, juce::Colour (0xff9da1a9));

        {
            RunningDownload download (model, c.id);
            ASSERT_TRUE (support::pumpUntil ([&] { return bar.getDownloadCount() == 1; })) << c.id;
            EXPECT_EQ (bar.getDownloadColour().getARGB(), c.colour) << c.id;
            ASSERT_TRUE (support::pumpUntil ([&] { return view->getDock().getView().phase == 1; }));
        }

        // The helper stops the transfer but leaves the active product set. It is cleared here so
        // the indicator can fall back to 0.
        model.activeProductId = {};
        model.notifyListeners();
        ASSERT_TRUE (support::pumpUntil ([&] { return bar.getDownloadCount() == 0; })) << c.id;
    }
}

TEST_F (MainViewFixture, PauseFromTheDockDuringARealDownload)
{
    model.setCardsForTesting ({ card ("glima", "Glima") });
    auto view = makeView();
    RunningDownload download (model, "glima");
    auto& dock = view->getDock();
    // Phase 1 is the running download. The pause button must also be visible before it is clicked.
    ASSERT_TRUE (support::pumpUntil ([&] { return dock.getView().phase == 1 && dock.getPauseButton().isVisible(); }));
    EXPECT_EQ (dock.getView().title, "GLIMA");

    if (auto dir = juce::SystemStats::getEnvironmentVariable ("ORVO_STORE_PICTURES", {}); dir.isNotEmpty())
    {
        // Rebuilds the whole window: the bar at the top and the view 48 below it, filling 900.
        juce::Image frame (juce::Image::RGB, 1440, 900, true);
        juce::Graphics g (frame);
        g.drawImageAt (bar.createComponentSnapshot (bar.getLocalBounds()), 0, 0);
        g.drawImageAt (view->createComponentSnapshot (view->getLocalBounds()), 0, 48);
        juce::FileOutputStream out (juce::File (dir).getChildFile ("mainview-downloading.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (frame, out);
    }

    // Pausing moves the dock to phase 2, records the product in the model, turns the same button
    // into RESUME and stops the dock's timer.
    dock.getPauseButton().triggerClick();
    ASSERT_TRUE (support::pumpUntil ([&] { return dock.getView().phase == 2; }));
    EXPECT_EQ (model.pausedProductId, "glima");
    EXPECT_EQ (dock.getPauseButton().getButtonText(), "RESUME");
    EXPECT_FALSE (dock.isTimerRunning());
}

} // namespace
