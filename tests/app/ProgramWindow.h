#pragma once

// Runs the real program under the test's X server with its own HOME, drives it from outside and reads
// its log. Needs DISPLAY (scripts/test runs these under xvfb-run -a, one at a time).
#include "tests/app/ChildProcess.h"
#include "tests/app/X11Desk.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#ifndef ORVO_PROGRAM_PATH
 #error "ORVO_PROGRAM_PATH names the program under test"
#endif

namespace brisel::orvolite::testsupport
{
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
    inline juce::String messageOf (const juce::String& line)
    {
        return line.startsWith ("[+") ? line.fromFirstOccurrenceOf ("ms] ", false, false) : line;
    }
} // namespace brisel::orvolite::testsupport
