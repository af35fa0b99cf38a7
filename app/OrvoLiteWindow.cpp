/*
 * Builds and shows the main window and moves it between the desktop and the tray. The constructor
 * shows the window before it binds the icon, because the icon needs a native peer. Hiding to the
 * tray destroys that peer and returning makes a new one, so the icon is set again and the shell is
 * told of both changes.
 */
#include "OrvoLiteWindow.h"

#include "AppIcon.h"
#include "ShellContent.h"

namespace brisel::orvolite
{

namespace
{
    static constexpr int maxContentWidth = 1200, maxContentHeight = 900;
    static constexpr int minContentWidth = 820,  minContentHeight = 620;
    static constexpr int userAreaMargin = 60;    // left free around the window on small screens
    static constexpr int maxWindowSide = 8192;

    // Linux has no system icon metrics; these are the usual large and small icon widths.
    static constexpr int systemLargeIconWidth = 32;
    static constexpr int systemSmallIconWidth = 16;
}

OrvoLiteWindow::OrvoLiteWindow (std::unique_ptr<ShellContent> content)
    : juce::DocumentWindow ("BRISEL ORVO", juce::Colour (0xff17181b), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    jassert (content != nullptr);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = contentSizeFor (display != nullptr ? std::optional (display->userArea) : std::nullopt);
    content->setSize (size.getWidth(), size.getHeight());
    // The window takes ownership, and true makes it fit itself to the content, so the content must
    // have its size by now.
    setContentOwned (content.release(), true);

    setResizable (true, false);
    // The minimum equals the lower bounds in contentSizeFor, so the starting content size is never
    // below it.
    setResizeLimits (minContentWidth, minContentHeight, maxWindowSide, maxWindowSide);

    // Monitor-relative placement needs a display.
    if (display != nullptr)
        centreWithSize (getWidth(), getHeight());

    setVisible (true);
    bindWindowIcon();
}

OrvoLiteWindow::~OrvoLiteWindow() = default;

juce::Rectangle<int> OrvoLiteWindow::contentSizeFor (std::optional<juce::Rectangle<int>> userArea)
{
    if (! userArea.has_value())
        return { maxContentWidth, maxContentHeight };

    // The minimum outweighs the margin: a 1366 x 768 area gives 1200 x 708, but 800 x 600 gives
    // 820 x 620.
    return { juce::jmin (maxContentWidth, juce::jmax (minContentWidth, userArea->getWidth() - userAreaMargin)),
             juce::jmin (maxContentHeight, juce::jmax (minContentHeight, userArea->getHeight() - userAreaMargin)) };
}

ShellContent* OrvoLiteWindow::shell() const
{
    return dynamic_cast<ShellContent*> (getContentComponent());
}

void OrvoLiteWindow::bindWindowIcon()
{
    auto* peer = getPeer();

    if (peer == nullptr || peer->getNativeHandle() == nullptr)
    {
        juce::Logger::writeToLog ("[Icon] window handle not ready - icon NOT bound");
        return;
    }

    const auto bigSize = juce::jmax (16, systemLargeIconWidth);
    const auto smallSize = juce::jmax (16, systemSmallIconWidth);
    const auto big = appicon::load (bigSize);
    const auto small = appicon::load (smallSize);

    // One usable picture is enough: the small one stands in when the large one fails.
    if (! big.isValid() && ! small.isValid())
    {
        juce::Logger::writeToLog ("[Icon] resource IDI_BRISEL_ORVO not in this binary - window keeps the class icon");
        return;
    }

    // The X11 peer keeps one icon picture (_NET_WM_ICON); the desktop scales it as it needs.
    peer->setIcon (big.isValid() ? big : small);

    juce::Logger::writeToLog ("[Icon] window icon bound from resource " + juce::String (appicon::resourceId)
                              + " big=" + juce::String (bigSize) + "px" + (big.isValid() ? "" : "(FAILED)")
                              + " small=" + juce::String (smallSize) + "px" + (small.isValid() ? "" : "(FAILED)"));
}

void OrvoLiteWindow::hideOffDesktop()
{
    setVisible (false);

    if (isOnDesktop())
        removeFromDesktop();

    if (auto* content = shell())
        content->windowHiddenToTray();
}

void OrvoLiteWindow::putBackOnDesktop()
{
    // Raising a window that never left the desktop stops here, so the shell gets no
    // windowBackFromTray for it.
    if (isOnDesktop())
        return;

    // The window is still invisible at this point; bringWindowToFront shows it once the icon and
    // content are ready.
    addToDesktop();
    setIconPicture();

    if (auto* content = shell())
        content->windowBackFromTray();
}

bool OrvoLiteWindow::setIconPicture()
{
    auto* peer = getPeer();

    if (peer == nullptr)
        return false;

    // Unlike bindWindowIcon, this tries only the large picture and logs nothing; putBackOnDesktop
    // carries on whatever the result.
    const auto big = appicon::load (juce::jmax (16, systemLargeIconWidth));

    if (! big.isValid())
        return false;

    peer->setIcon (big);
    return true;
}

void OrvoLiteWindow::closeButtonPressed()
{
    if (onCloseToTray != nullptr)
    {
        onCloseToTray();
        return;
    }

    // The application owns this window, so closing asks it to quit and leaves the destruction to
    // takeDown.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

} // namespace brisel::orvolite
