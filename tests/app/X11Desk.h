#pragma once

// Test-side X11 helpers, kept apart from the framework's headers because of Xlib's macros.
namespace brisel::orvolite::testsupport::x11desk
{

/** Makes the root window look managed (a _NET_SUPPORTING_WM_CHECK window and one desktop), so a
    panel started after it does not wait for a window manager first. Holds its own connection until
    released. False without a display. */
bool announceWindowManager();
void releaseWindowManager();

/** Creates the window-manager atoms a window manager would have made. The framework looks them up
    "only if they exist" at start, so on a bare X server WM_DELETE_WINDOW and its kin are missing
    and a close request is never recognised. */
bool internWindowManagerAtoms();

/** The window owning _NET_SYSTEM_TRAY_S0, or 0. */
unsigned long trayOwner();

/** Sends WM_DELETE_WINDOW to a window, as a window manager's close button does. */
bool sendDeleteWindow (unsigned long window);

/** Whether the window is mapped and viewable. */
bool isViewable (unsigned long window);

/** How many children of the root window are viewable. */
int viewableTopLevelCount();

/** The first top-level window whose name is exactly `name` (0 when none). */
unsigned long findWindowNamed (const char* name);

} // namespace brisel::orvolite::testsupport::x11desk
