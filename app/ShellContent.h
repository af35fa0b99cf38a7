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
};

/** The plain dark content that holds the window's place until the shell component exists: it takes no
    link, goes nowhere and announces no update. */
class ShellStandIn final : public ShellContent
{
public:
    ShellStandIn()                                          { setOpaque (true); }

    void paint (juce::Graphics& g) override                 { g.fillAll (juce::Colour (0xff17181b)); }
    bool handleDeepLink (const juce::String&) override      { return false; }
    void openTrayDestination (const juce::String&) override {}
    int pendingPluginUpdates() override                     { return 0; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShellStandIn)
};

} // namespace brisel::orvolite
