#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A notification-area icon drawn with plain Xlib on a connection of its own. The framework's own
// tray window is a full peer with a vertical-blank timer that wakes the process 100 times a second
// on displays that report no refresh rate; this one does nothing until the X server sends it an
// event. Plain types only, so Xlib's macros never meet the framework's headers.
namespace brisel::orvolite::platform::xembed
{

enum class Click
{
    left,
    leftDouble,
    right,
};

class DockedIcon
{
public:
    /** Premultiplied ARGB pixels, row by row, for a square or oblong icon of the given size. */
    using Painter = std::function<std::vector<std::uint32_t> (int width, int height)>;

    /** Opens the connection (none without a display: then isConnected() is false). */
    DockedIcon();
    ~DockedIcon();

    bool isConnected() const noexcept;

    /** The connection's file descriptor, to be watched for reading; -1 without a connection. */
    int fileDescriptor() const noexcept;

    /** The window owning _NET_SYSTEM_TRAY_S<screen>, or 0. */
    unsigned long trayOwner() const;

    /** Makes the icon window and asks the current notification area to embed it. False when there
        is no notification area. A window docked before is destroyed first. */
    bool dock (Painter painter, const std::string& name);

    /** Destroys the icon window (nothing when there is none). */
    void undock();

    /** The icon window, or 0. */
    unsigned long window() const noexcept;

    /** Handles every event the connection holds; call it when the descriptor is readable and after
        any other call, since Xlib may have queued events while waiting for a reply. Callbacks run
        from here; this object may be destroyed inside one of them. */
    void processEvents();

    /** A click on the icon. */
    std::function<void (Click)> onClick;

    /** The notification area went away or a new one took the selection. */
    std::function<void()> onOwnerChanged;

    /** Longest gap between two presses that still make a double click. */
    static constexpr unsigned long doubleClickMs = 400;

private:
    struct State;
    std::unique_ptr<State> state;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace brisel::orvolite::platform::xembed
