/*
 * Tests the download dock from its pure functions up to the live component. dockViewFor() turns an
 * activity row into texts, a progress value, a phase and button flags, and the first tests feed it
 * rows built by hand. The fixture tests set fields on a real model, and the dock refreshes when
 * the model notifies it or when refresh() is called. Notifications arrive through the message
 * loop, while time passes only when the manual clock is advanced. Phases in the tests are 0
 * hidden, 1 downloading, 2 paused, 3 complete, 4 failed and 5 ready to install.
 */
#include "base/SizeText.h"
#include "model/DelayedCall.h"
#include "model/InstallerFile.h"
#include "platform/Shell.h"
#include "model/OrvoModel.h"
#include "platform/Clock.h"
#include "store/OrvoDock.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;

namespace
{

// Spelled as bytes and read explicitly as UTF-8, so the result does not depend on the encoding the
// compiler assumes for the source.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// Only installs the clock and does not own it, so the clock must be declared first and outlive
// this object.
struct ScopedClock
{
    explicit ScopedClock (platform::Clock& clock) { platform::setClockForTesting (&clock); }
    ~ScopedClock() { platform::setClockForTesting (nullptr); }
};

// The smallest running row: no sizes, speed or time are known. Each case changes only the fields
// it is about.
OrvoModel::ActivityRow activeRow()
{
    OrvoModel::ActivityRow row;
    row.active = true;
    row.title = "Glima";
    row.kindWord = "plugin installer";
    return row;
}

CatalogCard card (const juce::String& id, const juce::String& name, const juce::String& accent = {})
{
    CatalogCard c;
    c.id = id;
    c.name = name;
    c.accent = accent;
    return c;
}

TEST (DockView, DetailLinesAndProgressFollowTheRow)
{
    struct Case
    {
        const char* what;
        std::function<void (OrvoModel::ActivityRow&)> setUp;
        juce::String status, detail;
        float progress;
    };

    // Sizes are formatted by the same function the dock uses, so these tests check how the line is
    // composed and not how a size is written.
    const juce::String mb = face::sizeText (1048576);
    // The file shown is the one in progress, so it is one more than those done, up to the total: 0
    // of 2 gives 1/2 and 3 of 3 stays 3/3. Time is minutes and seconds, so 65 s is 01:05. 400000 s
    // would be 6666:40 and is capped at 5999:59.
    const Case cases[] = {
        { "nothing known", [] (auto&) {}, "PLUGIN INSTALLER", "ESTIMATING...", -1.0f },
        { "no total, bytes done", [] (auto& r) { r.bytesDone = 1048576; },
          "PLUGIN INSTALLER", "ESTIMATING..." + dot + mb + " DOWNLOADED", -1.0f },
        { "three of three files", [] (auto& r) { r.jobsTotal = 3; r.jobsDone = 3; r.secondsLeft = 65; },
          "3/3 FILES", "01:05 LEFT", -1.0f },
        { "first of two files, queued", [] (auto& r) { r.jobsTotal = 2; r.jobsDone = 0; r.queuedCount = 2; r.secondsLeft = 400000; },
          "1/2 FILES" + dot + "2 QUEUED", "5999:59 LEFT", -1.0f },
        { "just under the MB switch", [] (auto& r) { r.bytesPerSecond = 921599; r.secondsLeft = 0; },
          "PLUGIN INSTALLER", "900 KB/S" + dot + "00:00 LEFT", -1.0f },
        { "at the MB switch", [] (auto& r) { r.bytesPerSecond = 921600; r.secondsLeft = 0; },
          "PLUGIN INSTALLER", "0.9 MB/S" + dot + "00:00 LEFT", -1.0f },
        { "half of the bytes", [] (auto& r) { r.bytesDone = 1048576; r.bytesTotal = 2097152; r.kindWord = {}; },
          "DOWNLOAD", "ESTIMATING..." + dot + mb + " OF " + face::sizeText (2097152), 0.5f },
        { "phase text wins", [] (auto& r) { r.phaseText = "CHECKING"; r.bytesTotal = 10; r.bytesDone = 20; },
          "PLUGIN INSTALLER", "CHECKING", 1.0f },
    };

    for (const auto& c : cases)
    {
        auto row = activeRow();
        c.setUp (row);
        const auto view = face::dockViewFor (row);
        EXPECT_TRUE (view.visible) << c.what;
        EXPECT_EQ (view.phase, 1) << c.what;
        EXPECT_EQ (view.title, "GLIMA") << c.what;
        EXPECT_EQ (view.status, c.status) << c.what;
        // The unit changes at 900 * 1024 = 921600 bytes per second. One byte less still rounds to
        // 900 KB/S, while the limit itself is 0.88 of a megabyte and shows as 0.9 MB/S.
        EXPECT_EQ (view.detail, c.detail) << c.what;
        // Without a total the progress is -1, meaning unknown and not zero. More bytes than the
        // total, such as 20 of 10, are cut to 1.
        EXPECT_FLOAT_EQ (view.progress, c.progress) << c.what;
        EXPECT_TRUE (view.showProgress && view.canPause && view.canCancel) << c.what;
    }
}

TEST (DockView, PausedMaxDeviceFailedReadyAndFinishedRows)
{
    // The row is paused without being active, so the paused flag alone is enough for phase 2.
    OrvoModel::ActivityRow paused;
    paused.paused = true;
    paused.title = "Skarde";
    auto view = face::dockViewFor (paused);
    EXPECT_EQ (view.phase, 2);
    EXPECT_EQ (view.status, "PAUSED");
    EXPECT_EQ (view.detail, "PAUSED") << "a paused row with no sizes shows PAUSED on both sides of the dot";
    EXPECT_FLOAT_EQ (view.progress, -1.0f);
    EXPECT_TRUE (view.canPause && view.canCancel && view.showProgress);

    paused.bytesDone = 512;
    paused.bytesTotal = 1024;
    paused.bytesPerSecond = 5000; // speed and time left are left out while paused
    EXPECT_EQ (face::dockDetailLine (paused), face::sizeText (512) + " OF " + face::sizeText (1024));

    // The device row takes its progress from its own fraction: 0.25 is expected although the bytes
    // would give 0.9. It can be neither paused nor cancelled.
    auto max = activeRow();
    max.maxDeviceRow = true;
    max.fraction = 0.25f;
    max.bytesTotal = 100;
    max.bytesDone = 90;
    view = face::dockViewFor (max);
    EXPECT_EQ (view.phase, 1);
    EXPECT_FLOAT_EQ (view.progress, 0.25f);
    EXPECT_FALSE (view.canPause);
    EXPECT_FALSE (view.canCancel);

    struct Case
    {
        juce::String failure;
        ContentDownloader::ErrorKind kind;
        juce::String ready, finished;
        int phase;
        juce::String title, status, detail;
        float progress;
    };

    // The order of precedence is failure, ready installer, finished title, hidden. A cancelled
    // download does not count as a failure although it carries a text, so the row falls through to
    // whatever comes next. An unreachable server gets a fixed sentence, while the failed check
    // shows its own text in capitals.
    const Case cases[] = {
        { "Download check failed. Please try again or contact support.", ContentDownloader::ErrorKind::none, "Braxo", {}, 4, "GLIMA", "DOWNLOAD FAILED",
          "DOWNLOAD CHECK FAILED. PLEASE TRY AGAIN OR CONTACT SUPPORT.", -1.0f },
        { "Couldn't reach the server", ContentDownloader::ErrorKind::unreachable, {}, {}, 4, "GLIMA", "DOWNLOAD FAILED",
          "DOWNLOAD FAILED" + dot + "BRISEL SERVICES COULD NOT BE REACHED", -1.0f },
        { "Download cancelled", ContentDownloader::ErrorKind::cancelled, "Braxo", "Ostrel", 5, "BRAXO", "READY TO INSTALL", {}, 1.0f },
        { "Download cancelled", ContentDownloader::ErrorKind::cancelled, {}, "Ostrel", 3, "OSTREL", "DOWNLOAD COMPLETE", {}, -1.0f },
        { "Download cancelled", ContentDownloader::ErrorKind::cancelled, {}, {}, 0, {}, {}, {}, -1.0f },
        { {}, ContentDownloader::ErrorKind::none, {}, {}, 0, {}, {}, {}, -1.0f },
    };

    for (const auto& c : cases)
    {
        OrvoModel::ActivityRow row;
        row.title = "Glima";
        row.failureText = c.failure;
        row.failure.kind = c.kind;
        row.readyInstallerTitle = c.ready;
        row.justFinishedTitle = c.finished;
        view = face::dockViewFor (row);
        EXPECT_EQ (view.phase, c.phase) << c.failure;
        // Visibility follows from the phase alone: phase 0 is the only hidden one.
        EXPECT_EQ (view.visible, c.phase != 0) << c.failure;
        EXPECT_EQ (view.title, c.title) << c.failure;
        EXPECT_EQ (view.status, c.status) << c.failure;
        EXPECT_EQ (view.detail, c.detail) << c.failure;
        EXPECT_FLOAT_EQ (view.progress, c.progress) << c.failure;
        // None of these rows is running or paused, so there is nothing to show progress for, to
        // pause or to cancel. This holds even for the ready row, whose progress is 1.
        EXPECT_FALSE (view.showProgress || view.canPause || view.canCancel) << c.failure;
    }
}

TEST (DockView, LogLineNamesPhaseBarProductAndCounts)
{
    // The log line takes the phase and the title from the view and the raw counts from the row,
    // which is why the function needs both.
    auto row = activeRow();
    row.bytesDone = 5;
    row.bytesTotal = 10;
    row.queuedCount = 2;
    EXPECT_EQ (face::dockLogLine (face::dockViewFor (row), row),
               "[DownloadBar] phase=downloading bar=shown product=GLIMA done=5 total=10 queued=2");

    OrvoModel::ActivityRow idle;
    EXPECT_EQ (face::dockLogLine (face::dockViewFor (idle), idle),
               "[DownloadBar] phase=hidden bar=hidden product=<none> done=0 total=0 queued=0");

    idle.title = "Lunet";
    EXPECT_EQ (face::dockLogLine (face::DockView(), idle),
               "[DownloadBar] phase=hidden bar=hidden product=Lunet done=0 total=0 queued=0");
}

//==============================================================================
struct DockFixture : ::testing::Test
{
    // The order matters: the clock override is in place before the model is built, and the model
    // is destroyed before the override and the clock go.
    support::ScopedDataFolders folders;
    platform::ManualClock clock;
    ScopedClock scopedClock { clock };
    support::LogCapture log;
    OrvoModel model;

    // The device row is a running row that needs no real download. The dock learns of it later,
    // through the message loop, so callers pump until the phase changes.
    void startMaxRow()
    {
        model.maxDeviceRunning = true;
        model.notifyListeners();
    }

    // Both fields are set before the single notification, so the dock cannot see a state in
    // between, where nothing runs and nothing has finished.
    void finishMaxRow (const juce::String& title)
    {
        model.maxDeviceRunning = false;
        model.justFinishedTitle = title;
        model.notifyListeners();
    }
};

TEST_F (DockFixture, AShortDownloadIsHeldAsDoneUntilFourHundredMilliseconds)
{
    face::OrvoDock dock (model);
    dock.setBounds (0, 0, 1440, 84);
    int layouts = 0;
    dock.onLayoutChanged = [&] { ++layouts; };

    startMaxRow();
    ASSERT_TRUE (support::pumpUntil ([&] { return dock.getView().phase == 1; }));
    EXPECT_TRUE (dock.isVisible());
    EXPECT_TRUE (dock.isTimerRunning());
    // The layout callback fires when the dock appears or disappears, not on each refresh.
    EXPECT_EQ (layouts, 1);

    clock.advance (120);
    finishMaxRow ("Quinor");
    // The device row ended 120 ms after it began, which is less than the minimum of 400, so the
    // dock keeps the row and shows it as done.
    ASSERT_TRUE (support::pumpUntil ([&] { return dock.isHoldingDone(); }));
    EXPECT_EQ (dock.getView().phase, 1);
    EXPECT_EQ (dock.getView().detail, "DONE");
    EXPECT_FLOAT_EQ (dock.getView().progress, 1.0f);
    EXPECT_FALSE (dock.getView().canPause);
    // A held row no longer changes, so the repeating timer is off and only the delayed end
    // remains.
    EXPECT_FALSE (dock.isTimerRunning());
    EXPECT_TRUE (log.contains ("[Dock] finished after 120 ms; the row stays 280 ms more"));

    // Model changes inside the hold keep DONE and do not schedule another end.
    clock.advance (100);
    model.notifyListeners();
    support::pumpBriefly();
    EXPECT_EQ (dock.getView().detail, "DONE");
    EXPECT_EQ (log.count ("[Dock] finished after"), 1);
    // A second delayed end would be waiting here if each model change scheduled its own.
    EXPECT_EQ (pendingClockDelays(), 1);

    clock.advance (189); // 409 ms after the start: the delayed end is not due yet
    // Delays on the manual clock do not fire by themselves. Those that are due run only when this
    // is called.
    runDueClockDelays();
    EXPECT_TRUE (dock.isHoldingDone());

    // 120 + 100 + 189 + 1 = 410 ms after the start. The delayed call is thus due 290 ms after the
    // finish, 10 more than the logged rest of 280.
    clock.advance (1);
    runDueClockDelays();
    EXPECT_FALSE (dock.isHoldingDone());
    EXPECT_EQ (dock.getView().phase, 3);
    EXPECT_EQ (dock.getView().status, "DOWNLOAD COMPLETE");
    EXPECT_EQ (layouts, 1) << "the dock stayed shown all along";
}

TEST_F (DockFixture, ALongDownloadSwitchesAtOnceAndThePhaseIsLoggedOncePerChange)
{
    face::OrvoDock dock (model);
    dock.setBounds (0, 0, 1440, 84);

    startMaxRow();
    ASSERT_TRUE (support::pumpUntil ([&] { return dock.getView().phase == 1; }));

    // Each timer step refreshes the same phase, so repeated steps must not add lines to the log.
    for (int i = 0; i < 5; ++i)
        dock.timerCallback();

    // Exactly 400 ms is already long enough, so the bound is inclusive and no hold begins.
    clock.advance (400);
    finishMaxRow ("Quinor");
    ASSERT_TRUE (support::pumpUntil ([&] { return dock.getView().phase == 3; }));
    EXPECT_FALSE (dock.isHoldingDone());

    EXPECT_EQ (log.countStartingWith ("[DownloadBar] phase=downloading"), 1);
    EXPECT_EQ (log.countStartingWith ("[DownloadBar] phase=completed"), 1);
    EXPECT_EQ (log.countStartingWith ("[DownloadBar] phase=hidden"), 1) << "the constructor's first refresh";
}

TEST_F (DockFixture, ButtonsFollowThePhase)
{
    face::OrvoDock dock (model);
    dock.setBounds (0, 0, 1440, 84);
    EXPECT_FALSE (dock.isVisible());

    model.pausedKind = 2;
    model.pausedProductId = "glima";
    // refresh() works at once, so the results can be read without pumping.
    dock.refresh();
    EXPECT_EQ (dock.getView().phase, 2);
    EXPECT_EQ (dock.getPauseButton().getButtonText(), "RESUME");
    EXPECT_TRUE (dock.getPauseButton().isVisible());
    EXPECT_TRUE (dock.getCancelButton().isVisible());
    EXPECT_TRUE (dock.getHelpLink().isVisible());
    EXPECT_FALSE (dock.getOpenInstallerButton().isVisible());
    // Laid out from the right reserve of 470 px.
    EXPECT_EQ (dock.getPauseButton().getX(), 1440 - 470 + 92);
    // The pause button starts at 1440 - 470 + 92 = 1062. CANCEL is placed from that button's right
    // edge, so it moves along when the label changes the button's width.
    EXPECT_EQ (dock.getCancelButton().getX(), dock.getPauseButton().getRight() + 24);

    // CANCEL reaches the model and the dock hides once the paused record is gone.
    int layouts = 0;
    dock.onLayoutChanged = [&] { ++layouts; };
    dock.getCancelButton().triggerClick();
    // The click, the model's change and the dock's refresh each travel through messages, so one
    // wait covers the whole chain.
    ASSERT_TRUE (support::pumpUntil ([&] { return ! dock.isVisible(); }));
    EXPECT_EQ (model.pausedKind, 0);
    EXPECT_TRUE (log.contains ("[Download] cancelled glima (the partial file is discarded)"));
    EXPECT_EQ (layouts, 1);

    startMaxRow();
    ASSERT_TRUE (support::pumpUntil ([&] { return dock.getView().phase == 1; }));
    // The same dock goes from hidden to the device row, which proves that the buttons shown for
    // the paused row do not stay behind.
    EXPECT_FALSE (dock.getPauseButton().isVisible()) << "the device row has no pause";
    EXPECT_FALSE (dock.getCancelButton().isVisible());
    EXPECT_TRUE (dock.getHelpLink().isVisible());
}

TEST_F (DockFixture, HelpAndInstallerButtonsWithoutAReadyInstaller)
{
    face::OrvoDock dock (model);
    int help = 0;
    dock.onHelp = [&] { ++help; };

    dock.getHelpLink().triggerClick();
    support::pumpBriefly();
    EXPECT_EQ (help, 1);
    EXPECT_TRUE (log.contains ("[Dock] help link -> support"));

    dock.getOpenInstallerButton().triggerClick();
    dock.getShowInFolderButton().triggerClick();
    support::pumpBriefly();
    EXPECT_TRUE (log.contains ("[Dock] OPEN INSTALLER -> <none>"));
    EXPECT_TRUE (log.contains ("[Dock] SHOW IN FOLDER -> <none>"));
    EXPECT_FALSE (dock.isVisible());
}

TEST_F (DockFixture, AccentComesFromTheFirstCardWithTheTitle)
{
    struct Case
    {
        std::vector<CatalogCard> cards;
        juce::uint32 accent;
    };

    // The title is compared without regard to case and the first match decides, even when its
    // colour is unusable and a later card has a good one. Spaces and leading # signs are removed,
    // so " ##81e3ff " is valid. "#12345" has five digits and is not, so the id "glima" supplies
    // its own colour. An id without one, or no match at all, gives the grey.
    const Case cases[] = {
        { { card ("a", "Quinor", " ##81e3ff "), card ("b", "QUINOR", "#ff0000") }, 0xff81e3ff },
        { { card ("glima", "quinor", "#12345"), card ("b", "QUINOR", "#ff0000") }, 0xff7c5cff },
        { { card ("zz", "Quinor", "nothex"), card ("b", "QUINOR", "#ff0000") }, 0xff9da1a9 },
        { { card ("b", "Other", "#ff0000") }, 0xff9da1a9 },
    };

    for (const auto& c : cases)
    {
        model.setCardsForTesting (c.cards);
        // A new dock in each round, so the accent cannot be left over from the case before.
        face::OrvoDock dock (model);
        startMaxRow();
        ASSERT_TRUE (support::pumpUntil ([&] { return dock.getView().phase == 1; }));
        EXPECT_EQ (dock.getAccent().getARGB(), c.accent) << c.cards.front().accent;
        // Without this the next dock would be built on a running model and would not see the row
        // start.
        model.maxDeviceRunning = false;
    }
}

TEST_F (DockFixture, AReadyInstallerOffersOpenAndShowInFolder)
{
    auto glima = card ("glima", "Glima");
    glima.windowsInstallerURL = "https://downloads.brisel.example/glima-setup.exe";
    model.setCardsForTesting ({ glima });
    // The path is derived from the card, so the test writes its file exactly where the dock will
    // look for it. The fixture's scoped folders keep it apart from real data.
    const auto installer = installerFileOf (glima);
    ASSERT_TRUE (installer.getParentDirectory().createDirectory());
    ASSERT_TRUE (installer.replaceWithText ("bytes"));
    model.readyInstallerProductId = "glima";

    auto recording = std::make_unique<platform::RecordingShell>();
    // Ownership moves to the platform on the next line. The raw pointer is kept to read the
    // recorded calls and is valid only until the previous shell is put back.
    auto* shell = recording.get();
    auto previous = platform::installShell (std::move (recording));

    {
        face::OrvoDock dock (model);
        dock.setBounds (0, 0, 1440, 84);
        // No notification was sent: the constructor's own refresh finds the ready installer.
        EXPECT_EQ (dock.getView().phase, 5);
        EXPECT_EQ (dock.getView().status, "READY TO INSTALL");
        EXPECT_TRUE (dock.getOpenInstallerButton().isVisible());
        EXPECT_TRUE (dock.getShowInFolderButton().isVisible());
        EXPECT_FALSE (dock.getHelpLink().isVisible());
        EXPECT_FALSE (dock.getPauseButton().isVisible());

        const auto c = dock.getOpenInstallerButton().getIdealWidth();
        const auto d = dock.getShowInFolderButton().getIdealWidth();
        // The buttons are laid out from the right, with 24 px beside and between them. With ideal
        // widths of 160 and 150, for example, OPEN INSTALLER starts at 1256 and SHOW IN FOLDER at
        // 1082, ending at 1232.
        EXPECT_EQ (dock.getOpenInstallerButton().getBounds(), juce::Rectangle<int> (1440 - c - 24, 22, c, 40));
        EXPECT_EQ (dock.getShowInFolderButton().getX(), 1440 - c - d - 48);

        if (auto dir = juce::SystemStats::getEnvironmentVariable ("ORVO_STORE_PICTURES", {}); dir.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (dir).getChildFile ("dock-ready.png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (dock.createComponentSnapshot (dock.getLocalBounds()), out);
        }

        dock.getShowInFolderButton().triggerClick();
        support::pumpBriefly();
        EXPECT_TRUE (log.contains ("[Dock] SHOW IN FOLDER -> glima"));
        // One click must lead to exactly one call, and the recording shell keeps a real file
        // manager from opening.
        ASSERT_EQ (shell->calls().size(), 1u);
        EXPECT_EQ (shell->calls()[0].kind, platform::RecordingShell::Kind::revealFile);
        EXPECT_EQ (shell->calls()[0].text, installer.getFullPathName());
    }

    platform::installShell (std::move (previous));
}

TEST_F (DockFixture, ARefreshPostedForADestroyedDockDoesNothing)
{
    {
        face::OrvoDock dock (model);
        // The refresh is still queued when the dock goes out of scope, so it is delivered to an
        // object that no longer exists.
        model.notifyListeners();
    }

    startMaxRow();
    support::pumpBriefly();
    // There is no value to compare. The test passes if pumping the queued message does not crash.
    SUCCEED();
}

TEST_F (DockFixture, PaintedViews)
{
    // Pictures of the phases, to look at.
    model.setCardsForTesting ({ card ("glima", "Glima") });
    face::OrvoDock dock (model);
    dock.setBounds (0, 0, 1440, 84);
    // One strip of 84 px for each of the four phases, filled from top to bottom by snap().
    juce::Image sheet (juce::Image::ARGB, 1440, 84 * 4, true);
    juce::Graphics g (sheet);
    int y = 0;

    auto snap = [&]
    {
        g.drawImageAt (dock.createComponentSnapshot (dock.getLocalBounds()), 0, y);
        y += 84;
    };

    model.pausedKind = 2;
    model.pausedProductId = "glima";
    dock.refresh();
    snap();
    // A paused record would compete with the next state, so each step clears the fields of the one
    // before.
    model.pausedKind = 0;
    model.maxDeviceRunning = true;
    dock.refresh();
    snap();
    model.maxDeviceRunning = false;
    model.failureText = "Couldn't reach the server";
    model.failure.kind = ContentDownloader::ErrorKind::unreachable;
    // The manual clock has stood still since the device row began. Moving it past the 400 ms
    // minimum lets the failure show at once instead of a held DONE.
    clock.advance (1000);
    dock.refresh();
    snap();
    model.failureText = {};
    model.failure = {};
    model.justFinishedTitle = "Glima";
    dock.refresh();
    snap();

    if (auto dir = juce::SystemStats::getEnvironmentVariable ("ORVO_STORE_PICTURES", {}); dir.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("dock.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (sheet, out);
    }

    // The failed row is the third strip, which starts at 168, so y = 208 lies near its middle. The
    // card has no accent of its own, so the colour is the one tied to the id "glima".
    EXPECT_EQ (sheet.getPixelAt (25, 84 * 2 + 40).getARGB(), 0xff7c5cffu) << "the failed row's stripe in the product's accent";
}

} // namespace
