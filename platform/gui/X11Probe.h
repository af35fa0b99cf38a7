#pragma once

// Plain-typed wrappers over Xlib, kept apart so Xlib's macros never meet the framework's headers.
namespace brisel::orvolite::platform::x11probe
{

/** The window owning _NET_SYSTEM_TRAY_S<default screen>, or 0 (also 0 without a display). */
unsigned long trayOwner();

/** The root-relative top-left corner and size of a window; false when it cannot be asked. */
bool windowRootBounds (unsigned long window, int& x, int& y, int& width, int& height);

} // namespace brisel::orvolite::platform::x11probe
