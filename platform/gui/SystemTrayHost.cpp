/*
 * Keeps an icon docked in the desktop's notification area and turns what happens to it into
 * callbacks. The message loop watches the X connection's descriptor and lets the docked icon
 * process its events, which come back as clicks or as a change of the area's owner. The image and
 * tooltip from the last addIcon are kept, so the icon can be docked again when a new owner
 * appears. Notices are bubbles placed at the icon's position on screen. Work delivered later
 * checks a shared flag, cleared on destruction, before it touches the host or calls back.
 */
#include "TrayHost.h"
#include "X11Probe.h"
#include "XEmbedIcon.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace brisel::orvolite::platform
{

bool notificationAreaPresent()
{
    return x11probe::trayOwner() != 0;
}

namespace
{
    static constexpr int noticeTextWidth = 320;

    /** The icon as premultiplied ARGB pixels of the size the notification area gave it. */
    std::vector<std::uint32_t> iconPixels (const juce::Image& source, int width, int height)
    {
        // Starts fully transparent, so an invalid source gives an invisible icon and the margins
        // around a fitted one stay clear.
        juce::Image canvas (juce::Image::ARGB, width, height, true);

        if (source.isValid())
        {
            juce::Graphics g (canvas);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // Fits the image inside the area without distorting it: a 64x64 source in a 24x32 area
            // is drawn 24x24 with 4 clear rows above and below. The graphics context ends with
            // this block, before the pixels are read.
            g.drawImageWithin (source, 0, 0, width, height, juce::RectanglePlacement::centred);
        }

        std::vector<std::uint32_t> pixels ((size_t) width * (size_t) height);
        const juce::Image::BitmapData data (canvas, juce::Image::BitmapData::readOnly);

        // The result is packed row by row with no padding, whatever the image's own line stride.
        // With a width of 24, pixel (3, 2) goes to index 2 * 24 + 3 = 51.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[(size_t) y * (size_t) width + (size_t) x]
                    = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getNativeARGB();

        return pixels;
    }

    /** The default entry of the menu, drawn bold (plain menu items have no font of their own). */
    class BoldItem final : public juce::PopupMenu::CustomComponent
    {
    public:
        // Passing true to the base class makes a click on the component choose the item and close
        // the menu, as with a plain entry.
        explicit BoldItem (juce::String t) : juce::PopupMenu::CustomComponent (true), text (std::move (t)) {}

        void getIdealSize (int& width, int& height) override
        {
            getLookAndFeel().getIdealPopupMenuItemSize (text, false, -1, width, height);
            // The look-and-feel measures with its plain font, so the extra width of the bold text
            // is added. If bold is 6.4 pixels wider, the item grows by 6 + 1 = 7; the extra pixel
            // makes up for rounding down.
            width += juce::roundToInt (font().getStringWidthFloat (text) - plainFont().getStringWidthFloat (text)) + 1;
        }

        void paint (juce::Graphics& g) override
        {
            auto& lf = getLookAndFeel();
            auto area = getLocalBounds();

            if (isItemHighlighted())
            {
                g.setColour (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
                g.fillRect (area.reduced (1));
                g.setColour (lf.findColour (juce::PopupMenu::highlightedTextColourId));
            }
            else
            {
                g.setColour (lf.findColour (juce::PopupMenu::textColourId));
            }

            g.setFont (font());
            // Same text inset as the framework's plain items (a tick column the width of the height).
            g.drawFittedText (text, area.withTrimmedLeft (area.getHeight()).withTrimmedRight (3),
                              juce::Justification::centredLeft, 1);
        }

    private:
        // Both fonts are asked for on each use, so measuring and painting follow the look-and-feel
        // in force at that moment.
        juce::Font plainFont()    { return getLookAndFeel().getPopupMenuFont(); }
        juce::Font font()         { return plainFont().boldened(); }

        juce::String text;
    };

    class SystemTrayHost final : public TrayHost,
                                 private juce::ComponentListener
    {
    public:
        explicit SystemTrayHost (int noticeMs) : noticeShowMs (noticeMs)
        {
            // The handlers are set before the descriptor is registered, so no event is processed
            // without them. They capture this, which works because the host owns the docked icon.
            docked.onClick = [this] (xembed::Click click) { clicked (click); };
            docked.onOwnerChanged = [this] { ownerChanged(); };

            // Woken only by the server's events: nothing runs while the icon sits in the tray.
            if (docked.isConnected())
                juce::LinuxEventLoop::registerFdCallback (docked.fileDescriptor(), [this] (int) { docked.processEvents(); });
        }

        ~SystemTrayHost() override
        {
            // Cleared first, so messages already queued do nothing when they run. The descriptor
            // is unregistered before the icon is undocked, as its callback also uses this host.
            alive->store (false);

            if (docked.isConnected())
                juce::LinuxEventLoop::unregisterFdCallback (docked.fileDescriptor());

            dropBubble();
            docked.undock();
        }

        bool addIcon (const juce::Image& image, const juce::String& tooltip) override
        {
            iconImage = image;
            iconTooltip = tooltip;
            // Stays set even if docking fails, so a later owner change can still bring the icon
            // up.
            wanted = true;
            return dock();
        }

        void removeIcon() override
        {
            // Cleared before undocking, so an owner change that arrives afterwards does not dock
            // the icon again.
            wanted = false;
            dropBubble();
            docked.undock();
        }

        juce::uint64 nativeHandle() const override
        {
            return (juce::uint64) docked.window();
        }

        bool showNotice (const juce::String& title, const juce::String& text, const juce::Image&) override
        {
            // A notice needs a docked icon to point at; without its window or its position the
            // caller gets false and any bubble already showing is left alone.
            if (docked.window() == 0)
                return false;

            int x = 0, y = 0, w = 0, h = 0;

            if (! x11probe::windowRootBounds (nativeHandle(), x, y, w, h))
                return false;

            juce::AttributedString message;
            message.setWordWrap (juce::AttributedString::byWord);
            message.append (title + "\n", juce::Font (15.0f, juce::Font::bold));
            message.append (text, juce::Font (13.0f));
            message.setColour (juce::Colours::white);

            // Only one notice exists at a time: a new one replaces the old, whose listener is
            // removed with it.
            dropBubble();
            bubble = std::make_unique<juce::BubbleMessageComponent>();
            bubble->setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff26282d));
            bubble->setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff4a4d55));
            bubble->setAlwaysOnTop (true);
            // Panels sit at a screen edge: let the bubble take whichever side has room.
            bubble->setAllowedPlacement (juce::BubbleComponent::above | juce::BubbleComponent::below);
            // A temporary window that ignores key presses, so the notice does not take typing away
            // from the program in use.
            bubble->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
            bubble->setSize (noticeTextWidth, 10);

            // Physical root coordinates of the docked icon, in the framework's logical pixels.
            const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
            // With a scale of 2, a 24x24 icon at (1896, 4) becomes a 12x12 target at (948, 2). The
            // minimum size of 1 keeps the target from being empty before scaling.
            const auto target = juce::Rectangle<int> (x, y, juce::jmax (1, w), juce::jmax (1, h)).toFloat() / scale;
            // The last two arguments let a click dismiss the bubble but stop it from deleting
            // itself, since the unique_ptr owns it.
            bubble->showAt (target.toNearestInt(), message, noticeShowMs, true, false);

            // An icon at the screen's edge would push the centred bubble off it.
            if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (target.toNearestInt()))
                bubble->setBounds (bubble->getBounds().constrainedWithin (display->totalArea));

            // A faded bubble would keep its native window, and that window's frame timer, for good.
            bubble->addComponentListener (this);
            return bubble->isVisible();
        }

        void setMouseCallback (std::function<void (TrayMouseEvent)> cb) override
        {
            mouse = std::move (cb);
        }

        void setRestartCallback (std::function<void (bool)> cb) override
        {
            restart = std::move (cb);
        }

        void showMenu (const std::vector<TrayMenuItem>& items, std::function<void (int)> onChosen) override
        {
            juce::PopupMenu menu;

            for (auto& item : items)
            {
                // Id 0 marks a separator and is also what the menu reports when dismissed, so a
                // real entry needs another id.
                if (item.isSeparator())
                    menu.addSeparator();
                else if (item.isDefault)
                    menu.addCustomItem (item.id, std::make_unique<BoldItem> (item.text), nullptr, item.text);
                else
                    menu.addItem (item.id, item.text);
            }

            // Returns before the user chooses, so the lambda owns the callback and refers to
            // neither the items nor this host.
            menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                [flag = alive, cb = std::move (onChosen)] (int chosen)
                                {
                                    if (flag->load() && cb != nullptr)
                                        cb (chosen);
                                });
        }

    private:
        bool dock()
        {
            // An open bubble points at the icon's former place, so it goes before the icon is
            // docked anew.
            dropBubble();
            // The painter captures the image by value and is given the size to draw, so it does
            // not depend on iconImage staying unchanged.
            const auto ok = docked.dock ([image = iconImage] (int w, int h) { return iconPixels (image, w, h); },
                                         iconTooltip.toStdString());
            // Recorded even when docking failed; ownerChanged compares against it to tell a real
            // change from a repeated report.
            owner = docked.trayOwner();
            drainSoon();
            return ok;
        }

        void clicked (xembed::Click click)
        {
            if (mouse == nullptr)
                return;

            switch (click)
            {
                case xembed::Click::left:       mouse (TrayMouseEvent::leftClick); return;
                case xembed::Click::leftDouble: mouse (TrayMouseEvent::leftDoubleClick); return;
                case xembed::Click::right:      mouse (TrayMouseEvent::rightClick); return;
            }
        }

        void ownerChanged()
        {
            const auto current = docked.trayOwner();

            // A report is ignored if no icon is wanted, or if the owner is the same and the window
            // still exists. The same owner with a lost window goes on to dock again.
            if (! wanted || (current == owner && docked.window() != 0))
                return;

            if (current == 0)
            {
                // The area went away: drop the orphaned window rather than let it float on the desktop.
                owner = 0;
                dropBubble();
                docked.undock();

                // The restart callback gets false here too, not only when docking in a returned
                // area fails. As wanted stays set, going from owner A to none to B gives false
                // first, then the result of docking at B.
                if (restart != nullptr)
                    restart (false);

                return;
            }

            const auto reAdded = dock();

            if (restart != nullptr)
                restart (reAdded);
        }

        /** Events Xlib read while waiting for a reply sit in its queue, where the descriptor no longer
            shows them. */
        void drainSoon()
        {
            // Runs on the next turn of the message loop, so handlers are not called from inside
            // dock. Host destruction on that same thread cannot fall between the flag check and
            // the use of this.
            juce::MessageManager::callAsync ([flag = alive, this]
                                             {
                                                 if (flag->load())
                                                     docked.processEvents();
                                             });
        }

        void componentVisibilityChanged (juce::Component& component) override
        {
            if (&component != bubble.get() || component.isVisible())
                return;

            // Hidden from inside its own timer: deleted on the next turn, not in there.
            juce::MessageManager::callAsync ([flag = alive, this, faded = juce::Component::SafePointer<juce::Component> (&component)]
                                             {
                                                 // Checked again because things may have changed
                                                 // since the message was posted: the bubble may be
                                                 // deleted, replaced by a newer notice or visible
                                                 // again. Only the same, still hidden bubble is
                                                 // dropped.
                                                 if (flag->load() && faded != nullptr && faded.getComponent() == bubble.get()
                                                      && ! bubble->isVisible())
                                                     dropBubble();
                                             });
        }

        void dropBubble()
        {
            if (bubble == nullptr)
                return;

            // The listener goes first, so destroying the bubble cannot call back into this host.
            // Having no bubble is a normal case, which lets the callers skip the check.
            bubble->removeComponentListener (this);
            bubble.reset();
        }

        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
        const int noticeShowMs;
        juce::Image iconImage;
        juce::String iconTooltip;
        bool wanted = false;
        // The area's owner as of the last docking attempt, or 0 when there was none or it went
        // away.
        unsigned long owner = 0;
        std::function<void (TrayMouseEvent)> mouse;
        std::function<void (bool)> restart;
        std::unique_ptr<juce::BubbleMessageComponent> bubble;
        // Declared last and so destroyed first, while the callbacks and the bubble its handlers
        // use still exist.
        xembed::DockedIcon docked;
    };
}

std::unique_ptr<TrayHost> makeSystemTrayHost (int noticeShowMs)
{
    // The new host shows nothing until addIcon, so the mouse and restart callbacks can be set
    // beforehand.
    return std::make_unique<SystemTrayHost> (noticeShowMs);
}

} // namespace brisel::orvolite::platform
