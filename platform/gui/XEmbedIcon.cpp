/*
 * Puts a small window into the desktop's notification area and draws it, all on one private X
 * connection. dock() finds the selection owner, picks a visual, creates the window and sends the
 * request; nothing is drawn until processEvents() reads an Expose or a size change and calls
 * paint(). paint() gets premultiplied pixels from the caller and either writes them with their
 * alpha or blends them over the background read back from the server. undock() clears the window,
 * owner, colormap and click state, so dock() can run again and the destructor can close the
 * connection.
 */
#include "XEmbedIcon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace brisel::orvolite::platform::xembed
{

namespace
{
    static constexpr long requestDock = 0;   // SYSTEM_TRAY_REQUEST_DOCK
    static constexpr long embedMapped = 1;   // XEMBED_MAPPED: the embedder maps the window
    static constexpr int firstSide = 22;     // until the area gives the icon its size

    // Used only where no notification area could paint behind the icon.
    static constexpr unsigned fallbackRed = 0x26, fallbackGreen = 0x28, fallbackBlue = 0x2d;

    int ignoreErrors (Display*, XErrorEvent*) { return 0; }

    /** The windows asked about may be gone by the time the server reads the request: an error
        there must not end the process. Errors are collected before the old handler comes back. */
    class IgnoredErrors
    {
    public:
        // XSetErrorHandler acts on the whole process, not on one display, so the guard should live
        // no longer than the requests it covers.
        explicit IgnoredErrors (Display* d) : display (d), previous (XSetErrorHandler (ignoreErrors)) {}
        // XSync waits until the server has handled all that was sent, so late errors still meet
        // the ignoring handler; swapping the two calls would let them reach the old one.
        ~IgnoredErrors() { XSync (display, False); XSetErrorHandler (previous); }

    private:
        Display* display;
        XErrorHandler previous;
    };

    // Counts the zero bits below the mask: 0xff0000 gives 16. A zero mask gives 0 instead of
    // looping forever.
    int shiftOf (unsigned long mask)
    {
        int shift = 0;

        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        return shift;
    }

    // Scales a colour field of any width to 0..255. With mask 0xf800 the shift is 11 and top is
    // 31, so a field of 31 gives 255 and a field of 16 gives 16 * 255 / 31 = 131.
    unsigned channelOf (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        const auto shift = shiftOf (mask);
        const auto top = mask >> shift;
        return (unsigned) (((pixel & mask) >> shift) * 255 / top);
    }

    // The inverse of channelOf, rounded to nearest by the 127. Value 128 with mask 0xf800 gives
    // (128 * 31 + 127) / 255 = 16, shifted to 0x8000.
    unsigned long pixelOf (unsigned value, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        const auto shift = shiftOf (mask);
        const auto top = mask >> shift;
        return ((((unsigned long) value * top + 127) / 255) << shift) & mask;
    }
}

// Everything that needs Xlib types lives here, out of the header. A null display means there is no
// connection, and the methods then return early.
struct DockedIcon::State
{
    Display* display = nullptr;
    Window root = 0;
    Atom selection = 0, opcode = 0, manager = 0, embedInfo = 0, trayVisual = 0, netWmName = 0, utf8 = 0;

    // Zero means "none" for both: owner is the notification area being watched, icon is our own
    // window.
    Window owner = 0, icon = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    bool argb = false;
    // The size last reported for the icon window; paint() draws at this size and a ConfigureNotify
    // is compared with it.
    int width = 0, height = 0;
    Painter painter;

    // A server timestamp in milliseconds, meaningful only while havePress is set.
    Time lastPress = 0;
    bool havePress = false, swallowRelease = false;

    /** A 32-bit visual the area asks its icons to use, so they can be drawn with real transparency. */
    void chooseVisual()
    {
        // The defaults go in first, so any failed lookup below leaves a visual and depth that work
        // without transparency.
        visual = DefaultVisual (display, DefaultScreen (display));
        depth = DefaultDepth (display, DefaultScreen (display));
        argb = false;

        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, owner, trayVisual, 0, 1, False, XA_VISUALID, &type, &format, &count, &after, &data) == Success
             && data != nullptr && format == 32 && count == 1)
        {
            XVisualInfo wanted {};
            // Xlib hands out format 32 properties as an array of long, even where a long has 64
            // bits, hence the cast.
            wanted.visualid = (VisualID) *reinterpret_cast<unsigned long*> (data);
            int found = 0;

            if (auto* infos = XGetVisualInfo (display, VisualIDMask, &wanted, &found))
            {
                if (found > 0 && infos[0].depth == 32)
                {
                    visual = infos[0].visual;
                    depth = 32;
                    argb = true;
                    // A window whose visual differs from the root's needs a colormap made for that
                    // visual; undock() frees it.
                    colormap = XCreateColormap (display, root, visual, AllocNone);
                }

                XFree (infos);
            }
        }

        if (data != nullptr)
            XFree (data);
    }

    void paint()
    {
        if (icon == 0 || painter == nullptr || width <= 0 || height <= 0)
            return;

        const auto pixels = painter (width, height);

        // The loop below indexes width * height pixels, so a painter that returns any other number
        // is ignored rather than read out of range.
        if (pixels.size() != (size_t) width * (size_t) height)
            return;

        IgnoredErrors ignored (display);
        XImage* image = nullptr;

        if (! argb)
        {
            // The window's background is its parent's: read it back and blend the icon over it.
            XClearWindow (display, icon);
            // This gives null when the server refuses, for instance while the window is not
            // viewable; the guard mutes the error and the fallback colour is used.
            image = XGetImage (display, icon, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        }

        const bool haveBackground = image != nullptr;

        if (image == nullptr)
        {
            // With 0 as the last argument Xlib works out the bytes per line itself, which the
            // allocation below relies on.
            image = XCreateImage (display, visual, (unsigned) depth, ZPixmap, 0, nullptr,
                                  (unsigned) width, (unsigned) height, 32, 0);

            if (image == nullptr)
                return;

            // XDestroyImage releases this buffer with free, so it must come from malloc.
            image->data = static_cast<char*> (std::malloc ((size_t) image->bytes_per_line * (size_t) height));

            if (image->data == nullptr)
            {
                XDestroyImage (image);
                return;
            }
        }

        const auto redMask = visual->red_mask, greenMask = visual->green_mask, blueMask = visual->blue_mask;
        // Alpha takes the bits that the colours leave over: masks 0xff0000, 0xff00 and 0xff give
        // 0xff000000.
        const auto alphaMask = argb ? ~(redMask | greenMask | blueMask) & 0xffffffffUL : 0UL;

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto p = pixels[(size_t) y * (size_t) width + (size_t) x]; // premultiplied
                const auto a = (p >> 24) & 0xff, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;

                if (argb)
                {
                    XPutPixel (image, x, y, pixelOf (r, redMask) | pixelOf (g, greenMask) | pixelOf (b, blueMask) | pixelOf (a, alphaMask));
                    continue;
                }

                unsigned br = fallbackRed, bg = fallbackGreen, bb = fallbackBlue;

                if (haveBackground)
                {
                    const auto under = XGetPixel (image, x, y);
                    br = channelOf (under, redMask);
                    bg = channelOf (under, greenMask);
                    bb = channelOf (under, blueMask);
                }

                // The colours are already multiplied by alpha, so only the background is scaled.
                // With a = 128, r = 100 and br = 38, keep is 127, the background adds (38 * 127 +
                // 127) / 255 = 19, and the result is 119.
                const auto keep = 255 - a;
                XPutPixel (image, x, y, pixelOf (r + (br * keep + 127) / 255, redMask)
                                         | pixelOf (g + (bg * keep + 127) / 255, greenMask)
                                         | pixelOf (b + (bb * keep + 127) / 255, blueMask));
            }
        }

        auto gc = XCreateGC (display, icon, 0, nullptr);
        XPutImage (display, icon, gc, image, 0, 0, 0, 0, (unsigned) width, (unsigned) height);
        XFreeGC (display, gc);
        XDestroyImage (image);
    }
};

DockedIcon::DockedIcon() : state (std::make_unique<State>())
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    auto& s = *state;
    s.display = display;
    s.root = RootWindow (display, DefaultScreen (display));

    char name[64];
    std::snprintf (name, sizeof (name), "_NET_SYSTEM_TRAY_S%d", DefaultScreen (display));
    s.selection = XInternAtom (display, name, False);
    s.opcode = XInternAtom (display, "_NET_SYSTEM_TRAY_OPCODE", False);
    s.manager = XInternAtom (display, "MANAGER", False);
    s.embedInfo = XInternAtom (display, "_XEMBED_INFO", False);
    s.trayVisual = XInternAtom (display, "_NET_SYSTEM_TRAY_VISUAL", False);
    s.netWmName = XInternAtom (display, "_NET_WM_NAME", False);
    s.utf8 = XInternAtom (display, "UTF8_STRING", False);

    // A notification area that starts announces itself with a MANAGER message to the root window.
    XSelectInput (display, s.root, StructureNotifyMask);
    // Nothing else here forces the requests out, and without the flush a starting notification
    // area could go unseen until the next call.
    XFlush (display);
}

// The flag is cleared first, so a processEvents() further up the stack stops when a callback
// destroys this object. The window and colormap go before the connection they belong to.
DockedIcon::~DockedIcon()
{
    *alive = false;
    undock();

    if (state->display != nullptr)
        XCloseDisplay (state->display);
}

bool DockedIcon::isConnected() const noexcept   { return state->display != nullptr; }
int DockedIcon::fileDescriptor() const noexcept { return state->display != nullptr ? ConnectionNumber (state->display) : -1; }
unsigned long DockedIcon::window() const noexcept { return (unsigned long) state->icon; }

unsigned long DockedIcon::trayOwner() const
{
    if (state->display == nullptr)
        return 0;

    return (unsigned long) XGetSelectionOwner (state->display, state->selection);
}

// True means that the request was sent, not that the area has embedded the window. The painter is
// kept and called later from processEvents(), so whatever it captures must live as long.
bool DockedIcon::dock (Painter painter, const std::string& name)
{
    undock();
    auto& s = *state;

    if (s.display == nullptr)
        return false;

    s.painter = std::move (painter);
    IgnoredErrors ignored (s.display);

    // Held so the owner cannot go between being found and being watched.
    XGrabServer (s.display);
    s.owner = XGetSelectionOwner (s.display, s.selection);

    // StructureNotifyMask on the owner is what brings the DestroyNotify that processEvents() turns
    // into onOwnerChanged.
    if (s.owner != 0)
        XSelectInput (s.display, s.owner, StructureNotifyMask);

    XUngrabServer (s.display);

    if (s.owner == 0)
        return false;

    s.chooseVisual();

    XSetWindowAttributes attributes {};
    unsigned long mask = CWEventMask;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;

    if (s.argb)
    {
        // A window with a depth other than its parent's must be given its own border pixel and
        // colormap, or the server rejects it. Background 0 is fully transparent.
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.colormap = s.colormap;
        mask |= CWBackPixel | CWBorderPixel | CWColormap;
    }
    else
    {
        // With a parent-relative background XClearWindow shows the area's own background, which
        // paint() then reads back and blends over.
        attributes.background_pixmap = ParentRelative;
        mask |= CWBackPixmap;
    }

    s.width = s.height = firstSide;
    s.icon = XCreateWindow (s.display, s.root, 0, 0, firstSide, firstSide, 0, s.depth, InputOutput, s.visual, mask, &attributes);

    if (s.icon == 0)
        return false;

    // Format 32 data is passed to Xlib as longs, so this must not become an array of 32-bit
    // integers.
    const long info[2] = { 0, embedMapped };
    XChangeProperty (s.display, s.icon, s.embedInfo, s.embedInfo, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (info), 2);
    XStoreName (s.display, s.icon, name.c_str());
    // The name goes out twice: XStoreName sets the older property, this one carries it marked as
    // UTF-8.
    XChangeProperty (s.display, s.icon, s.netWmName, s.utf8, 8, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (name.data()), (int) name.size());

    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = s.owner;
    request.xclient.message_type = s.opcode;
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = requestDock;
    request.xclient.data.l[2] = (long) s.icon;
    // The event waits in Xlib's buffer until the guard's XSync sends it on return.
    XSendEvent (s.display, s.owner, False, NoEventMask, &request);
    return true;
}

void DockedIcon::undock()
{
    auto& s = *state;

    if (s.display == nullptr)
        return;

    IgnoredErrors ignored (s.display);

    if (s.icon != 0)
        XDestroyWindow (s.display, s.icon);

    // The owner may already be gone, or may outlive this icon; in the second case its events must
    // stop arriving.
    if (s.owner != 0)
        XSelectInput (s.display, s.owner, NoEventMask);

    if (s.colormap != 0)
        XFreeColormap (s.display, s.colormap);

    // Events for the old window may still be queued. With the ids at 0 processEvents() skips them,
    // and a second undock() finds nothing to release.
    s.icon = 0;
    s.owner = 0;
    s.colormap = 0;
    s.havePress = s.swallowRelease = false;
}

void DockedIcon::processEvents()
{
    // A copy of the shared flag outlives this object, so the loop can test it after a callback has
    // destroyed everything else.
    const auto guard = alive;

    while (*guard && state->display != nullptr && XPending (state->display) > 0)
    {
        auto& s = *state;
        XEvent e {};
        XNextEvent (s.display, &e);

        switch (e.type)
        {
            case Expose:
                // A count above 0 announces more Expose events for the same damage, so one repaint
                // at the last is enough.
                if (e.xexpose.window == s.icon && s.icon != 0 && e.xexpose.count == 0)
                    s.paint();
                break;

            case ConfigureNotify:
                // Moves arrive as ConfigureNotify too; only a changed size needs new pixels.
                if (e.xconfigure.window == s.icon && s.icon != 0
                     && (e.xconfigure.width != s.width || e.xconfigure.height != s.height))
                {
                    s.width = e.xconfigure.width;
                    s.height = e.xconfigure.height;
                    s.paint();
                }
                break;

            case ButtonPress:
                if (e.xbutton.window == s.icon && s.icon != 0 && e.xbutton.button == Button1)
                {
                    // Presses at 1000 and 1300 ms are 300 apart, within 400, so the second reports
                    // leftDouble. The first release has already reported left, so a double click
                    // delivers both.
                    if (s.havePress && e.xbutton.time - s.lastPress <= doubleClickMs)
                    {
                        // Both flags are settled before the callback, since s may be gone
                        // afterwards. Clearing havePress makes a third quick press start a new
                        // pair.
                        s.havePress = false;
                        s.swallowRelease = true;

                        if (onClick != nullptr)
                            onClick (Click::leftDouble);
                    }
                    else
                    {
                        s.havePress = true;
                        s.lastPress = e.xbutton.time;
                    }
                }
                break;

            case ButtonRelease:
                if (e.xbutton.window != s.icon || s.icon == 0)
                    break;

                if (e.xbutton.button == Button1)
                {
                    // The release that ends a double click is dropped here, or it would count as
                    // one more single click.
                    if (std::exchange (s.swallowRelease, false))
                        break;

                    if (onClick != nullptr)
                        onClick (Click::left);
                }
                else if (e.xbutton.button == Button3)
                {
                    if (onClick != nullptr)
                        onClick (Click::right);
                }
                break;

            case DestroyNotify:
                if (e.xdestroywindow.window == s.owner && s.owner != 0)
                {
                    // Cleared before the callback, so that a dock() or undock() made inside it
                    // does not touch the dead window.
                    s.owner = 0;

                    if (onOwnerChanged != nullptr)
                        onOwnerChanged();
                }
                break;

            case ClientMessage:
                // MANAGER messages announce other selections as well; the second data field holds
                // the selection atom, which must be ours.
                if (e.xclient.window == s.root && e.xclient.message_type == s.manager
                     && (Atom) e.xclient.data.l[1] == s.selection && onOwnerChanged != nullptr)
                    onOwnerChanged();
                break;

            default:
                break;
        }
    }

    // Painting leaves requests in the output buffer; they go out here, unless a callback destroyed
    // the object.
    if (*guard && state->display != nullptr)
        XFlush (state->display);
}

} // namespace brisel::orvolite::platform::xembed
