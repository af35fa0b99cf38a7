// Runs the real program under the test's X server with its own HOME, drives it from outside and reads
// its log. Needs DISPLAY (scripts/test runs these under xvfb-run -a, one at a time).
#include "X11Desk.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#ifndef ORVO_PROGRAM_PATH
 #error "ORVO_PROGRAM_PATH names the program under test"
#endif

extern char** environ;

using namespace brisel::orvolite::testsupport;

namespace
{
    static constexpr int boundMs = 20000; // generous for a loaded machine; polling ends as soon as it holds

    template <typename Condition>
    bool waitUntil (Condition condition, int bound = boundMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) bound;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();

            juce::Thread::sleep (20); // a poll interval, not a wait for a result
        }

        return true;
    }

    /** A child process with its output in a file; killed and reaped when it goes. */
    class Child
    {
    public:
        Child (const juce::StringArray& args, const juce::File& output)
        {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            std::vector<std::string> storage;
            for (auto& a : args) storage.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& s : storage) argv.push_back (s.data());
            argv.push_back (nullptr);

            if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
        }

        ~Child()
        {
            if (pid > 0 && ! exitCode.has_value())
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        bool started() const { return pid > 0; }

        /** The exit code once the process ended (polled without blocking). */
        std::optional<int> poll()
        {
            if (pid <= 0 || exitCode.has_value())
                return exitCode;

            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

            return exitCode;
        }

        std::optional<int> waitForExit (int bound = boundMs)
        {
            waitUntil ([this] { return poll().has_value(); }, bound);
            return poll();
        }

        void terminate()
        {
            if (pid > 0 && ! poll().has_value())
            {
                ::kill (pid, SIGTERM);

                if (! waitForExit (5000))
                    ::kill (pid, SIGKILL);

                waitForExit();
            }
        }

    private:
        pid_t pid = -1;
        std::optional<int> exitCode;
    };

    class ProgramWindow : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "window tests need an X display";
            ASSERT_TRUE (x11desk::internWindowManagerAtoms());

            root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvo-window-" + juce::Uuid().toString());
            ASSERT_TRUE (root.getChildFile ("home").createDirectory());
            ::setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
            // Nothing of the caller's settings may leak into the program.
            for (auto* name : { "API_BASE_URL", "PRODUCTS_MANIFEST_URL", "GOOGLE_START_URL", "ORVO_NOTIFICATIONS_MUTED" })
                ::unsetenv (name);

            dataFolder = root.getChildFile ("config").getChildFile ("Brisel");
        }

        void TearDown() override
        {
            program.reset();
            // The next test must not find this program's window while the server tidies it away.
            waitUntil ([] { return x11desk::findWindowNamed ("BRISEL ORVO") == 0; }, 5000);
            stopTray();
            root.deleteRecursively();
        }

        void startTray()
        {
            ASSERT_TRUE (x11desk::announceWindowManager());
            const auto config = root.getChildFile ("tint2rc");
            ASSERT_TRUE (config.replaceWithText ("panel_items = S\n"));
            const auto out = root.getChildFile ("tint2.out");
            tray = std::make_unique<Child> (juce::StringArray { "tint2", "-c", config.getFullPathName() }, out);
            ASSERT_TRUE (tray->started());
            ASSERT_TRUE (waitUntil ([&] { return out.loadFileAsString().contains ("systray started"); }))
                << out.loadFileAsString();
            ASSERT_TRUE (waitUntil ([] { return x11desk::trayOwner() != 0; }));
        }

        void stopTray()
        {
            if (tray != nullptr)
                tray->terminate();

            tray.reset();
            waitUntil ([] { return x11desk::trayOwner() == 0; }, 5000);
            x11desk::releaseWindowManager();
        }

        std::unique_ptr<Child> run (const juce::StringArray& extraArgs = {}, const juce::String& outName = "program.out")
        {
            juce::StringArray args { ORVO_PROGRAM_PATH };
            args.addArray (extraArgs);
            return std::make_unique<Child> (args, root.getChildFile (outName));
        }

        void startProgram()
        {
            program = run();
            ASSERT_TRUE (program->started());
            ASSERT_TRUE (waitForLog ("[Tray] ")) << log();
        }

        juce::String log() const           { return dataFolder.getChildFile ("orvo-lite.log").loadFileAsString(); }
        juce::StringArray logLines() const
        {
            juce::StringArray lines;
            lines.addLines (log());
            lines.removeEmptyStrings();
            return lines;
        }

        bool waitForLog (const juce::String& text, int times = 1)
        {
            return waitUntil ([&] { return countOf (log(), text) >= times; });
        }

        static int countOf (const juce::String& haystack, const juce::String& needle)
        {
            int count = 0;

            for (int at = haystack.indexOf (needle); at >= 0; at = haystack.indexOf (at + 1, needle))
                ++count;

            return count;
        }

        /** Asks the window to close, as a window manager's close button does, until the log shows
            the expected line. Under load the program has been seen to miss a request sent right after
            its window mapped, so an unanswered request is repeated while the window stays up. */
        bool closeWindow (unsigned long window, const juce::String& expectedLine)
        {
            const auto before = countOf (log(), expectedLine);

            for (int attempt = 0; attempt < 10; ++attempt)
            {
                if (! x11desk::sendDeleteWindow (window))
                    return false;

                if (waitUntil ([&] { return countOf (log(), expectedLine) > before || program->poll().has_value(); }, 2000))
                    return countOf (log(), expectedLine) > before || program->poll().has_value();

                if (! x11desk::isViewable (window))
                    break;
            }

            return countOf (log(), expectedLine) > before;
        }

        unsigned long mainWindow()
        {
            unsigned long w = 0;
            waitUntil ([&] { return (w = x11desk::findWindowNamed ("BRISEL ORVO")) != 0; });
            return w;
        }

        /** Saves the screen as window-shots/<name>.png beside the test and returns it. */
        juce::Image screenshot (const juce::String& name)
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("window-shots");
            folder.createDirectory();
            const auto file = folder.getChildFile (name + ".png");
            Child shot ({ "import", "-window", "root", file.getFullPathName() }, root.getChildFile ("import.out"));
            EXPECT_EQ (shot.waitForExit(), 0) << "screenshot " << name;
            return juce::ImageFileFormat::loadFrom (file);
        }

        juce::File root, dataFolder;
        std::unique_ptr<Child> tray, program;
    };

    /** The message part of a stamped line ("[+12ms] [Boot] ..." -> "[Boot] ..."). */
    juce::String messageOf (const juce::String& line)
    {
        return line.startsWith ("[+") ? line.fromFirstOccurrenceOf ("ms] ", false, false) : line;
    }
}

TEST_F (ProgramWindow, StartsWithItsLogLinesInOrderAndDocksTheTrayIcon)
{
    startTray();
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();

    const auto folder = dataFolder.getFullPathName();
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
    for (auto& line : logLines())
        if (line.startsWith ("[+"))
            for (auto* tag : { "[Boot] ", "[Config] ", "[Icon] ", "[Tray] " })
                if (messageOf (line).startsWith (tag))
                    stamped.add (messageOf (line));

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
        const auto centre = shot.isValid() ? shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2) : juce::Colour();
        return shot.isValid() && centre != juce::Colours::black && centre.getBrightness() < 0.3f;
    }));
}

TEST_F (ProgramWindow, ASecondStartHandsItsLinkToTheFirstAndExits)
{
    startTray();
    startProgram();

    auto second = run ({ "briselorvo://auth?code=x&state=y" }, "second.out");
    EXPECT_EQ (second->waitForExit(), 0);
    ASSERT_TRUE (waitForLog ("[Instance] second instance -> briselorvo://auth?<redacted>")) << log();

    // A quoted argument loses its quotes; the query never reaches the log.
    auto third = run ({ "\"briselorvo://auth?code=secret&state=z\"" }, "third.out");
    EXPECT_EQ (third->waitForExit(), 0);
    ASSERT_TRUE (waitForLog ("[Instance] second instance -> ", 2)) << log();

    EXPECT_FALSE (log().contains ("code=")) << log();
    EXPECT_FALSE (log().contains ("secret")) << log();
    EXPECT_EQ (countOf (log(), "[Boot] window up"), 1) << "the later starts never ran as a first instance";
    EXPECT_FALSE (program->poll().has_value()) << "the first instance keeps running";
}

TEST_F (ProgramWindow, ClosingHidesToTheTrayTheNoticeFlagIsWrittenOnceAndARelaunchBringsItBack)
{
    startTray();
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();
    const auto window = mainWindow();
    ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));

    ASSERT_TRUE (closeWindow (window, "[Tray] first close notice ")) << log();
    EXPECT_TRUE (log().contains ("[Tray] close -> window hidden, process stays"));
    EXPECT_TRUE (log().contains ("[Tray] first close notice shown, flag written to "
                                 + dataFolder.getChildFile ("orvo-prefs.json").getFullPathName())) << log();
    EXPECT_TRUE (waitUntil ([&] { return ! x11desk::isViewable (window); }));
    // Hidden in the tray, the window is off the desktop: no native window, so nothing of it wakes.
    EXPECT_TRUE (waitUntil ([] { return x11desk::findWindowNamed ("BRISEL ORVO") == 0; }));
    EXPECT_TRUE (juce::JSON::parse (dataFolder.getChildFile ("orvo-prefs.json")).getProperty ("tray_notice_shown", false));
    screenshot ("close-notice");

    auto relaunch = run ({}, "relaunch.out");
    EXPECT_EQ (relaunch->waitForExit(), 0);
    ASSERT_TRUE (waitForLog ("[Tray] open (relaunch) -> window back")) << log();
    EXPECT_TRUE (log().contains ("[Instance] second instance -> (no argument)"));
    unsigned long back = 0;
    EXPECT_TRUE (waitUntil ([&] { back = x11desk::findWindowNamed ("BRISEL ORVO"); return back != 0 && x11desk::isViewable (back); }));

    ASSERT_TRUE (closeWindow (back, "[Tray] notice already spent - saying nothing")) << log();
    EXPECT_EQ (countOf (log(), "[Tray] first close notice "), 1);
    EXPECT_GE (countOf (log(), "[Tray] close -> window hidden, process stays"), 2);
    EXPECT_FALSE (program->poll().has_value()) << "closing to the tray keeps the process";
}

TEST_F (ProgramWindow, TheTrayMenuOpensOnTheDockedIconAndQuits)
{
    startTray();
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] icon added")) << log();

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
    for (auto& l : juce::StringArray::fromLines (root.getChildFile ("geometry.out").loadFileAsString()))
        values.set (l.upToFirstOccurrenceOf ("=", false, false), l.fromFirstOccurrenceOf ("=", false, false));
    const auto x = values["X"].getIntValue() + 5, y = values["Y"].getIntValue() + 5;

    // The popup is a new top-level window of the program's own; a click missed under load is repeated.
    const auto windowsBefore = x11desk::viewableTopLevelCount();
    bool popupShown = false;

    for (int attempt = 0; attempt < 5 && ! popupShown; ++attempt)
    {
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
    EXPECT_EQ (program->waitForExit(), 0);
}

TEST_F (ProgramWindow, WithoutANotificationAreaClosingQuits)
{
    ASSERT_EQ (x11desk::trayOwner(), 0u) << "an earlier test left a tray running";
    startProgram();
    ASSERT_TRUE (waitForLog ("[Tray] no icon - X keeps its old meaning (quit)")) << log();
    EXPECT_TRUE (log().contains ("[Tray] Shell_NotifyIcon REFUSED hwnd=0x0 id=1 callback=0x8001 icon=resource"));

    const auto window = mainWindow();
    ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));
    screenshot ("no-tray");

    ASSERT_TRUE (closeWindow (window, "[Tray] no icon")); // returns once the program ended
    EXPECT_EQ (program->waitForExit(), 0);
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
    ASSERT_TRUE (waitUntil ([] { return x11desk::findWindowNamed ("BRISEL ORVO") == 0; }));

    stopTray();
    ASSERT_TRUE (waitForLog ("[Tray] shell restarted - icon COULD NOT be re-added")) << log();
    ASSERT_TRUE (waitForLog ("[Tray] icon lost - X quits again")) << log();

    unsigned long back = 0;
    ASSERT_TRUE (waitUntil ([&] { back = x11desk::findWindowNamed ("BRISEL ORVO"); return back != 0 && x11desk::isViewable (back); }));
    screenshot ("tray-lost-window-back");

    ASSERT_TRUE (closeWindow (back, "[Tray] never written"));
    EXPECT_EQ (program->waitForExit(), 0) << log();
    EXPECT_EQ (countOf (log(), "[Tray] close -> window hidden, process stays"), 1);
}
