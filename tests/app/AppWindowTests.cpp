// The program's start-up, single instance, tray and close behaviour, driven from outside.
#include "tests/app/ProgramWindow.h"
#include "platform/Json.h"

using namespace brisel::orvolite::testsupport;

TEST_F (ProgramWindow, StartsWithItsLogLinesInOrderAndDocksTheTrayIcon)
{
    // The notification area has to exist before the program starts, because the icon is docked
    // during start-up.
    startTray();
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();

    const auto folder = dataFolder.getFullPathName();
    // With orvo-config.json absent, each address falls back to its built-in value, which the log
    // marks as such. The paths come from this run's own data folder.
    const juce::StringArray expected {
        "[Boot] Brisel Orvo lite 0.13.23.31 (W-ORVO-BUILD1) - " + juce::File (ORVO_PROGRAM_PATH).getFullPathName(),
        "[Config] apiBaseURL=https://api.brisel.example (fallback)",
        "[Config] productsManifestURL=https://api.brisel.example/api/productsManifest (fallback)",
        "[Config] googleStartURL=https://api.brisel.example/api/googleStart (fallback)",
        "[Config] configFile=" + folder + "/orvo-config.json (absent)",
        "[Config] supportRoot=" + folder,
        "[Config] sessionStore=" + folder + "/orvo-session.dat",
        "[Icon] window icon bound from resource 101 big=32px small=16px",
        "[Boot] window up",
    };

    // The start-up lines in order; the screens' own lines (the card's requests, the chrome) come between.
    juce::StringArray stamped;
    // Keeps lines that have a time stamp and one of the four tags, with the stamp stripped.
    // Matching by position later means that an extra line with one of these tags fails the test,
    // while lines with other tags may come between.
    for (auto& line : logLines())
        if (line.startsWith ("[+"))
            for (auto* tag : { "[Boot] ", "[Config] ", "[Icon] ", "[Tray] " })
                if (messageOf (line).startsWith (tag))
                    stamped.add (messageOf (line));

    // One more than the list, for the tray line. That line is checked by its start and end,
    // because its window number differs from run to run.
    ASSERT_GE (stamped.size(), expected.size() + 1) << log();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (stamped[i], expected[i]) << "line " << i;

    EXPECT_TRUE (stamped[expected.size()].startsWith ("[Tray] icon added hwnd=0x"));
    EXPECT_TRUE (stamped[expected.size()].endsWith (" id=1 callback=0x8001 icon=resource"));
    EXPECT_TRUE (log().contains ("BRISEL ORVO lite (W-ORVO-PAR2 QX)"));

    const auto window = mainWindow();
    ASSERT_NE (window, 0u);
    EXPECT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));

    // The centred window shows the sign-in card once it has painted: the card's dark face, not the
    // server's black.
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto shot = screenshot ("start-up");
        // An unusable shot yields the default colour, which is transparent and therefore not equal
        // to opaque black, yet dark enough to pass the brightness test. That is why validity is
        // checked again in the result.
        const auto centre = shot.isValid() ? shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2) : juce::Colour();
        return shot.isValid() && centre != juce::Colours::black && centre.getBrightness() < 0.3f;
    }));
}

TEST_F (ProgramWindow, ASecondStartHandsItsLinkToTheFirstAndExits)
{
    startTray();
    startProgram();

    // The second process finds the first one running, passes its argument over and ends with code
    // 0 without opening a window.
    auto second = run ({ "briselorvo://auth?code=x&state=y" }, "second.out");
    EXPECT_EQ (second->waitForExit(), 0);
    ASSERT_TRUE (waitForLog ("[Instance] second instance -> briselorvo://auth?<redacted>")) << log();

    // A quoted argument loses its quotes; the query never reaches the log.
    auto third = run ({ "\"briselorvo://auth?code=secret&state=z\"" }, "third.out");
    EXPECT_EQ (third->waitForExit(), 0);
    // Asks for two occurrences, because the line from the earlier start is already in the log and
    // would satisfy a plain wait at once.
    ASSERT_TRUE (waitForLog ("[Instance] second instance -> ", 2)) << log();

    // Searches the whole log, so it covers both links and every line that might have repeated
    // them.
    EXPECT_FALSE (log().contains ("code=")) << log();
    EXPECT_FALSE (log().contains ("secret")) << log();
    EXPECT_EQ (countOf (log(), "[Boot] window up"), 1) << "the later starts never ran as a first instance";
    EXPECT_FALSE (program->poll().has_value()) << "the first instance keeps running";
}

TEST_F (ProgramWindow, ClosingHidesToTheTrayTheNoticeFlagIsWrittenOnceAndARelaunchBringsItBack)
{
    startTray();
    startProgram();
    // Until the icon is docked, closing would quit the program instead of hiding the window, so
    // the test waits for this line before it goes on.
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();
    const auto window = mainWindow();
    ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));

    // Waits for the notice line, which is written after the line about hiding, so the checks that
    // follow can read the log directly.
    ASSERT_TRUE (closeWindow (window, "[Tray] first close notice ")) << log();
    EXPECT_TRUE (log().contains ("[Tray] close -> window hidden, process stays"));
    EXPECT_TRUE (log().contains ("[Tray] first close notice shown, flag written to "
                                 + dataFolder.getChildFile ("orvo-prefs.json").getFullPathName())) << log();
    EXPECT_TRUE (waitUntil ([&] { return ! x11desk::isViewable (window); }));
    // Hidden in the tray, the window is off the desktop: no native window, so nothing of it wakes.
    EXPECT_TRUE (waitUntil ([] { return x11desk::findWindowNamed ("BRISEL ORVO") == 0; }));
    // A missing key reads as false, so only a flag that was really written passes.
    EXPECT_TRUE (brisel::orvolite::parseJsonAnswer (dataFolder.getChildFile ("orvo-prefs.json").loadFileAsString()).getProperty ("tray_notice_shown", false));
    screenshot ("close-notice");

    auto relaunch = run ({}, "relaunch.out");
    EXPECT_EQ (relaunch->waitForExit(), 0);
    ASSERT_TRUE (waitForLog ("[Tray] open (relaunch) -> window back")) << log();
    EXPECT_TRUE (log().contains ("[Instance] second instance -> (no argument)"));
    // Hiding removed the native window, so the old number is useless and the window has to be
    // looked up again by name. Zero means that it was not found yet.
    unsigned long back = 0;
    EXPECT_TRUE (waitUntil ([&] { back = x11desk::findWindowNamed ("BRISEL ORVO"); return back != 0 && x11desk::isViewable (back); }));

    // Closes the window that came back. The flag on disk now suppresses the notice, so the count
    // of notice lines below stays at one over both closes.
    ASSERT_TRUE (closeWindow (back, "[Tray] notice already spent - saying nothing")) << log();
    EXPECT_EQ (countOf (log(), "[Tray] first close notice "), 1);
    EXPECT_GE (countOf (log(), "[Tray] close -> window hidden, process stays"), 2);
    EXPECT_FALSE (program->poll().has_value()) << "closing to the tray keeps the process";
}

TEST_F (ProgramWindow, AnAddressTypedBeforeClosingToTheTrayIsStillInTheCardsFieldWhenARelaunchBringsItBack)
{
    startTray();
    // Started directly in order to pass --no-intro, so that the sign-in card can take the typed
    // keys without an intro in front of it.
    program = run ({ "--no-intro" });
    ASSERT_TRUE (program->started());
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();
    const auto window = mainWindow();
    ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));

    // Runs one xdotool command to its end. A tool that fails to start or outlasts the wait has no
    // exit code, which does not equal 0, so it counts as a failure too.
    auto xdotool = [this] (const juce::StringArray& args)
    {
        juce::StringArray all { "xdotool" };
        all.addArray (args);
        Child tool (all, root.getChildFile ("xdotool.out"));
        return tool.waitForExit() == 0;
    };

    // A first key the desktop drops before the field has the keys costs only the throwaway "x".
    ASSERT_TRUE (xdotool ({ "type", "--delay", "15", "x" }));
    // Removes the throwaway letter if it arrived; if it was dropped, the field is empty and this
    // changes nothing.
    ASSERT_TRUE (xdotool ({ "key", "BackSpace" }));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "15", "ada@example.com" }));

    ASSERT_TRUE (closeWindow (window, "[Tray] first close notice ")) << log();
    // The native window must really be gone before the relaunch, so that the typed text is shown
    // to survive its removal.
    EXPECT_TRUE (waitUntil ([] { return x11desk::findWindowNamed ("BRISEL ORVO") == 0; }));

    auto relaunch = run ({}, "relaunch.out");
    EXPECT_EQ (relaunch->waitForExit(), 0);
    ASSERT_TRUE (waitForLog ("[Tray] open (relaunch) -> window back")) << log();
    unsigned long back = 0;
    ASSERT_TRUE (waitUntil ([&] { back = x11desk::findWindowNamed ("BRISEL ORVO"); return back != 0 && x11desk::isViewable (back); }));

    // Return in the field sends the code for what it holds, once the field has the keys again.
    const juce::String sent ("[Auth] send login code requested for ");

    // A Return pressed before the field has the keys is lost, so it is repeated up to ten times
    // with about a second between. The log is read before each press, so no further one follows
    // once the request is logged.
    for (int attempt = 0; attempt < 10 && ! log().contains (sent); ++attempt)
    {
        ASSERT_TRUE (xdotool ({ "key", "Return" }));
        waitUntil ([&] { return log().contains (sent); }, 1000);
    }

    EXPECT_TRUE (log().contains (sent + "a***@example.com")) << log();
    EXPECT_FALSE (log().contains (sent + "***")) << "the field came back empty\n" << log();
}

TEST_F (ProgramWindow, TheTrayMenuOpensOnTheDockedIconAndQuits)
{
    startTray();
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();

    // Cuts out the digits between 0x and the next space, so a line with hwnd=0x2a00007 gives
    // 2a00007. This is the icon's X window number, which xdotool needs in decimal below.
    const auto iconLine = log().fromFirstOccurrenceOf ("[Tray] icon added hwnd=0x", false, false)
                               .upToFirstOccurrenceOf (" ", false, false);
    const auto iconWindow = (unsigned long) iconLine.getHexValue64();
    ASSERT_NE (iconWindow, 0u);
    ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (iconWindow); })) << "the panel maps the icon once it is docked";

    // Right-click the docked icon where the panel put it.
    auto geometry = std::make_unique<Child> (juce::StringArray { "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) iconWindow) },
                                             root.getChildFile ("geometry.out"));
    ASSERT_EQ (geometry->waitForExit(), 0);
    juce::StringPairArray values;
    // The tool prints lines such as X=10; each is split at its first equals sign into a name and a
    // value.
    for (auto& l : juce::StringArray::fromLines (root.getChildFile ("geometry.out").loadFileAsString()))
        values.set (l.upToFirstOccurrenceOf ("=", false, false), l.fromFirstOccurrenceOf ("=", false, false));
    // Five pixels in from the corner, so the click lands inside the icon and not on its edge.
    const auto x = values["X"].getIntValue() + 5, y = values["Y"].getIntValue() + 5;

    // The popup is a new top-level window of the program's own; a click missed under load is repeated.
    const auto windowsBefore = x11desk::viewableTopLevelCount();
    bool popupShown = false;

    for (int attempt = 0; attempt < 5 && ! popupShown; ++attempt)
    {
        // Button 3 is the right one. The loop stops once the popup is up and gives each click two
        // seconds to show it.
        Child click ({ "xdotool", "mousemove", juce::String (x), juce::String (y), "click", "3" }, root.getChildFile ("click.out"));
        ASSERT_EQ (click.waitForExit(), 0);
        popupShown = waitUntil ([&] { return x11desk::viewableTopLevelCount() > windowsBefore; }, 2000);
    }

    ASSERT_TRUE (popupShown);
    juce::Thread::sleep (300); // only so the picture shows the painted menu; no result waits on it
    screenshot ("tray-menu");

    // Up wraps to the last entry, "Quit Brisel Orvo".
    Child keys ({ "xdotool", "key", "Up", "Return" }, root.getChildFile ("keys.out"));
    ASSERT_EQ (keys.waitForExit(), 0);

    ASSERT_TRUE (waitForLog ("[Tray] QUIT -> real exit")) << log();
    EXPECT_TRUE (log().contains ("[Tray] menu -> Quit Brisel Orvo"));
    // Choosing Quit must end the process normally; a kill by a signal would give a code of 128 or
    // more.
    EXPECT_EQ (program->waitForExit(), 0);
}

TEST_F (ProgramWindow, WithoutANotificationAreaClosingQuits)
{
    // A tray left over from another test would dock the icon, and closing would then hide the
    // window instead of quitting.
    ASSERT_EQ (x11desk::trayOwner(), 0u) << "an earlier test left a tray running";
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] no icon - X keeps its old meaning (quit)")) << log();
    EXPECT_TRUE (log().contains ("[Tray] Shell_NotifyIcon REFUSED hwnd=0x0 id=1 callback=0x8001 icon=resource"));

    const auto window = mainWindow();
    // The close request needs a window that is already mapped, so the test waits until it is
    // viewable.
    ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));
    screenshot ("no-tray");

    ASSERT_TRUE (closeWindow (window, "[Tray] no icon")); // returns once the program ended
    EXPECT_EQ (program->waitForExit(), 0);
    // With no icon to bring the window back, hiding it would leave the user without access, so
    // this path must not be taken.
    EXPECT_FALSE (log().contains ("[Tray] close -> window hidden"));
}

// Without the availability hook the window stayed hidden with no icon left to bring it back, and a
// later close hid it again.
TEST_F (ProgramWindow, WhenTheTrayGoesAwayAHiddenWindowComesBackAndClosingQuits)
{
    startTray();
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();
    const auto window = mainWindow();
    ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));

    ASSERT_TRUE (closeWindow (window, "[Tray] first close notice ")) << log();
    // The window has to be hidden before the tray goes; otherwise its return below would prove
    // nothing.
    ASSERT_TRUE (waitUntil ([] { return x11desk::findWindowNamed ("BRISEL ORVO") == 0; }));

    stopTray();
    // The loss arrives as a restart of the area: the icon is offered again and refused, and only
    // then does the application react by restoring the quitting close and the window.
    ASSERT_TRUE (waitForLog ("[Tray] shell restarted - icon COULD NOT be re-added")) << log();
    ASSERT_TRUE (waitForLog ("[Tray] icon lost - X quits again")) << log();

    unsigned long back = 0;
    ASSERT_TRUE (waitUntil ([&] { back = x11desk::findWindowNamed ("BRISEL ORVO"); return back != 0 && x11desk::isViewable (back); }));
    screenshot ("tray-lost-window-back");

    // This text is not expected in the log, so the call waits for the program to end and not for a
    // line.
    ASSERT_TRUE (closeWindow (back, "[Tray] never written"));
    EXPECT_EQ (program->waitForExit(), 0) << log();
    // Only the first close hid the window. A second such line would mean that the close after the
    // loss still went to the tray.
    EXPECT_EQ (countOf (log(), "[Tray] close -> window hidden, process stays"), 1);
}
