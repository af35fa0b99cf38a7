#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

namespace brisel::orvolite
{

class StampedFileLogger;
class OrvoLiteWindow;
class OrvoServices;
namespace tray { class TrayIcon; }
namespace platform { class InstanceListener; }

/** The application: the log, the look-and-feel, the main window and the tray icon, created in that
    order by initialise and taken down in that order by shutdown. Message thread only. */
class OrvoLiteApplication final : public juce::JUCEApplication
{
public:
    OrvoLiteApplication();
    ~OrvoLiteApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** True: the framework's own lock is machine-wide and its forwarding does nothing on Linux, so the
        single-instance rule comes from our per-user socket instead. */
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Logs "[Tray] open (<why>) -> window back" and brings the window back. Nothing without a window. */
    void openFromTray (const juce::String& why);

    /** The window's close hook while a tray icon exists. */
    void hideToTray();

    /** The text without one pair of enclosing double quotes (when longer than one character). */
    static juce::String cleanCommandLine (const juce::String& text);

    /** An argument as the log shows it: up to its first "?" followed by "?<redacted>". */
    static juce::String argumentForLog (const juce::String& argument);

private:
    void setUpTray();
    void handleStartupArgument (const juce::String& argument);
    void takeDown();
    void trayAvailabilityChanged (bool added);

    std::unique_ptr<StampedFileLogger> logger;
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<OrvoServices> services;
    std::unique_ptr<OrvoLiteWindow> mainWindow;
    std::unique_ptr<tray::TrayIcon> trayIcon;
    std::unique_ptr<platform::InstanceListener> instanceListener;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoLiteApplication)
};

/** Makes the window visible (back on the desktop when it was taken off), un-minimised and in front
    with keyboard focus. */
void bringWindowToFront (juce::Component& window);

} // namespace brisel::orvolite
