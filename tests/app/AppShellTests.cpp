/*
 * Exercises the desktop shell's parts inside one process: command-line cleaning, the tray menu,
 * window sizing, icon drawing, and the tray icon from adding to removal. The tray tests drive a
 * TrayIcon through a recording host, so a click or choice runs from host to icon to hook, and the
 * result is read from counters, recorded menus and captured log lines. The hide-to-tray tests also
 * install a temporary data folder, because the flag for the first notice lives in a preferences
 * file there. A test that checks the icon's first log line must create its logger before the
 * fixture, since building the icon already logs.
 */
#include "RecordingLogger.h"
#include "app/AppIcon.h"
#include "app/OrvoLiteApplication.h"
#include "app/OrvoLiteWindow.h"
#include "app/TrayIcon.h"
#include "base/Prefs.h"
#include "platform/Folders.h"
#include "platform/Notifications.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using brisel::orvolite::testsupport::RecordingLogger;
using platform::RecordingTrayHost;
using platform::TrayMouseEvent;

namespace
{
    // The three escaped bytes are the UTF-8 form of a single character, so the text has to go
    // through CharPointer_UTF8 to be read as one character and not as three.
    const juce::String ellipsisSettings { juce::CharPointer_UTF8 ("Settings\xe2\x80\xa6") };

    /** A temporary data folder installed for the test's lifetime. */
    struct TempDataFolder
    {
        // The random part of the name keeps runs on the same machine apart. Nothing is created
        // here: the constructor only picks the path and makes it the current data folder.
        TempDataFolder()
            : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("orvo-shell-" + juce::Uuid().toString()))
        {
            // The folders that were in force come back from the call and are kept, so the
            // destructor can reinstate them.
            previous = platform::installFolders (std::make_unique<platform::FixedFolders> (root));
        }

        ~TempDataFolder()
        {
            // Goes before the deletion, so the installed folders no longer point into the
            // directory when it disappears.
            platform::installFolders (std::move (previous));
            root.deleteRecursively();
        }

        juce::File root;
        std::unique_ptr<platform::Folders> previous;
    };

    // Owns a tray icon whose hooks only count or record. The hooks capture the fixture's address,
    // so a TrayFixture must stay where it was constructed.
    struct TrayFixture
    {
        // Borrowed: ownership moves into the icon, so this pointer is good only while the icon
        // lives. It stays usable after the icon's remove(), which the tests rely on to read
        // removeCalls.
        RecordingTrayHost* host = nullptr;
        std::unique_ptr<tray::TrayIcon> icon;
        int opens = 0, quits = 0;
        std::vector<tray::Destination> destinations;
        int pending = 0;

        explicit TrayFixture (bool acceptIcon = true, bool acceptNotice = true)
        {
            auto h = std::make_unique<RecordingTrayHost>();
            // Both answers are set before the icon is built, because its constructor already asks
            // the host to add it. Setting acceptIcon later affects only a restart of the area.
            h->acceptIcon = acceptIcon;
            h->acceptNotice = acceptNotice;
            // Read before the move below, which leaves h null.
            host = h.get();
            icon = std::make_unique<tray::TrayIcon> (std::move (h));
            icon->onOpen = [this] { ++opens; };
            icon->onQuit = [this] { ++quits; };
            icon->onDestination = [this] (tray::Destination d) { destinations.push_back (d); };
            // Reads the member at each call, so a test can change the pending count between two
            // menus.
            icon->updatesPending = [this] { return pending; };
        }
    };
}

// Quotes go only as a pair, at both ends and as two separate characters: two quotes alone become
// an empty text, while an opening quote without its partner stays.
TEST (CommandLine, CleanRemovesOnePairOfEnclosingQuotes)
{
    const std::pair<const char*, const char*> cases[] {
        { "\"briselorvo://auth?code=x\"", "briselorvo://auth?code=x" },
        { "\"", "\"" },                    // a single quote is passed on unchanged
        { "\"\"", "" },
        { "\"\"a\"\"", "\"a\"" },          // only one pair goes
        { "\"open", "\"open" },
        { "open\"", "open\"" },
        { "plain", "plain" },
        { "", "" },
    };

    for (auto& [in, out] : cases)
        EXPECT_EQ (OrvoLiteApplication::cleanCommandLine (in), juce::String (out)) << in;
}

// Everything after the first question mark is replaced, so a?b?c becomes a?<redacted>. The mark
// appears even when the query is empty, and an address without a question mark passes unchanged.
// This keeps a sign-in code or state out of the log.
TEST (CommandLine, TheLogFormHidesTheQuery)
{
    const std::pair<const char*, const char*> cases[] {
        { "briselorvo://auth?code=x&state=y", "briselorvo://auth?<redacted>" },
        { "briselorvo://auth?", "briselorvo://auth?<redacted>" },
        { "a?b?c", "a?<redacted>" },
        { "briselorvo://auth", "briselorvo://auth" },
    };

    for (auto& [in, out] : cases)
        EXPECT_EQ (OrvoLiteApplication::argumentForLog (in), juce::String (out)) << in;
}

TEST (TrayMenu, DestinationWords)
{
    // Held as plain ints so that -1 and 5, which name no destination, can sit beside the
    // enumerators. Both must give the question mark word.
    const std::pair<int, const char*> cases[] {
        { tray::updates, "updates" }, { tray::library, "library" }, { tray::samples, "samples" },
        { tray::settings, "settings" }, { tray::about, "about" }, { -1, "?" }, { 5, "?" },
    };

    for (auto& [d, word] : cases)
        EXPECT_EQ (tray::destinationWord (d), juce::String (word)) << d;
}

TEST (TrayMenu, ItemsIdsAndTexts)
{
    // Counts of zero or less give the plain wording, so -3 reads like 0. The number appears from 1
    // upwards.
    for (auto [pending, updatesText] : { std::pair { 0, "Check for Updates" }, { -3, "Check for Updates" },
                                         { 1, "Update Available (1)" }, { 2, "Update Available (2)" } })
    {
        const auto items = tray::menuItems (pending);
        // Must stop the test on a mismatch, because the loop below indexes the ten expected rows
        // by the position of the actual items.
        ASSERT_EQ (items.size(), 10u);

        // An id of 0 with an empty text is a separator. The ids do not follow the order on screen:
        // Quit has id 2 and comes last, so a choice has to be matched by id and not by row.
        const std::pair<int, juce::String> expected[] {
            { 1, "Open Brisel Orvo" }, { 0, {} }, { 3, updatesText }, { 4, "Library" }, { 5, "Samples" },
            { 0, {} }, { 6, ellipsisSettings }, { 7, "About Brisel Orvo" }, { 0, {} }, { 2, "Quit Brisel Orvo" },
        };

        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i].id, expected[i].first) << i;
            EXPECT_EQ (items[i].text, expected[i].second) << i;
            // Exactly one default entry, the first one, which does the same as a double click on
            // the icon.
            EXPECT_EQ (items[i].isDefault, i == 0) << i;
        }
    }

    EXPECT_EQ (ellipsisSettings.length(), 9); // one ellipsis character, not three dots
}

TEST (MainWindow, ContentSizeFromTheUserArea)
{
    struct Case { std::optional<juce::Rectangle<int>> area; int w, h; };
    // Each side is the user area less 60, held between 820 and 1200 for the width and 620 and 900
    // for the height. For 1280 x 720 that is 1220 cut to 1200, and 660 kept; for 800 x 600 it is
    // 740 and 540, both raised to the minimum. The area's origin has no effect, and without an
    // area the maximum is used.
    const Case cases[] {
        { juce::Rectangle<int> (0, 0, 1280, 720), 1200, 660 },
        { juce::Rectangle<int> (0, 0, 800, 600), 820, 620 },
        { juce::Rectangle<int> (0, 0, 1920, 1040), 1200, 900 },
        { juce::Rectangle<int> (100, 40, 1000, 700), 940, 640 },
        { std::nullopt, 1200, 900 },
    };

    for (auto& c : cases)
    {
        const auto size = OrvoLiteWindow::contentSizeFor (c.area);
        EXPECT_EQ (size.getWidth(), c.w);
        EXPECT_EQ (size.getHeight(), c.h);
    }
}

TEST (AppIcon, EverySizeOfTheSetIsDrawn)
{
    for (auto size : appicon::sizes)
    {
        const auto image = appicon::load (size);
        // Ends the test on an invalid image, since the size and pixel checks below would say
        // nothing useful about one.
        ASSERT_TRUE (image.isValid()) << size;
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_TRUE (image.getPixelAt (size / 2, size / 2).getAlpha() > 0) << "the centre dot is opaque at " << size;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "the corner stays transparent at " << size;
    }

    // An unusable size is answered with an invalid image, which callers can test for.
    EXPECT_FALSE (appicon::load (0).isValid());
}

TEST (TrayIconTest, AddsTheIconAndLogsTheResult)
{
    {
        // Created ahead of the fixture in both blocks; otherwise the line written while the icon
        // is added would be missed.
        RecordingLogger log;
        TrayFixture tray;
        EXPECT_TRUE (tray.icon->isAdded());
        EXPECT_TRUE (tray.icon->isIconFromResource());
        EXPECT_EQ (tray.host->lastTooltip, "Brisel Orvo");
        EXPECT_EQ (tray.host->lastImage.getWidth(), 16);
        // Compares the whole log, so a second line from the constructor would fail here too.
        EXPECT_EQ (log.snapshot(), juce::StringArray ("[Tray] icon added hwnd=0x2a00007 id=1 callback=0x8001 icon=resource"));
    }
    {
        RecordingLogger log;
        TrayFixture tray (false);
        EXPECT_FALSE (tray.icon->isAdded());
        // A refused icon has no window, hence hwnd 0x0, while the image still reports that it came
        // from the resource.
        EXPECT_EQ (log.snapshot(), juce::StringArray ("[Tray] Shell_NotifyIcon REFUSED hwnd=0x0 id=1 callback=0x8001 icon=resource"));
        // The result 2 means that the shell did not take the notice, which is also the answer when
        // there is no icon to show it from.
        EXPECT_EQ (tray.icon->showCloseNotice(), 2);
    }
}

TEST (TrayIconTest, MenuChoicesReachTheirHooks)
{
    RecordingLogger log;
    TrayFixture tray;
    tray.pending = 2;

    struct Case { int id; const char* line; int opens, quits; std::optional<tray::Destination> destination; };
    // Destination lines carry the pending count and the Open and Quit lines do not. Each choice
    // may reach one hook only, so the other counters are expected to stay at zero.
    const Case cases[] {
        { 1, "[Tray] menu -> Open Brisel Orvo", 1, 0, {} },
        { 3, "[Tray] menu -> updates (updates pending=2)", 0, 0, tray::updates },
        { 4, "[Tray] menu -> library (updates pending=2)", 0, 0, tray::library },
        { 5, "[Tray] menu -> samples (updates pending=2)", 0, 0, tray::samples },
        { 6, "[Tray] menu -> settings (updates pending=2)", 0, 0, tray::settings },
        { 7, "[Tray] menu -> about (updates pending=2)", 0, 0, tray::about },
        { 2, "[Tray] menu -> Quit Brisel Orvo", 0, 1, {} },
        { 0, nullptr, 0, 0, {} }, // dismissed: nothing happens
    };

    for (auto& c : cases)
    {
        // Log and counters are emptied for each case, so the exact comparisons below see the
        // effects of one choice alone.
        log.clear();
        tray.opens = tray.quits = 0;
        tray.destinations.clear();

        tray.host->click (TrayMouseEvent::rightClick);
        // Guards the back() call below, which needs at least one recorded menu. Index 2 there is
        // the updates entry: Open and a separator come first.
        ASSERT_FALSE (tray.host->shownMenus.empty());
        EXPECT_EQ (tray.host->shownMenus.back()[2].text, "Update Available (2)");

        tray.host->choose (c.id);
        EXPECT_EQ (log.snapshot(), c.line != nullptr ? juce::StringArray (c.line) : juce::StringArray()) << c.id;
        EXPECT_EQ (tray.opens, c.opens) << c.id;
        EXPECT_EQ (tray.quits, c.quits) << c.id;
        EXPECT_EQ (tray.destinations.size(), c.destination ? 1u : 0u) << c.id;
        // The size check above does not stop the test, so the vector is checked again before its
        // first element is read.
        if (c.destination && ! tray.destinations.empty())
        {
            EXPECT_EQ (tray.destinations[0], *c.destination);
        }
    }
}

TEST (TrayIconTest, CountIsAskedWhenTheMenuIsBuilt)
{
    RecordingLogger log;
    TrayFixture tray;
    tray.pending = 0;
    tray.host->click (TrayMouseEvent::rightClick);
    tray.pending = 5; // changes after the menu opened do not alter the choice's line
    tray.host->choose (tray::libraryId);

    EXPECT_EQ (tray.host->shownMenus.back()[2].text, "Check for Updates");
    EXPECT_TRUE (log.contains ("[Tray] menu -> library (updates pending=0)"));

    // A missing hook counts as nothing pending, so the menu still opens, with the plain wording.
    tray.icon->updatesPending = nullptr;
    tray.host->click (TrayMouseEvent::rightClick);
    EXPECT_EQ (tray.host->shownMenus.back()[2].text, "Check for Updates");
}

TEST (TrayIconTest, ClicksRestartAndRemove)
{
    RecordingLogger log;
    TrayFixture tray;
    // Drops the line about adding the icon, leaving only what the clicks and restarts write.
    log.clear();

    tray.host->click (TrayMouseEvent::leftClick);
    EXPECT_EQ (tray.opens, 0);
    EXPECT_TRUE (tray.host->shownMenus.empty());

    tray.host->click (TrayMouseEvent::leftDoubleClick);
    EXPECT_EQ (tray.opens, 1);
    EXPECT_TRUE (log.contains ("[Tray] double click"));

    // The application hears of each restart's outcome, so a lost icon can unwire close-to-tray.
    std::vector<bool> availability;
    // Installed after construction, so the first add is not reported and only the two restarts are
    // recorded. It refers to a local that ends before the fixture does; remove() further down
    // empties the hook before that.
    tray.icon->onAvailabilityChanged = [&availability] (bool added) { availability.push_back (added); };

    tray.host->acceptIcon = false;
    tray.host->restartArea();
    EXPECT_FALSE (tray.icon->isAdded());
    EXPECT_TRUE (log.contains ("[Tray] shell restarted - icon COULD NOT be re-added"));
    // Losing the icon also loses the means to show a notice, so the answer matches that of an icon
    // refused at the start.
    EXPECT_EQ (tray.icon->showCloseNotice(), 2);

    tray.host->acceptIcon = true;
    tray.host->restartArea();
    EXPECT_TRUE (tray.icon->isAdded());
    EXPECT_TRUE (log.contains ("[Tray] shell restarted - icon re-added"));
    EXPECT_EQ (availability, (std::vector<bool> { false, true }));

    // Removal detaches the icon from the host and empties all five hooks, so nothing they captured
    // is called through the icon afterwards.
    tray.icon->remove();
    EXPECT_EQ (tray.host->removeCalls, 1);
    EXPECT_FALSE (tray.icon->isAdded());
    EXPECT_EQ (tray.icon->onOpen, nullptr);
    EXPECT_EQ (tray.icon->onQuit, nullptr);
    EXPECT_EQ (tray.icon->onDestination, nullptr);
    EXPECT_EQ (tray.icon->updatesPending, nullptr);
    EXPECT_EQ (tray.icon->onAvailabilityChanged, nullptr);

    tray.host->click (TrayMouseEvent::leftDoubleClick); // the host no longer reaches the icon
    EXPECT_EQ (tray.opens, 1);
}

TEST (HideToTray, TheNoticeIsShownOnceAndTheFlagWrittenOnlyThen)
{
    TempDataFolder data;
    RecordingLogger log;
    TrayFixture tray;
    juce::Component window;
    // The component is never put on the desktop, so visibility is only a flag here and the test
    // needs no display.
    window.setVisible (true);
    const auto prefsPath = prefs::prefsFile().getFullPathName();
    log.clear();

    // The result is 0 when the notice was shown now and its flag written, and -1 when an earlier
    // close had already used it up.
    EXPECT_EQ (tray::hideWindowToTray (window, tray.icon.get()), 0);
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (log.snapshot(), juce::StringArray (juce::String ("[Tray] close -> window hidden, process stays"),
                                                  "[Tray] first close notice shown, flag written to " + prefsPath));
    ASSERT_EQ (tray.host->notices.size(), 1u);
    EXPECT_EQ (tray.host->notices[0].title, "BRISEL ORVO");
    EXPECT_EQ (tray.host->notices[0].text, "Brisel Orvo is still running in the notification area: double click its icon "
                                           "to open the window, or right click it and choose Quit Brisel Orvo.");
    // Read back from the file, because the flag has to outlast the process that wrote it.
    EXPECT_TRUE ((bool) prefs::load()["tray_notice_shown"]);

    log.clear();
    window.setVisible (true);
    EXPECT_EQ (tray::hideWindowToTray (window, tray.icon.get()), -1);
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (log.snapshot(), juce::StringArray ("[Tray] close -> window hidden, process stays",
                                                  "[Tray] notice already spent - saying nothing"));
    EXPECT_EQ (tray.host->notices.size(), 1u);
}

TEST (HideToTray, MutedRefusedOrMissingNoticesAreTriedAgain)
{
    struct Case { const char* what; bool muted, haveIcon, iconAdded, noticeAccepted; int result; const char* word; };
    // Result 1 means muted and 2 means not taken by the shell. A refused notice, a refused icon
    // and a null icon all end in 2 with the same wording.
    const Case cases[] {
        { "muted", true, true, true, true, 1, "muted by this machine" },
        { "notice refused", false, true, true, false, 2, "refused by the shell" },
        { "icon refused", false, true, false, true, 2, "refused by the shell" },
        { "no tray icon", false, false, false, true, 2, "refused by the shell" },
    };

    for (auto& c : cases)
    {
        TempDataFolder data;
        // This switch is global to the process, so it is handed back with nullopt at the end of
        // the case; otherwise it would carry over into later tests.
        platform::setNotificationsMutedForTesting (c.muted);
        RecordingLogger log;
        TrayFixture tray (c.iconAdded, c.noticeAccepted);
        juce::Component window;
        auto* icon = c.haveIcon ? tray.icon.get() : nullptr;
        const auto expectedLine = "[Tray] first close notice " + juce::String (c.word)
                                  + ", flag NOT written - " + prefs::prefsFile().getFullPathName();

        // The second attempt must end like the first: a notice nobody saw leaves the flag
        // unwritten, so the next close tries again.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            log.clear();
            EXPECT_EQ (tray::hideWindowToTray (window, icon), c.result) << c.what << " attempt " << attempt;
            EXPECT_TRUE (log.contains (expectedLine)) << c.what << " attempt " << attempt;
        }

        // Not even an empty preferences file may appear after the two failed attempts.
        EXPECT_FALSE (prefs::prefsFile().exists()) << c.what;
        platform::setNotificationsMutedForTesting (std::nullopt);
    }
}

TEST (HideToTray, OnlyAPresentTrueFlagCountsAsSpent)
{
    struct Case { const char* content; bool spent; };
    // Broken JSON, an array, a missing key and a false value all count as not yet shown, so a
    // damaged file costs at most one more notice.
    const Case cases[] {
        { "{ \"tray_notice_shown\": true }", true },
        { "{ \"tray_notice_shown\": false }", false },
        { "[ true ]", false },
        { "not json", false },
        { "{ \"other\": 1 }", false },
    };

    for (auto& c : cases)
    {
        TempDataFolder data;
        // create() also makes the missing parent folders, which the write on the next line needs.
        prefs::prefsFile().create();
        prefs::prefsFile().replaceWithText (c.content);
        RecordingLogger log;
        TrayFixture tray;
        juce::Component window;

        EXPECT_EQ (tray::hideWindowToTray (window, tray.icon.get()), c.spent ? -1 : 0) << c.content;
        // Holds in every case: the flag was either there already or has just been written, also
        // over content that could not be parsed.
        EXPECT_TRUE ((bool) prefs::load()["tray_notice_shown"]) << c.content;
    }
}
