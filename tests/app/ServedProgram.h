#pragma once

// The real program against a spawned stand-in, driven as a person drives it: xdotool clicks and keys
// at places in the window's content, screenshots of each step, the e-mail code sign-in.
#include "tests/app/ProgramWindow.h"

#include "signin/MainComponent.h"
#include "store/OrvoChromeBar.h"
#include "toolkit/OrvoLookAndFeel.h"

#ifndef ORVO_DEVSERVICE_PATH
 #error "ORVO_DEVSERVICE_PATH names the stand-in program"
#endif

namespace brisel::orvolite::testsupport
{
    /** The content size on the test's 1600 x 1000 screen (the window fits its content). */
    static constexpr int contentWidth = 1200, contentHeight = 900;

    class ServedProgram : public ProgramWindow
    {
    protected:
        /** Sets up the program's HOME; pictures of this test go to <folder>/<test name>/. */
        void prepare (const juce::String& shotsFolder)
        {
            ProgramWindow::SetUp();
            if (HasFatalFailure())
                return;

            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            shots = juce::File (shotsFolder).getChildFile (info->name());
            shots.deleteRecursively();
            ASSERT_TRUE (shots.createDirectory());
        }

        void TearDown() override
        {
            ProgramWindow::TearDown();
            service.reset();

            for (auto& name : settingNames)
                ::unsetenv (name.toRawUTF8());

            if (previousPath.isNotEmpty())
                ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        }

        /** A setting in the program's environment, taken away again when the test ends. */
        void setSetting (const juce::String& name, const juce::String& value)
        {
            settingNames.addIfNotAlreadyThere (name);
            ::setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
        }

        /** Puts a folder in front of PATH for this test. */
        void putOnPath (const juce::File& folder)
        {
            if (previousPath.isEmpty())
                previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");

            ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
        }

        /** Starts the stand-in on a free port (with extra arguments such as its data folder) and points
            the program at it, as scripts/run does. */
        void startService (const juce::StringArray& extraArgs = {})
        {
            juce::StringArray args { ORVO_DEVSERVICE_PATH, "--port", "0" };
            args.addArray (extraArgs);
            const auto serviceOut = root.getChildFile ("service.out");
            service = std::make_unique<Child> (args, serviceOut);
            ASSERT_TRUE (service->started());
            ASSERT_TRUE (waitUntil ([&] { return serviceOut.loadFileAsString().contains ("listening on http://127.0.0.1:"); }))
                << serviceOut.loadFileAsString();
            base = "http://127.0.0.1:" + serviceOut.loadFileAsString().fromFirstOccurrenceOf ("listening on http://127.0.0.1:", false, false)
                                              .initialSectionContainingOnly ("0123456789");

            setSetting ("API_BASE_URL", base);
            setSetting ("PRODUCTS_MANIFEST_URL", base + "/api/productsManifest");
            setSetting ("GOOGLE_START_URL", base + "/api/googleStart");
            setSetting ("BLOG_FEED_URL", base + "/files/blog/orvo-feed.json");
        }

        /** A shell script that appends its arguments, one call per line, to a file and answers yes. */
        static bool recorder (const juce::File& script, const juce::File& logFile, const juce::String& prefix = {})
        {
            return script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"" + prefix + "$*\" >> '" + logFile.getFullPathName() + "'\nexit 0\n",
                                           false, false, "\n")
                && script.setExecutePermission (true);
        }

        juce::File home() const             { return root.getChildFile ("home"); }
        juce::String serviceConsole() const { return root.getChildFile ("service.out").loadFileAsString(); }

        static bool runTool (const juce::StringArray& args, const juce::File& out)
        {
            Child tool (args, out);
            return tool.waitForExit() == std::optional<int> (0);
        }

        /** Where the window's content lies on the screen. */
        juce::Point<int> contentOrigin()
        {
            const auto out = root.getChildFile ("geometry.out");
            if (! runTool ({ "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) mainWindow()) }, out))
                return {};

            juce::StringPairArray values;
            for (auto& l : juce::StringArray::fromLines (out.loadFileAsString()))
                values.set (l.upToFirstOccurrenceOf ("=", false, false), l.fromFirstOccurrenceOf ("=", false, false));

            EXPECT_EQ (values["WIDTH"].getIntValue(), contentWidth);
            EXPECT_EQ (values["HEIGHT"].getIntValue(), contentHeight);
            return { values["X"].getIntValue(), values["Y"].getIntValue() };
        }

        void click (juce::Point<int> contentPoint)
        {
            const auto at = contentOrigin() + contentPoint;
            EXPECT_TRUE (runTool ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "click", "1" }, root.getChildFile ("click.out")));
        }

        void type (const juce::String& text)
        {
            EXPECT_TRUE (runTool ({ "xdotool", "type", "--delay", "15", text }, root.getChildFile ("type.out")));
        }

        void key (const juce::String& name)
        {
            EXPECT_TRUE (runTool ({ "xdotool", "key", name }, root.getChildFile ("key.out")));
        }

        void scrollDown (juce::Point<int> at, int steps)
        {
            const auto p = contentOrigin() + at;
            EXPECT_TRUE (runTool ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y),
                                    "click", "--repeat", juce::String (steps), "--delay", "30", "5" }, root.getChildFile ("wheel.out")));
        }

        /** Saves the screen as the next numbered picture of this test. */
        void shot (const juce::String& name)
        {
            const auto file = shots.getChildFile (juce::String (++shotCount).paddedLeft ('0', 2) + "-" + name + ".png");
            EXPECT_TRUE (runTool ({ "import", "-window", "root", file.getFullPathName() }, root.getChildFile ("import.out"))) << name;
        }

        /** The screen as it is now (not kept). */
        juce::Image grab()
        {
            const auto file = root.getChildFile ("grab.png");
            if (! runTool ({ "import", "-window", "root", file.getFullPathName() }, root.getChildFile ("import.out")))
                return {};
            return juce::ImageFileFormat::loadFrom (file);
        }

        /** The middle of a chrome bar word in the content. */
        static juce::Point<int> wordAt (face::Nav nav)
        {
            static constexpr int offsets[] = { 0, 104, 188, 288, 372, 464 }; // the words' places in their band
            return { face::OrvoChromeBar::bandLeftFor (contentWidth) + offsets[(int) nav] + 12, 19 + 6 };
        }

        template <typename Condition>
        static bool waitUntilPumped (Condition condition)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;

            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return condition();

                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }

            return true;
        }

        /** Where the sign-in card puts a control in a card of the given height, from a card of our own
            laid out the same way (it asks the same stand-in whether Google is offered). */
        juce::Rectangle<int> cardControl (const char* id, int step = 0, int cardHeight = contentHeight)
        {
            ui::OrvoLookAndFeel look;
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Rectangle<int> bounds;
            {
                MainComponent card;
                card.setBounds (0, 0, contentWidth, cardHeight);
                card.setVisible (true);
                EXPECT_TRUE (waitUntilPumped ([&] { return card.getGoogleAvailability() == 2 && ! card.isLegalRequestRunning(); }));
                card.setStep (step);
                if (auto* c = card.findChildWithID (id))
                    bounds = c->getBounds();
            }
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            return bounds;
        }

        /** The middle of the first bar at least 60 px wide of a primary button (white, or cyan under
            the pointer) inside the content area, or (0, 0). */
        juce::Point<int> whiteButtonIn (juce::Rectangle<int> area)
        {
            const auto origin = contentOrigin();
            const auto image = grab();

            if (! image.isValid())
                return {};

            for (int y = area.getY(); y < area.getBottom(); y += 2)
            {
                int run = 0;

                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto pixel = image.getPixelAt (origin.x + x, origin.y + y);
                    run = (pixel == juce::Colours::white || pixel == juce::Colour (0xff81e3ff)) ? run + 1 : 0;

                    if (run >= 60)
                        return { x - run / 2, y + 6 };
                }
            }

            return {};
        }

        /** Waits for a primary button in the area and clicks it. */
        bool clickWhiteButtonIn (juce::Rectangle<int> area)
        {
            juce::Point<int> at;

            if (! waitUntil ([&] { at = whiteButtonIn (area); return ! at.isOrigin(); }))
                return false;

            click (at);
            return true;
        }

        /** Until the loading overlay's ground (0xff0e0f11) has left the middle of the window. */
        bool overlayGone()
        {
            return waitUntil ([&]
            {
                const auto origin = contentOrigin();
                const auto image = grab();
                return image.isValid()
                    && image.getPixelAt (origin.x + contentWidth / 2, origin.y + contentHeight / 2 + 150) != juce::Colour (0xff0e0f11);
            });
        }

        /** The program with --no-intro, its card up and the window on the screen. */
        void startWithoutTheIntro()
        {
            startTray();
            program = run ({ "--no-intro" });
            ASSERT_TRUE (program->started());
            ASSERT_TRUE (waitForLog ("[Intro] off: --no-intro")) << log();
            ASSERT_TRUE (waitForLog ("[Google] button: drawn")) << log();
            const auto window = mainWindow();
            ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));

            // A person types once the card is on the screen: wait for its painted ground.
            ASSERT_TRUE (waitUntil ([&]
            {
                const auto origin = contentOrigin();
                const auto image = grab();
                return image.isValid() && image.getPixelAt (origin.x + contentWidth / 2, origin.y + 120).getBrightness() > 0.02f;
            })) << "the card was never painted";

            // Under this bare X server the first key event makes the server hand the window its focus
            // again; the shell passes it back to the field at once, but that key is lost. A lone
            // modifier press types nothing and lets the focus settle before the address is typed.
            key ("shift");
            juce::Thread::sleep (300);
        }

        /** Signs in with the e-mail code, typing only: the field has the keys without a click. */
        void signInByTyping()
        {
            type ("ada@example.com");
            key ("Return");
            ASSERT_TRUE (waitUntil ([&] { return serviceConsole().contains ("login code for ada@example.com: "); }))
                << "the typed address never reached the stand-in\n" << log();
            const auto code = serviceConsole().fromLastOccurrenceOf ("login code for ada@example.com: ", false, false)
                                              .initialSectionContainingOnly ("0123456789");
            ASSERT_EQ (code.length(), 6);
            ASSERT_TRUE (waitForLog ("[Auth] /api/sendOrvoLoginCode -> 200")) << log();
            juce::Thread::sleep (300); // only so the picture shows the code step
            shot ("code-step");

            // The code step puts the keys in its own field.
            key ("shift");
            juce::Thread::sleep (300);
            type (code);
            key ("Return");
            ASSERT_TRUE (waitForLog ("[Session] token stored at ")) << log();
            ASSERT_TRUE (waitForLog ("[Loading] library ready after ")) << log();
        }

        /** Clicks a navigation word or chip and waits for the page's log line. */
        bool showsPage (juce::Point<int> at, const juce::String& title)
        {
            const auto before = countOf (log(), "[Shell] page -> " + title);
            const auto switched = [&] { return countOf (log(), "[Shell] page -> " + title) > before; };

            // On a loaded machine a click can land while the loading overlay still takes the clicks:
            // it is given again, never more than three times.
            for (int attempt = 0; attempt < 3 && ! switched(); ++attempt)
            {
                click (at);
                waitUntil (switched, 4000);
            }

            if (! switched())
                return false;

            juce::Thread::sleep (400); // only so the picture shows the painted page
            return true;
        }

        juce::File shots;
        juce::String base;
        std::unique_ptr<Child> service;

    private:
        juce::StringArray settingNames;
        juce::String previousPath;
        int shotCount = 0;
    };
} // namespace brisel::orvolite::testsupport
