// The desktop tray host in this process against a real notification area (tint2) on the test's X server.
#include "tests/app/ProgramWindow.h"

#include "platform/gui/TrayHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testsupport;

namespace
{
    class TrayHostWindow : public ProgramWindow
    {
    protected:
        void SetUp() override
        {
            ProgramWindow::SetUp();
            host = platform::makeSystemTrayHost (300);
            host->setMouseCallback ([this] (platform::TrayMouseEvent e) { clicks.push_back (e); });
            host->setRestartCallback ([this] (bool reAdded) { restarts.push_back (reAdded); });
        }

        void TearDown() override
        {
            host.reset();
            ProgramWindow::TearDown();
        }

        /** Runs the message loop (the host's X connection is read from it) until the condition holds. */
        template <typename Condition>
        bool pumpUntil (Condition condition, int bound = 10000)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) bound;

            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return condition();

                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }

            return true;
        }

        /** Runs a helper program while the message loop keeps going. */
        void runTool (const juce::StringArray& args, const juce::String& outName = "tool.out")
        {
            Child tool (args, root.getChildFile (outName));
            ASSERT_TRUE (pumpUntil ([&] { return tool.poll().has_value(); }));
            ASSERT_EQ (tool.poll(), 0) << args.joinIntoString (" ");
        }

        juce::Rectangle<int> rootBounds (unsigned long window)
        {
            runTool ({ "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) window) }, "geometry.out");
            juce::StringPairArray values;
            for (auto& l : juce::StringArray::fromLines (root.getChildFile ("geometry.out").loadFileAsString()))
                values.set (l.upToFirstOccurrenceOf ("=", false, false), l.fromFirstOccurrenceOf ("=", false, false));
            return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
        }

        bool addRedIcon()
        {
            juce::Image image (juce::Image::ARGB, 32, 32, true);
            juce::Graphics (image).fillAll (juce::Colours::red);
            return host->addIcon (image, "Brisel Orvo");
        }

        static int desktopWindows() { return juce::Desktop::getInstance().getNumComponents(); }

        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<platform::TrayHost> host;
        std::vector<platform::TrayMouseEvent> clicks;
        std::vector<bool> restarts;
    };
}

// The framework's own tray window is a peer whose frame timer wakes the process 100 times a second.
TEST_F (TrayHostWindow, DocksWithoutANativePeerShowsTheIconAndReportsClicks)
{
    startTray();
    const auto windowsBefore = desktopWindows();
    ASSERT_TRUE (addRedIcon());

    const auto icon = (unsigned long) host->nativeHandle();
    ASSERT_NE (icon, 0u);
    ASSERT_TRUE (pumpUntil ([&] { return x11desk::isViewable (icon); })) << "the panel maps the docked icon";
    EXPECT_EQ (desktopWindows(), windowsBefore);

    const auto bounds = rootBounds (icon);
    ASSERT_GT (bounds.getWidth(), 4);
    ASSERT_GT (bounds.getHeight(), 4);

    // The icon is painted on Expose, at the size the panel gave it.
    const auto shotFile = juce::File::getCurrentWorkingDirectory().getChildFile ("window-shots/tray-host-icon.png");
    shotFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (pumpUntil ([&]
    {
        runTool ({ "import", "-window", "root", shotFile.getFullPathName() }, "import.out");
        const auto shot = juce::ImageFileFormat::loadFrom (shotFile);
        return shot.isValid() && shot.getPixelAt (bounds.getCentreX(), bounds.getCentreY()) == juce::Colours::red;
    }, 5000)) << "the docked icon shows its picture";

    const auto x = juce::String (bounds.getCentreX()), y = juce::String (bounds.getCentreY());
    runTool ({ "xdotool", "mousemove", x, y, "click", "3" });
    ASSERT_TRUE (pumpUntil ([&] { return clicks.size() == 1; }));
    EXPECT_EQ (clicks[0], platform::TrayMouseEvent::rightClick);

    runTool ({ "xdotool", "click", "--repeat", "2", "--delay", "60", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return clicks.size() == 3; })) << clicks.size();
    EXPECT_EQ (clicks[1], platform::TrayMouseEvent::leftClick);
    EXPECT_EQ (clicks[2], platform::TrayMouseEvent::leftDoubleClick) << "the second press of a pair is a double click, its release no click";

    host->removeIcon();
    EXPECT_EQ (host->nativeHandle(), 0u);
    EXPECT_TRUE (pumpUntil ([&] { return ! x11desk::isViewable (icon); }));
}

// Without a notification area nothing is shown; one that starts later, stops and starts again is
// followed through the X connection's events alone.
TEST_F (TrayHostWindow, FollowsTheNotificationAreaComingAndGoing)
{
    ASSERT_EQ (x11desk::trayOwner(), 0u) << "an earlier test left a tray running";
    const auto viewableBefore = x11desk::viewableTopLevelCount();
    EXPECT_FALSE (addRedIcon());
    EXPECT_EQ (host->nativeHandle(), 0u);
    EXPECT_EQ (x11desk::viewableTopLevelCount(), viewableBefore) << "no stray window without a notification area";

    startTray();
    ASSERT_TRUE (pumpUntil ([&] { return restarts.size() == 1; }));
    EXPECT_TRUE (restarts[0]);
    const auto icon = (unsigned long) host->nativeHandle();
    ASSERT_NE (icon, 0u);
    ASSERT_TRUE (pumpUntil ([&] { return x11desk::isViewable (icon); }));

    stopTray();
    ASSERT_TRUE (pumpUntil ([&] { return restarts.size() == 2; }));
    EXPECT_FALSE (restarts[1]);
    EXPECT_EQ (host->nativeHandle(), 0u);
    // The panel's end hands its embedded windows back to the root; the orphan must not stay on it.
    pumpUntil ([] { return false; }, 300);
    EXPECT_FALSE (x11desk::isViewable (icon));
    EXPECT_EQ (x11desk::viewableTopLevelCount(), viewableBefore);

    startTray();
    ASSERT_TRUE (pumpUntil ([&] { return restarts.size() == 3; }));
    EXPECT_TRUE (restarts[2]);
    EXPECT_NE (host->nativeHandle(), 0u);
}

// A faded notice kept its native window, and that window's frame timer, until the program ended.
TEST_F (TrayHostWindow, TheCloseNoticeIsDeletedOnceItFades)
{
    startTray();
    ASSERT_TRUE (addRedIcon());
    const auto icon = (unsigned long) host->nativeHandle();
    ASSERT_TRUE (pumpUntil ([&] { return x11desk::isViewable (icon); }));

    const auto windowsBefore = desktopWindows();
    ASSERT_TRUE (host->showNotice ("BRISEL ORVO", "Still running in the notification area.", {}));
    EXPECT_GT (desktopWindows(), windowsBefore);
    pumpUntil ([] { return false; }, 100); // only so the picture shows the painted bubble
    screenshot ("tray-host-notice");

    EXPECT_TRUE (pumpUntil ([&] { return desktopWindows() == windowsBefore; }, 5000)) << desktopWindows();
}
