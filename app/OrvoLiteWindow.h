#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <optional>

namespace brisel::orvolite
{

class ShellContent;

/** The main window "BRISEL ORVO": native title bar, the shell as owned content, sized from the main
    display's user area and centred. Message thread only. */
class OrvoLiteWindow final : public juce::DocumentWindow
{
public:
    /** Builds and shows the window holding the content (on the desktop; needs a display). */
    explicit OrvoLiteWindow (std::unique_ptr<ShellContent> content);
    ~OrvoLiteWindow() override;

    /** The content size for a display's user area: width min(1200, max(820, w - 60)), height
        min(900, max(620, h - 60)); 1200 x 900 without a display. */
    static juce::Rectangle<int> contentSizeFor (std::optional<juce::Rectangle<int>> userArea);

    /** The content when it is a shell, else nullptr. */
    ShellContent* shell() const;

    /** Sets the window's icon from the program's icon and logs how that went. */
    void bindWindowIcon();

    /** Hides the window and takes its native window off the desktop, so nothing of it (repaints,
        the per-window frame timer) wakes the process while it sits in the tray; then tells the
        content, which lets go of what would keep polling. */
    void hideOffDesktop();

    /** Puts a window taken off the desktop back, with its icon, before it is shown again, and
        tells the content to make again what it let go of. */
    void putBackOnDesktop();

    /** The close hook: hides to the tray when set (only when a tray icon exists). */
    std::function<void()> onCloseToTray;

    void closeButtonPressed() override;

private:
    bool setIconPicture();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoLiteWindow)
};

} // namespace brisel::orvolite
