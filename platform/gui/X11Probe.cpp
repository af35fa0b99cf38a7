/*
 * Answers two questions about the X display: which window owns the tray selection, and where a
 * given window sits on the root. Both functions share one connection, opened on first use, and
 * report 0 or false when there is none.
 */
#include "X11Probe.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

namespace brisel::orvolite::platform::x11probe
{

namespace
{
    // Our own connection, separate from the framework's, used only on the message thread.
    Display* connection()
    {
        // The initialiser runs once for the process, so a failed open is remembered and not tried
        // again.
        static Display* display = [] () -> Display*
        {
            if (std::getenv ("DISPLAY") == nullptr)
                return nullptr;

            return XOpenDisplay (nullptr);
        }();

        return display;
    }

    int ignoreErrors (Display*, XErrorEvent*) { return 0; }
}

unsigned long trayOwner()
{
    auto* display = connection();

    if (display == nullptr)
        return 0;

    char name[64];
    std::snprintf (name, sizeof (name), "_NET_SYSTEM_TRAY_S%d", DefaultScreen (display));
    const auto selection = XInternAtom (display, name, False);
    return (unsigned long) XGetSelectionOwner (display, selection);
}

bool windowRootBounds (unsigned long window, int& x, int& y, int& width, int& height)
{
    auto* display = connection();

    if (display == nullptr || window == 0)
        return false;

    // The window may be gone by now; an error must not end the process.
    auto* previous = XSetErrorHandler (ignoreErrors);
    XWindowAttributes attributes {};
    Window child = 0;
    // The translation needs the root found by the first call, so && skips it after a failure and
    // leaves x and y untouched.
    bool ok = XGetWindowAttributes (display, (Window) window, &attributes) != 0
               && XTranslateCoordinates (display, (Window) window, attributes.root, 0, 0, &x, &y, &child) != 0;
    XSync (display, False);
    XSetErrorHandler (previous);

    width = attributes.width;
    height = attributes.height;
    return ok;
}

} // namespace brisel::orvolite::platform::x11probe
