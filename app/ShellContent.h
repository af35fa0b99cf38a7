#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite
{

/** What the application asks of the window's content: the sign-in card's deep-link hand-off, the
    tray's destinations and the number of plug-in updates to announce. Message thread only. */
class ShellContent : public juce::Component
{
public:
    /** Hands a command-line argument to the sign-in card: true for every sign-in link (also one the
        card drops after logging why), false without a log line for any other text. */
    virtual bool handleDeepLink (const juce::String& url) = 0;

    /** Goes to the part of the main view named by a tray destination word. */
    virtual void openTrayDestination (const juce::String& word) = 0;

    /** The plug-in updates to announce: 0 unless the main view is showing. */
    virtual int pendingPluginUpdates() = 0;

    /** The window went to the tray: let go of what would keep waking the process there. */
    virtual void windowHiddenToTray() {}

    /** The window is back from the tray: make again what windowHiddenToTray let go of, as it was. */
    virtual void windowBackFromTray() {}
};

} // namespace brisel::orvolite
