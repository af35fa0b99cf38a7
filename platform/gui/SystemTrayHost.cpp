#include "TrayHost.h"
#include "X11Probe.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace brisel::orvolite::platform
{

bool notificationAreaPresent()
{
    return x11probe::trayOwner() != 0;
}

namespace
{
    /** How often the notification area's owner is looked at, to notice a restart. */
    static constexpr int ownerCheckIntervalMs = 1000;

    /** How long the close notice stays up. */
    static constexpr int noticeShowMs = 10000;

    static constexpr int noticeTextWidth = 320;

    class IconComponent final : public juce::SystemTrayIconComponent
    {
    public:
        std::function<void (TrayMouseEvent)> onMouse;

        void mouseUp (const juce::MouseEvent& e) override
        {
            if (onMouse == nullptr || e.getNumberOfClicks() > 1)
                return;

            onMouse (e.mods.isPopupMenu() ? TrayMouseEvent::rightClick : TrayMouseEvent::leftClick);
        }

        void mouseDoubleClick (const juce::MouseEvent& e) override
        {
            if (onMouse != nullptr && e.mods.isLeftButtonDown())
                onMouse (TrayMouseEvent::leftDoubleClick);
        }
    };

    /** The default entry of the menu, drawn bold (plain menu items have no font of their own). */
    class BoldItem final : public juce::PopupMenu::CustomComponent
    {
    public:
        explicit BoldItem (juce::String t) : juce::PopupMenu::CustomComponent (true), text (std::move (t)) {}

        void getIdealSize (int& width, int& height) override
        {
            getLookAndFeel().getIdealPopupMenuItemSize (text, false, -1, width, height);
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
        juce::Font plainFont()    { return getLookAndFeel().getPopupMenuFont(); }
        juce::Font font()         { return plainFont().boldened(); }

        juce::String text;
    };

    class SystemTrayHost final : public TrayHost,
                                 private juce::Timer
    {
    public:
        ~SystemTrayHost() override
        {
            alive->store (false);
            stopTimer();
            bubble.reset();
            icon.reset();
        }

        bool addIcon (const juce::Image& image, const juce::String& tooltip) override
        {
            iconImage = image;
            iconTooltip = tooltip;
            wanted = true;
            const auto ok = dock();
            startTimer (ownerCheckIntervalMs);
            return ok;
        }

        void removeIcon() override
        {
            wanted = false;
            stopTimer();
            bubble.reset();
            icon.reset();
        }

        juce::uint64 nativeHandle() const override
        {
            return icon != nullptr ? (juce::uint64) (juce::pointer_sized_uint) icon->getWindowHandle() : 0;
        }

        bool showNotice (const juce::String& title, const juce::String& text, const juce::Image&) override
        {
            if (icon == nullptr)
                return false;

            int x = 0, y = 0, w = 0, h = 0;

            if (! x11probe::windowRootBounds (nativeHandle(), x, y, w, h))
                return false;

            juce::AttributedString message;
            message.setWordWrap (juce::AttributedString::byWord);
            message.append (title + "\n", juce::Font (15.0f, juce::Font::bold));
            message.append (text, juce::Font (13.0f));
            message.setColour (juce::Colours::white);

            bubble = std::make_unique<juce::BubbleMessageComponent>();
            bubble->setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff26282d));
            bubble->setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff4a4d55));
            bubble->setAlwaysOnTop (true);
            // Panels sit at a screen edge: let the bubble take whichever side has room.
            bubble->setAllowedPlacement (juce::BubbleComponent::above | juce::BubbleComponent::below);
            bubble->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
            bubble->setSize (noticeTextWidth, 10);

            // Physical root coordinates of the docked icon, in the framework's logical pixels.
            const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
            const auto target = juce::Rectangle<int> (x, y, juce::jmax (1, w), juce::jmax (1, h)).toFloat() / scale;
            bubble->showAt (target.toNearestInt(), message, noticeShowMs, true, false);

            // An icon at the screen's edge would push the centred bubble off it.
            if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (target.toNearestInt()))
                bubble->setBounds (bubble->getBounds().constrainedWithin (display->totalArea));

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
                if (item.isSeparator())
                    menu.addSeparator();
                else if (item.isDefault)
                    menu.addCustomItem (item.id, std::make_unique<BoldItem> (item.text), nullptr, item.text);
                else
                    menu.addItem (item.id, item.text);
            }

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
            bubble.reset();
            icon.reset();
            owner = x11probe::trayOwner();

            // Without a notification area the framework would leave a bare window on the desktop.
            if (owner == 0)
                return false;

            icon = std::make_unique<IconComponent>();
            icon->onMouse = [this] (TrayMouseEvent e) { if (mouse != nullptr) mouse (e); };
            icon->setIconImage (iconImage, iconImage);
            icon->setIconTooltip (iconTooltip);
            return icon->getWindowHandle() != nullptr;
        }

        void timerCallback() override
        {
            const auto current = x11probe::trayOwner();

            if (! wanted || current == owner)
                return;

            if (current == 0)
            {
                // The area went away: drop the orphaned window rather than let it float on the desktop.
                owner = 0;
                bubble.reset();
                icon.reset();

                if (restart != nullptr)
                    restart (false);

                return;
            }

            const auto reAdded = dock();

            if (restart != nullptr)
                restart (reAdded);
        }

        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
        juce::Image iconImage;
        juce::String iconTooltip;
        bool wanted = false;
        unsigned long owner = 0;
        std::function<void (TrayMouseEvent)> mouse;
        std::function<void (bool)> restart;
        std::unique_ptr<juce::BubbleMessageComponent> bubble;
        std::unique_ptr<IconComponent> icon;
    };
}

std::unique_ptr<TrayHost> makeSystemTrayHost()
{
    return std::make_unique<SystemTrayHost>();
}

} // namespace brisel::orvolite::platform
