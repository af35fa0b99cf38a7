#pragma once

#include "platform/gui/TrayHost.h"

#include <functional>
#include <memory>
#include <vector>

namespace brisel::orvolite::tray
{

/** The parts of the main view the tray menu leads to. */
enum Destination
{
    updates = 0,
    library = 1,
    samples = 2,
    settings = 3,
    about = 4,
};

/** "updates", "library", "samples", "settings", "about"; "?" for anything else. The shell gets this word. */
juce::String destinationWord (int destination);

/** The ids of the tray menu's entries. */
enum MenuId
{
    openId = 1,
    quitId = 2,
    updatesId = 3,
    libraryId = 4,
    samplesId = 5,
    settingsId = 6,
    aboutId = 7,
};

/** The tray menu top to bottom, for a number of pending plug-in updates. */
std::vector<platform::TrayMenuItem> menuItems (int updatesPending);

/** The notification-area icon with its menu, double click and close notice. A plain object on the
    message thread; the icon is added by the constructor. */
class TrayIcon
{
public:
    /** Adds the icon through the host (the desktop's tray by default). */
    explicit TrayIcon (std::unique_ptr<platform::TrayHost> host = platform::makeSystemTrayHost());
    ~TrayIcon();

    std::function<void()> onOpen;
    std::function<void()> onQuit;
    std::function<void (Destination)> onDestination;
    std::function<int()> updatesPending;

    /** Called after a notification-area restart with whether the icon is there again; without it
        nothing can bring a hidden window back. */
    std::function<void (bool added)> onAvailabilityChanged;

    /** Shows the icon with the tooltip "Brisel Orvo"; true when the desktop took it. */
    bool addIcon();

    /** Opens the menu at the mouse; the choice is handled when it is made. */
    void showMenu();

    /** 0 shown, 1 muted by this machine, 2 refused by the shell (also without an added icon). */
    int showCloseNotice();

    /** Takes the icon away and clears the hooks. */
    void remove();

    /** Whether the icon is currently in the notification area. */
    bool isAdded() const noexcept { return added; }

    /** Whether the icon picture is the program's own (else a fallback). */
    bool isIconFromResource() const noexcept { return iconFromResource; }

private:
    void handleMouse (platform::TrayMouseEvent);
    void handleMenuChoice (int id, int count);
    void handleAreaRestart (bool reAdded);

    std::unique_ptr<platform::TrayHost> host;
    juce::Image smallIcon;
    juce::Image bigIcon;
    bool added = false;
    bool iconFromResource = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrayIcon)
};

/** The close hook: hides the window, then shows the one-time notice unless "tray_notice_shown" is
    already true, writing that flag only when the notice was shown. Returns the notice result
    (0, 1, 2), or -1 when the notice was already spent. */
int hideWindowToTray (juce::Component& window, TrayIcon* trayIcon);

} // namespace brisel::orvolite::tray
