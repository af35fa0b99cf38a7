#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>

namespace brisel::orvolite::platform
{

/** One row of a tray menu: a separator when id is 0. */
struct TrayMenuItem
{
    int id = 0;
    juce::String text;
    bool isDefault = false; ///< shown bold

    static TrayMenuItem separator() { return {}; }
    bool isSeparator() const noexcept { return id == 0; }
};

/** What the user did with the icon. */
enum class TrayMouseEvent
{
    leftClick,
    leftDoubleClick,
    rightClick,
};

/** The notification-area icon of the desktop. "No tray" is a normal answer: addIcon gives false.
    Everything is called and calls back on the message thread. */
class TrayHost
{
public:
    virtual ~TrayHost() = default;

    /** Shows the icon; false when there is no notification area or it refused the icon. */
    virtual bool addIcon (const juce::Image& image, const juce::String& tooltip) = 0;

    /** Takes the icon away (nothing when it is not there). */
    virtual void removeIcon() = 0;

    /** A number naming the icon's native window for the log (0 when there is none). */
    virtual juce::uint64 nativeHandle() const = 0;

    /** Shows a short notice near the icon; false when it could not be shown. */
    virtual bool showNotice (const juce::String& title, const juce::String& text, const juce::Image& image) = 0;

    /** Called for every click on the icon. */
    virtual void setMouseCallback (std::function<void (TrayMouseEvent)> callback) = 0;

    /** Called when the notification area came back after a restart, with whether the icon could be
        shown in it again. */
    virtual void setRestartCallback (std::function<void (bool reAdded)> callback) = 0;

    /** Opens the menu at the mouse; onChosen gets the chosen id, or 0 when nothing was chosen.
        Returns at once; onChosen is not called once this host is gone. */
    virtual void showMenu (const std::vector<TrayMenuItem>& items, std::function<void (int chosenId)> onChosen) = 0;
};

/** True when an XEmbed notification area owns the _NET_SYSTEM_TRAY_S<screen> selection of the display.
    False without a display. */
bool notificationAreaPresent();

/** The desktop's XEmbed tray, on an X connection of its own watched through the message loop; docks
    only where a notification area exists, so no stray window appears without one. The close notice
    stays up for noticeShowMs, then fades and is deleted. */
std::unique_ptr<TrayHost> makeSystemTrayHost (int noticeShowMs = 10000);

/** A double that records every call; tests decide whether the icon is accepted. */
class RecordingTrayHost final : public TrayHost
{
public:
    bool addIcon (const juce::Image& image, const juce::String& tooltip) override
    {
        ++addCalls;
        lastImage = image;
        lastTooltip = tooltip;
        added = acceptIcon;
        return added;
    }

    void removeIcon() override                          { ++removeCalls; added = false; }
    juce::uint64 nativeHandle() const override          { return added ? handle : 0; }

    bool showNotice (const juce::String& title, const juce::String& text, const juce::Image&) override
    {
        notices.push_back ({ title, text });
        return acceptNotice;
    }

    void setMouseCallback (std::function<void (TrayMouseEvent)> cb) override       { mouse = std::move (cb); }
    void setRestartCallback (std::function<void (bool)> cb) override               { restart = std::move (cb); }

    void showMenu (const std::vector<TrayMenuItem>& items, std::function<void (int)> onChosen) override
    {
        shownMenus.push_back (items);
        pendingChoice = std::move (onChosen);
    }

    /** Simulates a click on the icon. */
    void click (TrayMouseEvent e)        { if (mouse != nullptr) mouse (e); }

    /** Simulates the user picking an entry of the last menu (0 = dismissed). */
    void choose (int id)                 { if (auto cb = std::exchange (pendingChoice, nullptr)) cb (id); }

    /** Simulates a notification-area restart. */
    void restartArea()                   { added = acceptIcon; if (restart != nullptr) restart (added); }

    bool acceptIcon = true;
    bool acceptNotice = true;
    bool added = false;
    juce::uint64 handle = 0x2a00007;
    int addCalls = 0, removeCalls = 0;
    juce::Image lastImage;
    juce::String lastTooltip;
    struct Notice { juce::String title, text; };
    std::vector<Notice> notices;
    std::vector<std::vector<TrayMenuItem>> shownMenus;
    std::function<void (TrayMouseEvent)> mouse;
    std::function<void (bool)> restart;
    std::function<void (int)> pendingChoice;
};

} // namespace brisel::orvolite::platform
