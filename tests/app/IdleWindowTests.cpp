// The main window taken to the tray and back on a real X server: its content is told on both
// sides, so the framework's desktop mouse poll (kept running by any live text editor) stops while
// the window is off the desktop and the content is made again before the window shows.
#include "app/OrvoLiteApplication.h"
#include "app/OrvoLiteWindow.h"
#include "app/ShellContent.h"
#include "tests/TestSupport.h"
#include "tests/app/X11Desk.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;

namespace
{
    bool desktopMousePollRunning()
    {
        // The desktop's timer is a private base, reached by the one cast that allows that.
        return ((const juce::Timer&) juce::Desktop::getInstance()).isTimerRunning();
    }

    /** Content with one text field that it lets go of in the tray, as the shell does. */
    struct FieldContent final : public ShellContent
    {
        FieldContent() { make(); }

        bool handleDeepLink (const juce::String&) override { return false; }
        void openTrayDestination (const juce::String&) override {}
        int pendingPluginUpdates() override { return 0; }

        void windowHiddenToTray() override
        {
            calls.add ("hidden, on desktop=" + juce::String (getTopLevelComponent()->isOnDesktop() ? "yes" : "no"));
            kept = field->getText();
            field.reset();
        }

        void windowBackFromTray() override
        {
            calls.add ("back, on desktop=" + juce::String (getTopLevelComponent()->isOnDesktop() ? "yes" : "no")
                       + " visible=" + (getTopLevelComponent()->isVisible() ? "yes" : "no"));
            make();
            field->setText (kept);
        }

        void make()
        {
            field = std::make_unique<juce::TextEditor>();
            field->setBounds (20, 20, 200, 30);
            addAndMakeVisible (*field);
        }

        std::unique_ptr<juce::TextEditor> field;
        juce::String kept;
        juce::StringArray calls;
    };

    [[maybe_unused]] const bool atomsMade = testsupport::x11desk::internWindowManagerAtoms();
} // namespace

TEST (IdleWindow, InTheTrayTheContentLetsGoOfItsFieldAndGetsItBackBeforeTheWindowShows)
{
    auto owned = std::make_unique<FieldContent>();
    auto& content = *owned;
    OrvoLiteWindow window (std::move (owned));
    ASSERT_TRUE (pumpUntil ([&] { return window.getPeer() != nullptr && window.isShowing(); }));
    content.field->setText ("ada@example.com");
    EXPECT_TRUE (desktopMousePollRunning());

    window.hideOffDesktop();
    EXPECT_FALSE (window.isOnDesktop());
    EXPECT_EQ (content.calls, juce::StringArray ({ "hidden, on desktop=no" }));
    pumpBriefly (150);
    EXPECT_FALSE (desktopMousePollRunning()) << "posted mouse exits of the hidden window must not start it again";

    bringWindowToFront (window);
    EXPECT_EQ (content.calls, juce::StringArray ({ "hidden, on desktop=no", "back, on desktop=yes visible=no" }));
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    ASSERT_NE (content.field, nullptr);
    EXPECT_EQ (content.field->getText(), "ada@example.com");
    EXPECT_TRUE (desktopMousePollRunning());

    // Shown again without having been in the tray: nothing to make again.
    bringWindowToFront (window);
    EXPECT_EQ (content.calls.size(), 2);
}
