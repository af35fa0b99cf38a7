// The shell over the in-process stand-in with its demo accounts: session restore, the state table,
// sign-in and sign-out, the chrome and tray mappings, the intro's reasons and the loading overlay.
#include "app/OrvoServices.h"
#include "app/OrvoShellComponent.h"
#include "account/SessionStore.h"
#include "base/Prefs.h"
#include "devservice/api/DemoApi.h"
#include "model/Clipboard.h"
#include "model/OrvoModel.h"
#include "platform/ProtectedStore.h"
#include "platform/Shell.h"
#include "platform/system/SignatureCheck.h"
#include "platform/system/UninstallRegistry.h"
#include "store/OrvoStageScreen.h"
#include "store/StageRail.h"
#include "tests/service/ServiceTestSupport.h"
#include "toolkit/OrvoLookAndFeel.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;
using ui::Page;
using face::Nav;

namespace
{
    // Every test gets its own demo service, key folder, recording shell and hand-driven clock. The
    // protected store, the platform shell and the default look are process-wide, so SetUp keeps
    // the earlier store and shell and TearDown puts them back. The shell component itself is built
    // only by makeShell, because stored sessions and preferences have to be in place before it is
    // constructed.
    struct ShellTest : StandInFixture
    {
        void SetUp() override
        {
            // The base comes first: the service and folders used below are its members.
            StandInFixture::SetUp();
            api = devservice::installDemoApi (service, juce::File (ORVO_DEMO_FOLDER));
            google = std::make_unique<ScopedEnv> ("GOOGLE_START_URL", service.baseUrl() + "/api/googleStart");
            // Stored sessions are sealed with keys from the test's own folder and a fixed machine
            // and user name, so they do not depend on the computer the test runs on.
            previousStore = platform::installProtectedStore (
                std::make_unique<platform::UserKeyProtectedStore> (folders.root.getChildFile ("keys"), "machine-a", "1000"));
            auto recording = std::make_unique<platform::RecordingShell>();
            previousShell = platform::installShell (std::move (recording));
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            // Whether the intro has played is remembered for the whole process. Without this
            // reset, a test could find the intro already spent by an earlier one.
            shell::resetIntroPlayedForTesting();
        }

        void TearDown() override
        {
            // A test may have reset the shell itself, and then there is nothing left to wait for.
            if (shellComponent != nullptr)
            {
                // Requests still under way report to the card and the model, so they are allowed
                // to end while both exist.
                EXPECT_TRUE (pumpUntil ([this] { return ! shellComponent->getSignInCard().isBusy()
                                                        && ! shellComponent->getSignInCard().isLegalRequestRunning()
                                                        && ! model->catalogueLoading; }));
            }

            // The order matters: the shell refers to the model and goes first, and the default
            // look is cleared before the fixture's look member is destroyed.
            shellComponent.reset();
            model.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            platform::installShell (std::move (previousShell));
            platform::installProtectedStore (std::move (previousStore));
        }

        // By default the intro is off; a test that wants it passes an empty argument list. A
        // second call within one test needs shellComponent.reset() before it, because assigning
        // the new model destroys the old one while the old shell would still refer to it.
        OrvoShellComponent& makeShell (juce::StringArray arguments = { "--no-intro" }, juce::String introEnv = {})
        {
            OrvoShellComponent::Options options;
            options.arguments = arguments;
            // Only ORVO_INTRO is ever answered, and every other name reads as empty, so variables
            // set on the build machine cannot change the outcome.
            options.environment = [introEnv] (const juce::String& name) { return name == "ORVO_INTRO" ? introEnv : juce::String(); };
            options.clock = &clock;
            options.refreshRate = [] { return 60.0; };

            model = std::make_unique<OrvoModel>();
            shellComponent = std::make_unique<OrvoShellComponent> (*model, options);
            shellComponent->setBounds (0, 0, 1200, 860);
            shellComponent->setVisible (true);
            return *shellComponent;
        }

        // The token runs out one hour after the real time. The division turns milliseconds into
        // the seconds that the expiry is counted in.
        juce::String token() const
        {
            return api->issueToken ("ada@example.com", juce::Time::currentTimeMillis() / 1000 + 3600);
        }

        /** The visible state: card, main view, chrome words, loading overlay. */
        std::array<bool, 4> state() const
        {
            auto& s = *shellComponent;
            return { s.getSignInCard().isVisible(), s.getMainView().isVisible(),
                     s.getChromeBar().isSignedIn(), s.getLoadingOverlay().isVisible() };
        }

        ui::OrvoLookAndFeel look;
        // The second value is the real time, the same source that token() derives its expiry from.
        // After that the clock moves only when a test advances it.
        platform::ManualClock clock { 1000, juce::Time::currentTimeMillis() };
        std::shared_ptr<devservice::DemoApi> api;
        std::unique_ptr<ScopedEnv> google;
        std::unique_ptr<platform::ProtectedStore> previousStore;
        std::unique_ptr<platform::Shell> previousShell;
        std::unique_ptr<OrvoModel> model;
        std::unique_ptr<OrvoShellComponent> shellComponent;
    };

    using State = std::array<bool, 4>;
    const State signedOut { true, false, false, false };
    // The main view is already visible beneath the overlay while the library loads, so this state
    // differs from signedIn in the last flag alone.
    const State signedInLoading { false, true, true, true };
    const State signedIn { false, true, true, false };
} // namespace

//==============================================================================
TEST (ShellTables, ChromeWordsAndTrayWordsToPages)
{
    // The last two entries are values outside the enum. They must land on the library page rather
    // than on no page at all.
    const std::vector<std::pair<Nav, Page>> words {
        { Nav::library, Page::myProducts }, { Nav::store, Page::allProducts }, { Nav::samples, Page::samples },
        { Nav::talmo, Page::talmo }, { Nav::manage, Page::downloads }, { Nav::system, Page::settings },
        { (Nav) 9, Page::myProducts }, { (Nav) -1, Page::myProducts } };

    for (const auto& [nav, page] : words)
        EXPECT_EQ (shell::pageForNav (nav), page) << (int) nav;

    // Words are matched exactly, capitals included. Anything unknown goes to the settings page,
    // which is why "Updates" ends up there while "updates" does not.
    const std::vector<std::pair<const char*, Page>> tray {
        { "updates", Page::updates }, { "library", Page::myProducts }, { "samples", Page::samples },
        { "settings", Page::settings }, { "about", Page::settings }, { "?", Page::settings }, { "Updates", Page::settings } };

    for (const auto& [word, page] : tray)
        EXPECT_EQ (shell::pageForTrayWord (word), page) << word;
}

TEST (ShellTables, IntroReasons)
{
    struct Case { bool enabled; juce::StringArray arguments; const char* env; const char* reason; };

    // An empty reason means that nothing turns the intro off. The environment value is compared
    // without its surrounding spaces and without regard to case, but as a whole word: "  OFF  "
    // counts, "nope" does not count as "no".
    const std::vector<Case> cases {
        { true,  {},                          "",        "" },
        { true,  { "--no-intro" },            "",        "--no-intro" },
        { false, { "--no-intro" },            "",        "settings" },          // the preference is named first
        { false, {},                          "off",     "settings" },
        { true,  {},                          "  OFF  ", "ORVO_INTRO=  OFF  " }, // logged as read
        { true,  {},                          "0",       "ORVO_INTRO=0" },
        { true,  {},                          "False",   "ORVO_INTRO=False" },
        { true,  {},                          "no",      "ORVO_INTRO=no" },
        { true,  {},                          "on",      "" },
        { true,  {},                          "nope",    "" },
        { true,  { "--no-intro=1" },          "",        "" },                  // only the exact word counts
        { true,  { "briselorvo://auth?x=1" }, "",        "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (shell::introOffReason (c.enabled, c.arguments, c.env), juce::String (c.reason))
            << c.arguments.joinIntoString (" ") << " / " << c.env;
}

TEST (ShellTables, SessionUsable)
{
    // The arguments are token, expiry and present time in seconds. An expiry of 0 sets no limit.
    // Otherwise the expiry must lie strictly ahead: at 1000 a session ending at 1001 is usable,
    // one ending at 1000 is not. An empty token is refused whatever the expiry.
    EXPECT_TRUE (shell::sessionUsable ("t", 0, 1000));
    EXPECT_TRUE (shell::sessionUsable ("t", 1001, 1000));
    EXPECT_FALSE (shell::sessionUsable ("t", 1000, 1000));
    EXPECT_FALSE (shell::sessionUsable ("t", 999, 1000));
    EXPECT_FALSE (shell::sessionUsable ("", 0, 1000));
}

//==============================================================================
TEST_F (ShellTest, WithoutAStoredSessionTheCardShowsAndTheIntroLandsOnIt)
{
    // With no arguments and an empty ORVO_INTRO nothing switches the intro off, so it plays in
    // front of the card.
    auto& s = makeShell ({}, {});

    EXPECT_EQ (state(), signedOut);
    EXPECT_TRUE (s.getIntroOverlay().isPlaying());
    // The card covers the whole shell, the chrome's strip included. The main view is laid out even
    // while hidden and starts below the chrome: 860 less 48 leaves 812.
    EXPECT_EQ (s.getSignInCard().getBounds(), s.getLocalBounds());
    EXPECT_EQ (s.getChromeBar().getBounds(), juce::Rectangle<int> (0, 0, 1200, 48));
    EXPECT_EQ (s.getMainView().getBounds(), juce::Rectangle<int> (0, 48, 1200, 812));
    EXPECT_EQ (s.pendingPluginUpdates(), 0);
}

TEST_F (ShellTest, AStoredSessionGoesStraightToTheLibraryAndTheOverlayFadesWhenTheCatalogueIsThere)
{
    // The session has to be written before makeShell, since restoring it is part of building the
    // shell.
    ASSERT_TRUE (session::writeStoredSession ("ada@example.com", token()));
    auto& s = makeShell ();

    // The message loop has not run since the shell was built, so the catalogue cannot have arrived
    // yet and the overlay must be showing.
    EXPECT_EQ (state(), signedInLoading);
    EXPECT_EQ (model->email, "ada@example.com");
    EXPECT_EQ (s.getMainView().getCurrentPage(), Page::myProducts);
    EXPECT_TRUE (log.contains ("[Loading] shown"));
    EXPECT_TRUE (log.contains ("[Intro] off: --no-intro"));

    // The overlay is in front of the view, behind the intro.
    EXPECT_GT (s.getIndexOfChildComponent (&s.getLoadingOverlay()), s.getIndexOfChildComponent (&s.getMainView()));
    EXPECT_LT (s.getIndexOfChildComponent (&s.getLoadingOverlay()), s.getIndexOfChildComponent (&s.getIntroOverlay()));

    // The catalogue comes over real HTTP from the demo service, so this wait runs on real time
    // while the overlay's fade runs on the manual clock.
    ASSERT_TRUE (pumpUntil ([this] { return model->catalogueLoadedOnce; }));
    // The tick is given by hand. This first one notices that the library is there and starts the
    // fade; it does not hide the overlay yet.
    s.getLoadingOverlay().timerCallback();
    EXPECT_TRUE (log.anyContaining ("[Loading] library ready after "));
    // The fade takes 200 ms of the manual clock, so the next tick finds it finished, hides the
    // overlay and stops the timer.
    clock.advance (200);
    s.getLoadingOverlay().timerCallback();
    EXPECT_EQ (state(), signedIn);
    EXPECT_FALSE (s.getLoadingOverlay().isTimerRunning());
}

TEST_F (ShellTest, ExpiredOrUnreadableStoredSessionsShowTheCard)
{
    // One minute ago, so the first round's token is well formed and properly sealed but has run
    // out.
    const auto past = juce::Time::currentTimeMillis() / 1000 - 60;

    // The first round stores an expired session and the second a file that cannot be unsealed.
    // Both must end the same way: the card is shown and no token is kept in the model.
    for (int round = 0; round < 2; ++round)
    {
        if (round == 0)
            ASSERT_TRUE (session::writeStoredSession ("ada@example.com", api->issueToken ("ada@example.com", past)));
        else
            ASSERT_TRUE (session::sessionFile().replaceWithText ("not sealed at all"));

        // The first round has already used up the intro, so without this the second would find it
        // played.
        shell::resetIntroPlayedForTesting();
        auto& s = makeShell ({}, {});

        EXPECT_EQ (state(), signedOut) << round;
        EXPECT_TRUE (s.getIntroOverlay().isPlaying()) << round;
        EXPECT_TRUE (model->token.isEmpty()) << round;
        // The card has a request for the legal texts running from the start. It ends here because
        // the shell is destroyed on the next line, ahead of the wait in TearDown.
        ASSERT_TRUE (pumpUntil ([this] { return ! shellComponent->getSignInCard().isLegalRequestRunning(); }));
        shellComponent.reset();
    }
}

TEST_F (ShellTest, SignInSignOutAndASecondSignInWithTheLibraryAlreadyThere)
{
    auto& s = makeShell();
    ASSERT_EQ (state(), signedOut);

    // The card hands over the token even when it could not store it.
    s.getSignInCard().onSignedIn ("ada@example.com", token());
    EXPECT_EQ (state(), signedInLoading);
    EXPECT_EQ (model->email, "ada@example.com");
    EXPECT_TRUE (model->token.isNotEmpty());
    // This flag is what the second sign-in further down relies on: once the catalogue has been
    // loaded, the overlay has nothing to wait for.
    ASSERT_TRUE (pumpUntil ([this] { return model->catalogueLoadedOnce; }));

    // The callback above did not store anything itself, so a session is written here to give the
    // sign-out a file to remove.
    ASSERT_TRUE (session::writeStoredSession ("ada@example.com", model->token));
    s.signOut ({});
    EXPECT_EQ (state(), signedOut);
    EXPECT_TRUE (model->token.isEmpty());
    EXPECT_FALSE (session::sessionFile().exists());
    EXPECT_TRUE (log.contains ("[Session] token store cleared"));
    // An ordinary sign-out with an empty message leaves no notice, and the card is back on its
    // first step.
    EXPECT_TRUE (s.getSignInCard().getNotice().isEmpty());
    EXPECT_EQ (s.getSignInCard().getStep(), 0);

    // The log is emptied so that the line checked next can only come from the second sign-in.
    log.clear();
    s.getSignInCard().onSignedIn ("ada@example.com", token());
    EXPECT_TRUE (log.contains ("[Loading] not shown: the library was already there"));
    // No loading state in between: the view is complete at once, without any run of the message
    // loop.
    EXPECT_EQ (state(), signedIn);
}

TEST_F (ShellTest, ARenewedSessionAndAFailedClearAreShownOnTheCard)
{
    auto& s = makeShell();
    s.getSignInCard().onSignedIn ("ada@example.com", token());
    ASSERT_TRUE (pumpUntil ([this] { return ! model->catalogueLoading; }));

    // A folder in the session file's place cannot be deleted as a file.
    ASSERT_TRUE (session::sessionFile().getChildFile ("keep").create().wasOk());

    s.getMainView().onSessionRenewed();
    EXPECT_EQ (state(), signedOut);
    EXPECT_TRUE (log.contains ("[Session] token store clear FAILED"));
    // Both messages are kept and joined by a space, the reason for the sign-out first and the
    // failed clear second. The user is signed out in either case; only the stored copy remains.
    EXPECT_EQ (s.getSignInCard().getNotice(),
               "Your Brisel connection was renewed. Sign in again to continue. "
               "Signed out, but the stored session could not be removed from this computer.");

    // With the folder gone the next sign-out can clear the store, so its notice has to be empty
    // again and must not carry over the earlier text.
    session::sessionFile().deleteRecursively();
    s.getSignInCard().onSignedIn ("ada@example.com", token());
    s.getMainView().onSignOut();
    EXPECT_EQ (state(), signedOut);
    EXPECT_TRUE (s.getSignInCard().getNotice().isEmpty());
}

TEST_F (ShellTest, ChromeWordsAndTrayDestinationsSwitchPages)
{
    auto& s = makeShell();

    // Nobody is signed in, so the request is logged and dropped. It is not kept for later either:
    // after the sign-in the page is chosen afresh.
    s.openTrayDestination ("updates");
    EXPECT_TRUE (log.contains ("[Tray] updates -> signed out, the Sign in card stays"));
    EXPECT_EQ (state(), signedOut);

    s.getSignInCard().onSignedIn ("ada@example.com", token());
    ASSERT_TRUE (pumpUntil ([this] { return ! model->catalogueLoading; }));

    // Library comes last because the view opens on that page after a sign-in. As the first entry
    // its click would pass without any switch.
    const std::vector<std::pair<Nav, Page>> words {
        { Nav::store, Page::allProducts }, { Nav::samples, Page::samples }, { Nav::talmo, Page::talmo },
        { Nav::manage, Page::downloads }, { Nav::system, Page::settings }, { Nav::library, Page::myProducts } };

    for (const auto& [nav, page] : words)
    {
        // triggerClick only posts the click to the message queue, so the page changes once the
        // loop runs and has to be waited for.
        s.getChromeBar().getWord (nav).triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return s.getMainView().getCurrentPage() == page; })) << (int) nav;
        EXPECT_EQ (s.getChromeBar().getNav(), nav);
        EXPECT_NE (s.getMainView().getPage(), nullptr);
        EXPECT_TRUE (s.getMainView().getPage()->isVisible());
    }

    // Unlike a click on a chrome word, a tray destination takes effect within the call, so no wait
    // is needed before the check.
    s.openTrayDestination ("about");
    EXPECT_EQ (s.getMainView().getCurrentPage(), Page::settings);
    EXPECT_TRUE (log.contains ("[Tray] about -> page " + ui::pageTitle (Page::settings)));

    s.openTrayDestination ("updates");
    EXPECT_EQ (s.getMainView().getCurrentPage(), Page::updates);
    // The updates page has no chrome word of its own; the bar marks manage for it.
    EXPECT_EQ (s.getChromeBar().getNav(), Nav::manage);
    // Loading had ended before the chrome clicks, so the flag being set again shows that this call
    // started a new fetch.
    EXPECT_TRUE (model->catalogueLoading) << "the tray's updates refreshes the catalogue";

    s.openTrayDestination ("library");
    EXPECT_EQ (s.getMainView().getCurrentPage(), Page::myProducts);
}

TEST_F (ShellTest, TrayCountDeepLinksAndTheIntroOncePerProcess)
{
    auto& s = makeShell ({}, {});
    EXPECT_TRUE (s.getIntroOverlay().isPlaying());

    // The result tells whether the text has the form of a sign-in link, not whether the sign-in
    // was accepted. A wrong state value is therefore still answered with true.
    EXPECT_FALSE (s.handleDeepLink ("hello"));
    EXPECT_TRUE (s.handleDeepLink ("briselorvo://auth?code=abc&state=nope")); // dropped by the card, still its form

    s.getSignInCard().onSignedIn ("ada@example.com", token());
    // The catalogue must have arrived before the cards are set by hand, or its arrival could
    // replace them.
    ASSERT_TRUE (pumpUntil ([this] { return ! model->catalogueLoading; }));

    CatalogCard outdated;
    outdated.id = "vexel";
    outdated.type = "plugin";
    outdated.installed = true;
    outdated.installedVersion = "1.0.0";
    outdated.latestVersion = "1.2.0";
    // The same outdated plugin stands here twice and counts as two: the number goes by cards, not
    // by distinct ids. Each counts because 1.2.0 is newer than the installed 1.0.0.
    model->cards = { outdated, outdated };
    EXPECT_EQ (s.pendingPluginUpdates(), 2);

    // The intro played when this shell was built, so a further request in the same process is only
    // logged.
    s.maybePlayIntro (false);
    EXPECT_TRUE (log.contains ("[Intro] already played in this process - not replayed"));

    s.signOut ({});
    // Two updates were pending a moment ago; signed out, the tray must not go on showing a count.
    EXPECT_EQ (s.pendingPluginUpdates(), 0);
}

//==============================================================================
TEST (LoadingOverlay, GivesUpAfter25SecondsAndFades)
{
    LogCapture log;
    platform::ManualClock clock;
    ui::OrvoLoadingOverlay overlay (clock);
    overlay.setBounds (0, 0, 800, 600);

    float progress = 0.5f;
    // The three arguments are the question whether the library is ready, the progress to draw and
    // whether motion is reduced. Both functions are asked again on later ticks, so what they
    // capture has to live as long as the overlay uses them.
    overlay.show ([] { return false; }, [&progress] { return progress; }, false);
    ASSERT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isTimerRunning());
    EXPECT_TRUE (log.contains ("[Loading] shown"));

    overlay.timerCallback();
    // A progress of 0.5 gives a target of 0.5 * 0.84 + 0.08 = 0.5. Each tick covers 12 percent of
    // the remaining way, so the first one moves the bar from 0 to 0.06.
    EXPECT_NEAR (overlay.getShownProgress(), (0.5f * 0.84f + 0.08f) * 0.12f, 1.0e-5);

    // The limit is tested on both sides: 25000 ms still waits, and one more millisecond gives up.
    clock.advance (25000);
    overlay.timerCallback();
    EXPECT_FALSE (overlay.isFading()) << "25 s exactly is not past the limit";

    clock.advance (1);
    overlay.timerCallback();
    EXPECT_TRUE (overlay.isFading());
    EXPECT_TRUE (log.contains ("[Loading] gave up after 25001 ms -> fade 200 ms"));
    // The tick that starts the fade leaves the overlay fully opaque; the alpha only drops on later
    // ones.
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 1.0f);

    // Halfway through the 200 ms, smoothstep (0.5) is 0.25 * (3 - 1) = 0.5, so half the alpha is
    // left. An 8-bit alpha cannot hold 0.5 exactly, hence the tolerance.
    clock.advance (100);
    overlay.timerCallback();
    EXPECT_NEAR (overlay.getAlpha(), 0.5f, 0.01f);   // 1 - smoothstep (0.5), kept in 8 bits
    EXPECT_TRUE (overlay.isVisible());

    // At the full 200 ms the overlay hides itself and stops its timer, so a hidden overlay costs
    // no ticks.
    clock.advance (100);
    overlay.timerCallback();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
    // One line for being shown and one for giving up; the end of the fade writes none.
    EXPECT_EQ (log.count ("[Loading] "), 2);
}

TEST (LoadingOverlay, ReadyAlreadyOrLaterAndReducedMotion)
{
    LogCapture log;
    platform::ManualClock clock;
    ui::OrvoLoadingOverlay overlay (clock);
    overlay.setBounds (0, 0, 800, 600);

    // The question is asked before anything is shown, so an overlay with nothing to wait for
    // neither flashes up nor starts its timer.
    overlay.show ([] { return true; }, [] { return 0.0f; }, false);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_TRUE (log.contains ("[Loading] not shown: the library was already there"));

    bool ready = false;
    overlay.show ([&ready] { return ready; }, [] { return 0.5f; }, true);
    overlay.timerCallback();
    EXPECT_FLOAT_EQ (overlay.getShownProgress(), 0.5f * 0.84f + 0.08f) << "reduced motion jumps to the target";

    // The time in the log line counts from show() to the tick that noticed the library, here 1234
    // ms.
    clock.advance (1234);
    ready = true;
    overlay.timerCallback();
    // Readiness fills the bar completely. While waiting it cannot get beyond 0.84 + 0.08 = 0.92.
    EXPECT_FLOAT_EQ (overlay.getShownProgress(), 1.0f);
    EXPECT_TRUE (log.contains ("[Loading] library ready after 1234 ms -> fade 200 ms"));

    // A progress outside 0..1 never draws the bar past its track.
    overlay.show ([] { return false; }, [] { return 7.0f; }, true);
    // show() was called again during the previous fade and starts afresh: the bar, full a moment
    // ago, is measured anew. The progress of 7 is held to 1, which gives 0.92.
    overlay.timerCallback();
    EXPECT_FLOAT_EQ (overlay.getShownProgress(), 0.92f);
}

TEST (LoadingOverlay, TakesEveryClickWhileShown)
{
    platform::ManualClock clock;
    juce::Component parent;
    juce::Component below;
    ui::OrvoLoadingOverlay overlay (clock);
    parent.setBounds (0, 0, 400, 300);
    parent.setVisible (true);
    below.setBounds (parent.getLocalBounds());
    overlay.setBounds (parent.getLocalBounds());
    // The overlay is added second and hidden, so it lies in front of its sibling but gets no
    // clicks until show() makes it visible.
    parent.addAndMakeVisible (below);
    parent.addChildComponent (overlay);

    EXPECT_EQ (parent.getComponentAt (200, 150), &below);
    overlay.show ([] { return false; }, [] { return 0.0f; }, true);
    EXPECT_EQ (parent.getComponentAt (200, 150), &overlay);
    // The overlay must not claim to be opaque, or the components behind it would not be painted
    // while it is see-through.
    EXPECT_FALSE (overlay.isOpaque());
}

//==============================================================================
TEST (ServiceRoot, InstallsTheProgramsServicesAndPutsBackWhatWasThere)
{
    // Recorders are installed first so that there is something known to come back. OrvoServices
    // replaces them while it lives, and its destructor has to reinstall the very same objects.
    ScopedDataFolders folders;
    auto recordingClipboard = std::make_unique<RecordingClipboard>();
    // Ownership moves away in the install call, so a plain pointer is kept just for comparing
    // addresses. The same is done for the checker and the registry.
    auto* clipboardBefore = recordingClipboard.get();
    auto previousClipboard = installClipboard (std::move (recordingClipboard));
    auto checker = std::make_unique<platform::RecordingSignatureChecker> (platform::SignatureReport {});
    auto* checkerBefore = checker.get();
    auto previousChecker = platform::installSignatureChecker (std::move (checker));
    auto registry = std::make_unique<platform::MemoryUninstallRegistry>();
    auto* registryBefore = registry.get();
    auto previousRegistry = platform::installUninstallRegistry (std::move (registry));

    {
        // The inner block ends the services' life before the checks below it; the restoring
        // happens in the destructor.
        OrvoServices services;
        EXPECT_NE (&clipboard(), clipboardBefore);
        EXPECT_NE (dynamic_cast<FunctionClipboard*> (&clipboard()), nullptr) << "the desktop's clipboard";
        EXPECT_NE (dynamic_cast<platform::OsslSigncodeChecker*> (&platform::signatureChecker()), nullptr);
        EXPECT_NE (dynamic_cast<platform::FileUninstallRegistry*> (&platform::uninstallRegistry()), nullptr);
        EXPECT_TRUE (services.getModel().email.isEmpty());
    }

    // Comparing addresses shows that the earlier objects themselves returned, not fresh ones of
    // the same type.
    EXPECT_EQ (&clipboard(), clipboardBefore);
    EXPECT_EQ (&platform::signatureChecker(), checkerBefore);
    EXPECT_EQ (&platform::uninstallRegistry(), registryBefore);

    // What was installed before the test goes back in the reverse order of the installs above.
    platform::installUninstallRegistry (std::move (previousRegistry));
    platform::installSignatureChecker (std::move (previousChecker));
    installClipboard (std::move (previousClipboard));
}

//==============================================================================
// The self-update strip in the shell: its place among the children, the band it takes at the bottom
// and the overlay's verdict line. The stand-in offers a newer build than the one the shell names.
TEST_F (ShellTest, TheUpdateStripLiesAboveTheViewsAndBelowTheOverlaysAndTakesItsBand)
{
    auto& s = makeShell();

    // A child's index is its place from back to front, so the list reads from the rearmost
    // component to the intro in front of everything.
    const std::vector<juce::Component*> order { &s.getSignInCard(), &s.getMainView(), &s.getChromeBar(), &s.getUpdateBar(),
                                                &s.getUpdateOverlay(), &s.getLoadingOverlay(), &s.getIntroOverlay() };
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ (s.getIndexOfChildComponent (order[i]), (int) i) << i;

    EXPECT_FALSE (s.getUpdateBar().isVisible());
    EXPECT_FALSE (s.getUpdateOverlay().isVisible());
    // The check starts while the shell is being built, before the message loop has run; the strip
    // appears only with the answer.
    EXPECT_TRUE (log.anyContaining ("[Update] launch check: installed=0.13.23 build=31 stamp=0.13.23.31 product=orvo"));

    ASSERT_TRUE (pumpUntil ([&] { return s.getUpdateBar().getState() == ui::OrvoUpdateBar::available; }));
    EXPECT_TRUE (log.anyContaining ("[Update] verdict=update-available installed=0.13.23"));
    // The large overlay is never shown here. The log line merely records what it would have done,
    // next to what the strip did.
    EXPECT_TRUE (log.contains ("[Update] overlay retired (strip only), would have been SHOWN bar=SHOWN"));
    EXPECT_FALSE (s.getUpdateOverlay().isVisible());

    // The band's 96 px leave the card and the view; the strip sits 16 px in from the right, 16 below the band's top.
    const auto width = s.getUpdateBar().preferredWidth();
    ASSERT_GT (width, 0);
    // With a shell 860 high the band starts at 764 and the strip at 780. Its 64 px end at 844,
    // which leaves 16 px free below as well.
    EXPECT_EQ (s.getUpdateBar().getBounds(), juce::Rectangle<int> (1200 - 16 - width, 860 - 96 + 16, width, 64));
    // The band is taken from the card and from the main view, 860 - 96 = 764 and 764 - 48 = 716.
    // The chrome and the overlays keep their full size.
    EXPECT_EQ (s.getSignInCard().getBounds(), juce::Rectangle<int> (0, 0, 1200, 764));
    EXPECT_EQ (s.getMainView().getBounds(), juce::Rectangle<int> (0, 48, 1200, 716));
    EXPECT_EQ (s.getChromeBar().getBounds(), juce::Rectangle<int> (0, 0, 1200, 48));
    EXPECT_EQ (s.getUpdateOverlay().getBounds(), s.getLocalBounds());
    EXPECT_EQ (s.getLoadingOverlay().getBounds(), s.getLocalBounds());

    // Narrower than the strip wants: it is cut to the width less 32, and to nothing below that.
    s.setSize (200, 500);
    // 200 less 32 leaves 168 for the strip, and the band starts at 500 - 96 = 404, so the strip's
    // top is at 420.
    EXPECT_EQ (s.getUpdateBar().getBounds(), juce::Rectangle<int> (16, 500 - 96 + 16, 168, 64));
    // 20 less 32 would be negative and is held at 0. The 96 px band does not fit into 60, so it
    // starts at the top and leaves the card no height.
    s.setSize (20, 60);
    EXPECT_EQ (s.getUpdateBar().getBounds(), juce::Rectangle<int> (16, 16, 0, 64)) << "a band taller than the shell takes it all";
    EXPECT_EQ (s.getSignInCard().getHeight(), 0);
    // The full size is restored because the bounds checked after the click are those of a 1200 by
    // 860 shell.
    s.setSize (1200, 860);

    // LATER hides the strip and gives the band back; the verdict line says so.
    log.clear();
    auto* later = s.getUpdateBar().findChildWithID (ui::OrvoUpdateBar::laterButtonId);
    ASSERT_NE (later, nullptr);
    // The click is posted, so the strip is still visible until the loop has run.
    dynamic_cast<juce::Button*> (later)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! s.getUpdateBar().isVisible(); }));
    EXPECT_TRUE (log.contains ("[Update] overlay retired (strip only), would have been hidden bar=hidden"));
    EXPECT_EQ (s.getSignInCard().getBounds(), s.getLocalBounds());
    EXPECT_EQ (s.getMainView().getBounds(), juce::Rectangle<int> (0, 48, 1200, 812));
}

TEST_F (ShellTest, WhileTheIntroPlaysTheOverlayIsOnlyHiddenAndItsVerdictIsLoggedWhenTheIntroEnds)
{
    auto& s = makeShell ({}, {});
    ASSERT_TRUE (s.getIntroOverlay().isPlaying());

    // The answer may arrive during the intro, and the strip takes its new state at once. Only the
    // overlay's verdict is held back.
    ASSERT_TRUE (pumpUntil ([&] { return s.getUpdateBar().getState() == ui::OrvoUpdateBar::available; }));
    EXPECT_EQ (log.count ("[Update] overlay retired"), 0) << "not while the intro plays";
    EXPECT_FALSE (s.getUpdateOverlay().isVisible());

    // Each round moves the clock on by 16 ms and then draws a frame. The limit of 2000 rounds, 32
    // s of manual time, makes an intro that never ends fail the test instead of hanging it.
    for (int frame = 0; frame < 2000 && s.getIntroOverlay().isPlaying(); ++frame)
    {
        clock.advance (16);
        s.getIntroOverlay().displayFrame();
    }

    ASSERT_FALSE (s.getIntroOverlay().isPlaying());
    EXPECT_TRUE (log.contains ("[Update] overlay retired (strip only), would have been SHOWN bar=SHOWN"));
    // The held-back verdict is written exactly once, by the end of the intro.
    EXPECT_EQ (log.count ("[Update] overlay retired"), 1);
}

TEST_F (ShellTest, AReminderInTheFutureRetiresTheOverlayAsHiddenBesideAShownStrip)
{
    // The reminder is a time in whole seconds, here one day ahead. It is set before the shell is
    // built so that the launch check already finds it.
    ASSERT_TRUE (prefs::setValue ("update_remind_after", juce::var ((juce::int64) (juce::Time::currentTimeMillis() / 1000 + 86400))));
    auto& s = makeShell();

    ASSERT_TRUE (pumpUntil ([&] { return s.getUpdateBar().getState() == ui::OrvoUpdateBar::available; }));
    // The reminder silences the overlay alone: the same offer still shows the strip.
    EXPECT_TRUE (log.contains ("[Update] overlay retired (strip only), would have been hidden bar=SHOWN"));
}

TEST_F (ShellTest, WithoutTheIntroTheCardWaitsForTheWindowsKeysAndStopsOnceSignedIn)
{
    auto& s = makeShell();
    EXPECT_TRUE (s.isWaitingToFocusTheCard()) << "no intro hands the card the keys";

    // The sign-in has to end the waiting, or a window activated later would move the keys from the
    // main view to the hidden card.
    s.getSignInCard().onSignedIn ("ada@example.com", token());
    EXPECT_FALSE (s.isWaitingToFocusTheCard()) << "the main view's keys are never taken for the card";
    ASSERT_TRUE (pumpUntil ([this] { return ! model->catalogueLoading; }));

    // The old shell goes first because makeShell replaces the model it refers to.
    shellComponent.reset();
    shell::resetIntroPlayedForTesting();
    auto& withIntro = makeShell ({}, {});
    EXPECT_TRUE (withIntro.getIntroOverlay().isPlaying());
    EXPECT_FALSE (withIntro.isWaitingToFocusTheCard()) << "the intro's end focuses the card";
}

//==============================================================================
namespace
{
    /** Whether the framework's desktop mouse poll is running. Every live text editor keeps it going
        at 10 Hz; the desktop's timer is a private base, reached by the one cast that allows that. */
    bool desktopMousePollRunning()
    {
        return ((const juce::Timer&) juce::Desktop::getInstance()).isTimerRunning();
    }

    // Gives null when there is no such child or it is no text editor. The fields are looked up
    // afresh after each trip to the tray, since the earlier editors, and pointers to them, are
    // gone by then.
    juce::TextEditor* field (juce::Component& parent, const juce::String& id)
    {
        return dynamic_cast<juce::TextEditor*> (parent.findChildWithID (id));
    }
}

TEST_F (ShellTest, InTheTrayNoTextEditorKeepsTheMousePollAndTheCardComesBackAsItWas)
{
    auto& s = makeShell();
    auto& card = s.getSignInCard();
    ASSERT_NE (field (card, "emailEditor"), nullptr);
    // Text and caret are set to values a new field would not have, so finding them again later
    // shows that they were carried over.
    field (card, "emailEditor")->setText ("ada@example.com");
    field (card, "emailEditor")->setCaretPosition (3);
    EXPECT_TRUE (desktopMousePollRunning());

    // Going to the tray destroys the editors rather than hiding them, because a live editor keeps
    // the mouse poll running even when it cannot be seen.
    s.windowHiddenToTray();
    EXPECT_TRUE (s.isInTray());
    EXPECT_FALSE (shell::holdsTextEditor (s)) << "the card's fields or the hidden stage's search still exist";
    EXPECT_FALSE (desktopMousePollRunning());
    EXPECT_FALSE (s.isWaitingToFocusTheCard());

    s.windowBackFromTray();
    ASSERT_NE (field (card, "emailEditor"), nullptr);
    EXPECT_EQ (field (card, "emailEditor")->getText(), "ada@example.com");
    EXPECT_EQ (field (card, "emailEditor")->getCaretPosition(), 3);
    EXPECT_TRUE (field (card, "emailEditor")->isVisible());
    // Both fields are created again, but the visible one still follows the step the card is on.
    EXPECT_FALSE (field (card, "codeEditor")->isVisible());
    EXPECT_EQ (card.getStep(), 0);
    EXPECT_TRUE (s.isWaitingToFocusTheCard()) << "the card takes the keys again once the window has them";
    EXPECT_TRUE (desktopMousePollRunning());

    // On the code step: a result that arrives while in the tray lands on the released fields.
    card.sendLoginCode();
    // The request must still be running when the window goes away, otherwise the answer would not
    // arrive while the fields are missing.
    ASSERT_TRUE (card.isBusy());
    s.windowHiddenToTray();
    ASSERT_TRUE (pumpUntil ([&] { return ! card.isBusy(); }));
    // The step moves on although there are no fields to show it; they are arranged for the new
    // step when the window returns.
    EXPECT_EQ (card.getStep(), 1) << card.getNotice();
    EXPECT_FALSE (shell::holdsTextEditor (s));

    s.windowBackFromTray();
    auto* code = field (card, "codeEditor");
    ASSERT_NE (code, nullptr);
    EXPECT_TRUE (code->isVisible());
    EXPECT_TRUE (code->isEnabled());
    EXPECT_FALSE (field (card, "emailEditor")->isVisible());
    EXPECT_EQ (card.getEmail(), "ada@example.com");

    code->setText ("123");
    s.windowHiddenToTray();
    s.windowBackFromTray();
    EXPECT_EQ (field (card, "codeEditor")->getText(), "123");
    // Putting the text back must also bring the button to the state that fits it, so an incomplete
    // code does not become sendable through a trip to the tray.
    EXPECT_FALSE (card.findChildWithID ("verifyButton")->isEnabled()) << "three digits are no code";
}

TEST_F (ShellTest, InTheTrayTheStageGivesWayAndComesBackWithItsSelectionAndSearch)
{
    auto& s = makeShell();
    s.getSignInCard().onSignedIn ("ada@example.com", token());
    // More than one product is needed, so that choosing the last one differs from resting on the
    // first.
    ASSERT_TRUE (pumpUntil ([this] { return ! model->catalogueLoading && model->cards.size() > 1; }));

    s.getChromeBar().getWord (Nav::store).triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return s.getMainView().getStageScreen() != nullptr
                                         && s.getMainView().getCurrentPage() == Page::allProducts; }));
    const auto chosen = model->cards.back().id;
    s.getMainView().getStageScreen()->selectProduct (chosen);
    // The second argument has the editor send its change message; without it the rail would not
    // hear of the new search.
    s.getMainView().getStageScreen()->getRail().getSearchField().getEditor().setText ("a", true);
    pumpBriefly();

    s.windowHiddenToTray();
    EXPECT_FALSE (shell::holdsTextEditor (s));
    EXPECT_FALSE (desktopMousePollRunning());
    // The whole stage screen is given up, since its search field would keep the poll alive even on
    // a page nobody sees.
    EXPECT_EQ (s.getMainView().getStageScreen(), nullptr);

    s.windowBackFromTray();
    // The stage is a new object, so the pointer has to be fetched again.
    auto* stage = s.getMainView().getStageScreen();
    ASSERT_NE (stage, nullptr);
    EXPECT_EQ (s.getMainView().getCurrentPage(), Page::allProducts);
    EXPECT_EQ (s.getChromeBar().getNav(), Nav::store);
    EXPECT_EQ (stage->getSelectedId(), chosen);
    // The search text comes back by way of the message loop, hence the wait; page, chrome word and
    // selection are there at once.
    EXPECT_TRUE (pumpUntil ([&] { return stage->getRail().getSearchText() == "a"; }));
    EXPECT_TRUE (desktopMousePollRunning());

    // A tray destination comes after the window is back, and wins.
    s.windowHiddenToTray();
    s.windowBackFromTray();
    s.openTrayDestination ("updates");
    EXPECT_EQ (s.getMainView().getCurrentPage(), Page::updates);

    // A page without a text field stays as it is.
    auto* updates = s.getMainView().getPage();
    s.windowHiddenToTray();
    // The same address before, during and after shows that the page was neither destroyed nor
    // rebuilt.
    EXPECT_EQ (s.getMainView().getPage(), updates);
    s.windowBackFromTray();
    EXPECT_EQ (s.getMainView().getPage(), updates);

    // Signed out and in again while in the tray: the new library waits for the window too.
    s.getChromeBar().getWord (Nav::library).triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return s.getMainView().getCurrentPage() == Page::myProducts; }));
    s.windowHiddenToTray();
    // Signing in would normally build the library with its search field. In the tray that has to
    // wait, or the mouse poll would start again behind a hidden window.
    s.signOut ({});
    s.getSignInCard().onSignedIn ("ada@example.com", token());
    EXPECT_FALSE (shell::holdsTextEditor (s));
    s.windowBackFromTray();
    EXPECT_EQ (s.getMainView().getCurrentPage(), Page::myProducts);
    // The return of the window creates the stage that the sign-in had put off.
    EXPECT_NE (s.getMainView().getStageScreen(), nullptr);
}
