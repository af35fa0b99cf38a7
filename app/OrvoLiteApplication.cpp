/*
 * Starts the program, lets a later start hand its command line to the running one, and ties the
 * tray icon to the main window. The first instance builds the log, look-and-feel, services, window
 * and tray in that order. Links reach the shell by a deferred call at launch or through the
 * instance listener afterwards, and the window comes forward only when the shell accepts them.
 * Teardown begins with the listener and ends with the logger, so the steps in between can still
 * log.
 */
#include "OrvoLiteApplication.h"

#include "OrvoLiteWindow.h"
#include "OrvoServices.h"
#include "OrvoShellComponent.h"
#include "ShellContent.h"
#include "TrayIcon.h"
#include "base/Constants.h"
#include "base/Prefs.h"
#include "base/Settings.h"
#include "base/StampedFileLogger.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/ProcessInfo.h"
#include "platform/gui/SingleInstance.h"

#include "toolkit/OrvoLookAndFeel.h"

#include <unistd.h>

namespace brisel::orvolite
{

namespace
{
    std::unique_ptr<juce::LookAndFeel> makeLookAndFeel()
    {
        return std::make_unique<ui::OrvoLookAndFeel>();
    }

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }
}

void bringWindowToFront (juce::Component& window)
{
    // A window hidden to the tray has no native peer, so it goes back on the desktop first;
    // otherwise both peer steps below would be skipped.
    if (auto* orvoWindow = dynamic_cast<OrvoLiteWindow*> (&window))
        orvoWindow->putBackOnDesktop();

    window.setVisible (true);

    if (auto* peer = window.getPeer())
        if (peer->isMinimised())
            peer->setMinimised (false);

    window.toFront (true);

    if (auto* peer = window.getPeer())
        peer->grabFocus();
}

//==============================================================================
OrvoLiteApplication::OrvoLiteApplication() = default;

OrvoLiteApplication::~OrvoLiteApplication()
{
    // Covers an object destroyed without shutdown; after a shutdown the pointers are already null
    // and nothing more happens.
    takeDown();
}

const juce::String OrvoLiteApplication::getApplicationName()    { return "Brisel Orvo"; }
const juce::String OrvoLiteApplication::getApplicationVersion() { return appVersion; }
bool OrvoLiteApplication::moreThanOneInstanceAllowed()          { return true; }

void OrvoLiteApplication::initialise (const juce::String& commandLine)
{
    const auto dataFolder = platform::dataFolder();

    // A second start hands its command line to the first and ends before it touches the log.
    auto claim = platform::SingleInstance::claim (platform::instanceSocketName (::getuid(), dataFolder),
                                                  { commandLine },
                                                  [this] (const juce::StringArray& arguments)
                                                  {
                                                      // The sender passes its command line as a single
                                                      // element, so joining gives back the same text.
                                                      anotherInstanceStarted (arguments.joinIntoString (" "));
                                                  });

    if (claim.forwarded)
    {
        setApplicationReturnValue (0);
        quit();
        // quit only asks the message loop to end, so without this return the rest would still be
        // built. The members stay null, which takeDown accepts.
        return;
    }

    instanceListener = std::move (claim.listener);

    // A write killed half-way leaves its temporary beside the file; only the first instance tidies,
    // and before any writer of this run can have one open.
    const auto keyFolder = platform::folders().dataHome().getChildFile ("Brisel").getChildFile ("keys");
    const auto staleRemoved = platform::removeStaleTemporaries (dataFolder) + platform::removeStaleTemporaries (keyFolder);

    // 1. The log.
    logger = std::make_unique<StampedFileLogger> (dataFolder.getChildFile (logFileName), logWelcomeText, logMaxInitialBytes);
    // The logger member keeps ownership; JUCE only holds a pointer to it.
    juce::Logger::setCurrentLogger (logger.get());

    // 2.
    log ("[Boot] Brisel Orvo lite " + appVersion + " (W-ORVO-BUILD1) - " + platform::executablePath());

    // Reported here because the tidying ran before there was a log to write to.
    if (staleRemoved > 0)
        log ("[Boot] removed " + juce::String (staleRemoved) + " temporary file(s) left by an interrupted write");

    // 3. The three addresses with where each came from.
    const auto api = config::resolveSetting ("API_BASE_URL", config::builtInServiceRoot());
    log ("[Config] apiBaseURL=" + config::apiBaseUrl() + " (" + api.source + ")");

    // This fallback is built on apiBaseUrl(), whereas the one for GOOGLE_START_URL below is built
    // on builtInServiceRoot(), so the two need not share a host.
    const auto manifest = config::resolveSetting ("PRODUCTS_MANIFEST_URL", config::apiBaseUrl() + "/api/productsManifest");
    log ("[Config] productsManifestURL=" + manifest.value + " (" + manifest.source + ")");

    const auto google = config::resolveSetting ("GOOGLE_START_URL", config::builtInServiceRoot() + "/api/googleStart");
    log ("[Config] googleStartURL=" + config::googleStartUrl() + " (" + google.source + ")");

    // 4.-6.
    const auto configFile = config::configFile();
    log ("[Config] configFile=" + configFile.getFullPathName() + (configFile.existsAsFile() ? " (present)" : " (absent)"));
    log ("[Config] supportRoot=" + dataFolder.getFullPathName());
    log ("[Config] sessionStore=" + dataFolder.getChildFile ("orvo-session.dat").getFullPathName());

    // 7.
    lookAndFeel = makeLookAndFeel();
    // Set before the window and the shell are created, so they are built with this look already in
    // force.
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // The services the screens are handed, then the window over them.
    services = std::make_unique<OrvoServices>();

    // 8.-9.
    mainWindow = std::make_unique<OrvoLiteWindow> (std::make_unique<OrvoShellComponent> (services->getModel()));
    log ("[Boot] window up");

    // 10.
    setUpTray();

    // 11. A link on the command line goes to the card once initialise has returned.
    const auto argument = cleanCommandLine (commandLine.trim());

    if (argument.isNotEmpty())
    {
        log ("[Instance] launched with an argument -> " + argumentForLog (argument));

        // The lambda shares ownership of the alive flag because the queued call may run after this
        // object is gone; the flag then reads false and the object is not touched.
        juce::MessageManager::callAsync ([this, flag = alive, argument]
        {
            if (flag->load())
                handleStartupArgument (argument);
        });
    }
}

void OrvoLiteApplication::handleStartupArgument (const juce::String& argument)
{
    if (argument.isEmpty() || mainWindow == nullptr)
        return;

    if (auto* shell = mainWindow->shell())
        if (shell->handleDeepLink (argument))
            bringWindowToFront (*mainWindow);
}

void OrvoLiteApplication::setUpTray()
{
    // An earlier icon is removed and destroyed first, so a repeated call never holds two.
    if (trayIcon != nullptr)
        trayIcon->remove();

    trayIcon.reset();
    trayIcon = std::make_unique<tray::TrayIcon>();

    if (! trayIcon->isAdded())
    {
        // onCloseToTray is not set on this path, so closeButtonPressed asks the application to
        // quit instead of hiding the window.
        log ("[Tray] no icon - X keeps its old meaning (quit)");
        return;
    }

    trayIcon->onOpen = [this] { openFromTray ("tray"); };

    // Asks the shell at each call instead of keeping a number; without a window or a shell the
    // answer is 0.
    trayIcon->updatesPending = [this]
    {
        if (mainWindow != nullptr)
            if (auto* shell = mainWindow->shell())
                return shell->pendingPluginUpdates();

        return 0;
    };

    trayIcon->onDestination = [this] (tray::Destination destination)
    {
        const auto word = tray::destinationWord (destination);
        // The window comes back before the shell is told where to go, so the shell has already
        // heard windowBackFromTray when it opens the destination.
        openFromTray ("tray " + word);

        if (mainWindow != nullptr)
            if (auto* shell = mainWindow->shell())
                shell->openTrayDestination (word);
    };

    trayIcon->onQuit = [this]
    {
        log ("[Tray] QUIT -> real exit");
        quit();
    };

    trayIcon->onAvailabilityChanged = [this] (bool added) { trayAvailabilityChanged (added); };

    mainWindow->onCloseToTray = [this] { hideToTray(); };
}

void OrvoLiteApplication::trayAvailabilityChanged (bool added)
{
    if (mainWindow == nullptr)
        return;

    if (added)
    {
        // Restores the hook that the branch below clears, for an icon that returns after it was
        // lost.
        mainWindow->onCloseToTray = [this] { hideToTray(); };
        return;
    }

    // No icon is left to bring a hidden window back: closing quits again, and a hidden window returns.
    mainWindow->onCloseToTray = nullptr;
    log ("[Tray] icon lost - X quits again");

    if (! mainWindow->isVisible())
        bringWindowToFront (*mainWindow);
}

void OrvoLiteApplication::shutdown()
{
    takeDown();
}

// Runs from both shutdown and the destructor, and also after a start that was only forwarded, so
// each step must tolerate a null pointer.
void OrvoLiteApplication::takeDown()
{
    // Comes first so that a launch argument still waiting in the message queue is dropped.
    alive->store (false);

    // No forwarded command line may arrive while the rest goes down.
    instanceListener.reset();

    // The icon goes before the window because its callbacks reach into the window and its shell.
    if (trayIcon != nullptr)
        trayIcon->remove();

    trayIcon.reset();
    // The shell was handed the services' model, so the window must be destroyed before the
    // services.
    mainWindow.reset();
    services.reset();

    if (lookAndFeel != nullptr)
    {
        // JUCE does not own the default look-and-feel, so it is unset before the object is
        // destroyed; the logger below follows the same order.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
    }

    if (logger != nullptr)
    {
        juce::Logger::setCurrentLogger (nullptr);
        logger.reset();
    }
}

void OrvoLiteApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    const auto argument = cleanCommandLine (commandLine.trim());
    log ("[Instance] second instance -> " + (argument.isEmpty() ? juce::String ("(no argument)") : argumentForLog (argument)));

    // Without an argument the program was simply started again, so the existing window is shown.
    if (argument.isEmpty())
    {
        openFromTray ("relaunch");
        return;
    }

    if (mainWindow != nullptr)
        if (auto* shell = mainWindow->shell())
            if (shell->handleDeepLink (argument))
                bringWindowToFront (*mainWindow);
}

void OrvoLiteApplication::systemRequestedQuit()
{
    // Also reached from the window's close button when no tray hook is set.
    quit();
}

void OrvoLiteApplication::openFromTray (const juce::String& why)
{
    if (mainWindow == nullptr)
        return;

    log ("[Tray] open (" + why + ") -> window back");
    bringWindowToFront (*mainWindow);
}

void OrvoLiteApplication::hideToTray()
{
    if (mainWindow == nullptr)
        return;

    tray::hideWindowToTray (*mainWindow, trayIcon.get());
    // bringWindowToFront undoes this through putBackOnDesktop.
    mainWindow->hideOffDesktop();
}

juce::String OrvoLiteApplication::cleanCommandLine (const juce::String& text)
{
    // The length test keeps a lone quote mark, which both starts and ends the text, from counting
    // as a pair. For abc in quotes, five characters, substring (1, 4) gives abc; two quotes alone
    // give an empty text.
    if (text.length() > 1 && text.startsWithChar ('"') && text.endsWithChar ('"'))
        return text.substring (1, text.length() - 1);

    return text;
}

juce::String OrvoLiteApplication::argumentForLog (const juce::String& argument)
{
    if (! argument.containsChar ('?'))
        return argument;

    // For example, open?x=1 is logged as open?<redacted>, so the values after the question mark
    // stay out of the log file.
    return argument.upToFirstOccurrenceOf ("?", false, false) + "?<redacted>";
}

} // namespace brisel::orvolite
