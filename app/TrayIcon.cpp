/*
 * Puts an icon in the notification area through a platform host and turns what the user does there
 * into calls of the hooks the owner sets. The host reports clicks and area restarts; a right click
 * builds a menu, and the chosen id comes back through a callback and is mapped to a hook. Hooks
 * start empty, so each call tests for null first. One flag records whether the icon is there and
 * decides if a close notice can be tried. Closing the window hides it and may show that notice,
 * with the preferences remembering that it was shown.
 */
#include "TrayIcon.h"

#include "AppIcon.h"
#include "base/Prefs.h"
#include "platform/Notifications.h"

namespace brisel::orvolite::tray
{

namespace
{
    static constexpr int maxTooltipChars = 127;
    static constexpr int maxNoticeTitleChars = 63;
    static constexpr int maxNoticeTextChars = 255;

    // Linux has no system icon metrics; the usual small and large icon widths.
    static constexpr int systemSmallIconWidth = 16;
    static constexpr int systemLargeIconWidth = 32;

    const juce::String noticeTitle { "BRISEL ORVO" };
    const juce::String noticeText { "Brisel Orvo is still running in the notification area: double click its icon "
                                    "to open the window, or right click it and choose Quit Brisel Orvo." };

    /** A plain square so the icon never goes missing when our own picture cannot be made. */
    juce::Image fallbackIcon (int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics (image).fillAll (juce::Colours::grey);
        return image;
    }

    Destination destinationFor (int id)
    {
        // Relies on updatesId to aboutId running in the same order as Destination without gaps:
        // settingsId 6 less updatesId 3 gives 3, settings. Valid only for those five ids; openId
        // would give -2.
        return (Destination) (id - updatesId);
    }
}

juce::String destinationWord (int destination)
{
    switch (destination)
    {
        case updates:  return "updates";
        case library:  return "library";
        case samples:  return "samples";
        case settings: return "settings";
        case about:    return "about";
        default:       return "?";
    }
}

std::vector<platform::TrayMenuItem> menuItems (int updatesPending)
{
    using Item = platform::TrayMenuItem;

    // Zero and negative counts both give the plain check entry; 3 gives "Update Available (3)".
    const auto updatesText = updatesPending < 1 ? juce::String ("Check for Updates")
                                                : "Update Available (" + juce::String (updatesPending) + ")";

    // The ids, not the positions, reach handleMenuChoice, so rows may move but a new id also needs
    // a case there. The settings text goes through CharPointer_UTF8 because its bytes are not
    // ASCII.
    return { { openId, "Open Brisel Orvo", true },
             Item::separator(),
             { updatesId, updatesText, false },
             { libraryId, "Library", false },
             { samplesId, "Samples", false },
             Item::separator(),
             { settingsId, juce::String (juce::CharPointer_UTF8 ("Settings\xe2\x80\xa6")), false },
             { aboutId, "About Brisel Orvo", false },
             Item::separator(),
             { quitId, "Quit Brisel Orvo", false } };
}

//==============================================================================
TrayIcon::TrayIcon (std::unique_ptr<platform::TrayHost> hostToUse)
    : host (std::move (hostToUse))
{
    smallIcon = appicon::load (juce::jmax (16, systemSmallIconWidth));
    bigIcon = appicon::load (juce::jmax (32, systemLargeIconWidth));
    // Taken before the fallback is made, because afterwards smallIcon is valid either way and the
    // log could not tell them apart.
    iconFromResource = smallIcon.isValid();

    if (! iconFromResource)
        smallIcon = fallbackIcon (systemSmallIconWidth);

    // Without a host the object lives on with added false: showMenu does nothing and
    // showCloseNotice returns 2.
    if (host == nullptr)
    {
        juce::Logger::writeToLog ("[Tray] callback window NOT created - X keeps quitting");
        return;
    }

    // Both callbacks capture this, so remove() must clear them before the object goes. They are
    // set before the icon is added so that no early click or restart goes unheard.
    host->setMouseCallback ([this] (platform::TrayMouseEvent e) { handleMouse (e); });
    host->setRestartCallback ([this] (bool reAdded) { handleAreaRestart (reAdded); });

    added = addIcon();

    juce::Logger::writeToLog ("[Tray] " + juce::String (added ? "icon added" : "Shell_NotifyIcon REFUSED")
                              + " hwnd=0x" + juce::String::toHexString ((juce::int64) host->nativeHandle())
                              + " id=1 callback=0x8001 icon="
                              + (iconFromResource ? "resource" : "system fallback"));
}

TrayIcon::~TrayIcon()
{
    remove();
}

bool TrayIcon::addIcon()
{
    if (host == nullptr)
        return false;

    return host->addIcon (smallIcon, juce::String ("Brisel Orvo").substring (0, maxTooltipChars));
}

void TrayIcon::showMenu()
{
    if (host == nullptr)
        return;

    // Asked once, when the menu is built.
    const auto count = updatesPending != nullptr ? updatesPending() : 0;
    // The count travels with the callback, so the log line of a choice carries the number the menu
    // was built with even if it has changed since.
    host->showMenu (menuItems (count), [this, count] (int id) { handleMenuChoice (id, count); });
}

int TrayIcon::showCloseNotice()
{
    // Tested before the mute setting, so a missing icon gives 2 even where notices are muted.
    if (! added || host == nullptr)
        return 2;

    if (platform::notificationsMutedByUser())
        return 1;

    return host->showNotice (noticeTitle.substring (0, maxNoticeTitleChars),
                             noticeText.substring (0, maxNoticeTextChars), bigIcon) ? 0 : 2;
}

void TrayIcon::remove()
{
    if (host != nullptr)
    {
        if (added)
            host->removeIcon();

        host->setMouseCallback (nullptr);
        host->setRestartCallback (nullptr);
    }

    added = false;
    smallIcon = {};
    bigIcon = {};
    onOpen = nullptr;
    onQuit = nullptr;
    onDestination = nullptr;
    updatesPending = nullptr;
    onAvailabilityChanged = nullptr;
}

void TrayIcon::handleMouse (platform::TrayMouseEvent e)
{
    if (e == platform::TrayMouseEvent::rightClick)
    {
        showMenu();
        return;
    }

    if (e == platform::TrayMouseEvent::leftDoubleClick)
    {
        juce::Logger::writeToLog ("[Tray] double click");

        if (onOpen != nullptr)
            onOpen();
    }
}

void TrayIcon::handleMenuChoice (int id, int count)
{
    switch (id)
    {
        case openId:
            juce::Logger::writeToLog ("[Tray] menu -> Open Brisel Orvo");
            if (onOpen != nullptr) onOpen();
            return;

        case quitId:
            juce::Logger::writeToLog ("[Tray] menu -> Quit Brisel Orvo");
            if (onQuit != nullptr) onQuit();
            return;

        case updatesId: case libraryId: case samplesId: case settingsId: case aboutId:
        {
            const auto destination = destinationFor (id);
            juce::Logger::writeToLog ("[Tray] menu -> " + destinationWord (destination)
                                      + " (updates pending=" + juce::String (count) + ")");
            if (onDestination != nullptr) onDestination (destination);
            return;
        }

        default:
            return; // nothing chosen
    }
}

void TrayIcon::handleAreaRestart (bool reAdded)
{
    // Set before the hook runs, so an owner that asks isAdded() from inside it gets the new state.
    added = reAdded;
    juce::Logger::writeToLog ("[Tray] shell restarted - icon " + juce::String (reAdded ? "re-added" : "COULD NOT be re-added"));

    if (onAvailabilityChanged != nullptr)
        onAvailabilityChanged (reAdded);
}

//==============================================================================
int hideWindowToTray (juce::Component& window, TrayIcon* trayIcon)
{
    window.setVisible (false);
    juce::Logger::writeToLog ("[Tray] close -> window hidden, process stays");

    const auto stored = prefs::load();

    // Preferences that are not an object count as a notice not yet shown.
    if (auto* object = stored.getDynamicObject())
    {
        if (object->hasProperty ("tray_notice_shown") && (bool) object->getProperty ("tray_notice_shown"))
        {
            juce::Logger::writeToLog ("[Tray] notice already spent - saying nothing");
            return -1;
        }
    }

    const auto result = trayIcon != nullptr ? trayIcon->showCloseNotice() : 2;

    // Only a shown notice spends the flag; after 1 or 2 the next close tries again.
    if (result == 0)
        prefs::setValue ("tray_notice_shown", true);

    // Indexed by result, so the order must follow showCloseNotice: 0, 1, 2. The spent case has
    // already returned -1 and never gets here.
    static const char* const words[] = { "shown", "muted by this machine", "refused by the shell" };
    juce::Logger::writeToLog ("[Tray] first close notice " + juce::String (words[result])
                              + (result == 0 ? ", flag written to " : ", flag NOT written - ")
                              + prefs::prefsFile().getFullPathName());
    return result;
}

} // namespace brisel::orvolite::tray
