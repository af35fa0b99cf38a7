/*
 * Lets a test observe and act on the X11 desktop from outside the program being tested: find a
 * window by name, see what is on screen, ask a window to close, and pose as a window manager. The
 * queries share one connection that is opened on first use and kept, while the window manager role
 * holds a second one, because its check window lives only as long as that connection. Window ids
 * travel as plain numbers, with 0 for none. Lookups of windows that may vanish meanwhile swap in a
 * silent error handler, sync, then restore the previous one.
 */
#include "X11Desk.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstring>
#include <initializer_list>

namespace brisel::orvolite::testsupport::x11desk
{

namespace
{
    Display* display()
    {
        // The initializer runs once, so a failed open stays null for the rest of the process and
        // callers test for it.
        static Display* d = XOpenDisplay (nullptr);
        return d;
    }

    Display* wmConnection = nullptr;

    // Xlib's default handler ends the process on an error such as BadWindow; this one lets the
    // failed call simply report failure.
    int ignoreErrors (Display*, XErrorEvent*) { return 0; }

    bool hasName (Display* d, Window w, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool same = false;

        // The framework writes WM_NAME as UTF8_STRING, which XFetchName does not read.
        for (auto* property : { "WM_NAME", "_NET_WM_NAME" })
        {
            // The length counts 32-bit units, so up to 1024 bytes are read. A missing property can
            // still give Success, hence the null test.
            if (XGetWindowProperty (d, w, XInternAtom (d, property, False), 0, 256, False, AnyPropertyType,
                                    &type, &format, &items, &after, &data) == Success && data != nullptr)
            {
                // Comparing lengths first keeps memcmp inside the data and demands a full match:
                // "Orvo" (4 bytes) does not match "Orvo 2" (6).
                same = same || (std::strlen (name) == items && std::memcmp (data, name, items) == 0);
                XFree (data);
                data = nullptr;
            }
        }

        return same;
    }

    // Depth first, testing a window before its children, so a matching parent wins over a match
    // inside it.
    unsigned long search (Display* d, Window w, const char* name)
    {
        if (hasName (d, w, name))
            return w;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        unsigned long found = 0;

        if (XQueryTree (d, w, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = search (d, children[i], name);

            if (children != nullptr)
                XFree (children);
        }

        return found;
    }
}

bool announceWindowManager()
{
    if (wmConnection != nullptr)
        return true;

    wmConnection = XOpenDisplay (nullptr);

    if (wmConnection == nullptr)
        return false;

    auto* d = wmConnection;
    const auto root = DefaultRootWindow (d);
    const auto check = XCreateSimpleWindow (d, root, 0, 0, 1, 1, 0, 0, 0);
    const auto checkAtom = XInternAtom (d, "_NET_SUPPORTING_WM_CHECK", False);
    // The same id goes on the root and on the check window itself, so clients can tell a live
    // manager from a stale root property.
    XChangeProperty (d, root, checkAtom, XA_WINDOW, 32, PropModeReplace, (const unsigned char*) &check, 1);
    XChangeProperty (d, check, checkAtom, XA_WINDOW, 32, PropModeReplace, (const unsigned char*) &check, 1);
    XChangeProperty (d, check, XInternAtom (d, "_NET_WM_NAME", False), XInternAtom (d, "UTF8_STRING", False), 8,
                     PropModeReplace, (const unsigned char*) "test", 4);

    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so these must
    // not become int.
    const long one = 1, zero = 0;
    XChangeProperty (d, root, XInternAtom (d, "_NET_NUMBER_OF_DESKTOPS", False), XA_CARDINAL, 32,
                     PropModeReplace, (const unsigned char*) &one, 1);
    XChangeProperty (d, root, XInternAtom (d, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                     PropModeReplace, (const unsigned char*) &zero, 1);
    XSync (d, False);
    return true;
}

void releaseWindowManager()
{
    if (wmConnection == nullptr)
        return;

    auto* d = wmConnection;
    const auto root = DefaultRootWindow (d);
    // Root properties outlive the connection that set them, so they are deleted by hand; the check
    // window goes with XCloseDisplay.
    XDeleteProperty (d, root, XInternAtom (d, "_NET_SUPPORTING_WM_CHECK", False));
    XDeleteProperty (d, root, XInternAtom (d, "_NET_NUMBER_OF_DESKTOPS", False));
    XDeleteProperty (d, root, XInternAtom (d, "_NET_CURRENT_DESKTOP", False));
    XCloseDisplay (d);
    wmConnection = nullptr;
}

bool internWindowManagerAtoms()
{
    auto* d = display();

    if (d == nullptr)
        return false;

    // Passing False creates atoms that do not exist yet, so later lookups that accept only
    // existing atoms succeed.
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (d, name, False);

    XSync (d, False);
    return true;
}

unsigned long trayOwner()
{
    auto* d = display();
    return d == nullptr ? 0 : (unsigned long) XGetSelectionOwner (d, XInternAtom (d, "_NET_SYSTEM_TRAY_S0", False));
}

// True means the request was sent, not that the window closed.
bool sendDeleteWindow (unsigned long window)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return false;

    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window) window;
    e.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    const auto ok = XSendEvent (d, (Window) window, False, NoEventMask, &e) != 0;
    XSync (d, False);
    return ok;
}

bool isViewable (unsigned long window)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return false;

    auto* previous = XSetErrorHandler (ignoreErrors);
    XWindowAttributes a {};
    const auto ok = XGetWindowAttributes (d, (Window) window, &a) != 0;
    // Flushes out pending errors while the silent handler is still installed.
    XSync (d, False);
    XSetErrorHandler (previous);
    return ok && a.map_state == IsViewable;
}

// Counts direct children of the root, which includes popup menus that bypass a window manager.
int viewableTopLevelCount()
{
    auto* d = display();

    if (d == nullptr)
        return 0;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int viewable = 0;

    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            if (isViewable (children[i]))
                ++viewable;

        if (children != nullptr)
            XFree (children);
    }

    return viewable;
}

unsigned long findWindowNamed (const char* name)
{
    auto* d = display();

    if (d == nullptr)
        return 0;

    auto* previous = XSetErrorHandler (ignoreErrors);
    const auto found = search (d, DefaultRootWindow (d), name);
    XSync (d, False);
    XSetErrorHandler (previous);
    return found;
}

} // namespace brisel::orvolite::testsupport::x11desk
