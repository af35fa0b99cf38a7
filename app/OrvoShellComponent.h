#pragma once

#include "app/IntroOverlay.h"
#include "app/OrvoLoadingOverlay.h"
#include "app/OrvoUpdateBar.h"
#include "app/OrvoUpdateOverlay.h"
#include "app/ShellContent.h"
#include "signin/MainComponent.h"
#include "store/OrvoChromeBar.h"
#include "store/OrvoMainView.h"

#include <functional>
#include <optional>

namespace brisel::orvolite
{

class OrvoModel;

namespace shell
{
    /** The page a chrome-bar word opens: MANAGE opens DOWNLOADS, SYSTEM opens SETTINGS; MY PRODUCTS
        for LIBRARY and any value that is not a word. */
    ui::Page pageForNav (face::Nav nav);

    /** The page a tray destination word opens: "updates", "library", "samples"; SETTINGS for every
        other word ("settings", "about", "?"). */
    ui::Page pageForTrayWord (const juce::String& word);

    /** Why the intro stays off, or empty when it may play: "settings" when the preference is off,
        else "--no-intro" when the arguments hold it exactly, else "ORVO_INTRO=" + the variable as
        read when its trimmed, lower-cased value is "off", "0", "false" or "no". */
    juce::String introOffReason (bool introEnabled, const juce::StringArray& arguments, const juce::String& envValue);

    /** Whether a stored session lets the user straight in: a token, and expiresAt 0 or later than now. */
    bool sessionUsable (const juce::String& token, juce::int64 expiresAt, juce::int64 nowSeconds);

    /** Whether a text editor lies anywhere under the component. */
    bool holdsTextEditor (const juce::Component& component);

    /** Forgets that the intro played in this process (tests only). */
    void resetIntroPlayedForTesting();
}

/** The window's content: the sign-in card, the main view, the chrome bar, the self-update strip and
    its (never shown) overlay, the loading overlay and the intro overlay, in that z-order. At
    construction it restores a usable stored session into the main view, else shows the card, and may
    play the intro once per process. It maps the chrome bar's words and the tray's destinations to
    pages. The model belongs to the caller and must outlive the shell. Message thread only. */
class OrvoShellComponent final : public ShellContent,
                                  private juce::FocusChangeListener,
                                  private juce::Timer
{
public:
    /** What the shell reads from its surroundings; the defaults are the program's own. */
    struct Options
    {
        /** The program's command-line arguments (for "--no-intro"). */
        juce::StringArray arguments;
        /** The environment lookup (for "ORVO_INTRO"). */
        std::function<juce::String (const juce::String&)> environment;
        /** The clock of the overlays and of the session's expiry. */
        platform::Clock* clock = nullptr;
        /** The intro's display rate in Hz; empty for the display's own. */
        std::function<double()> refreshRate;

        static Options fromProcess();
    };

    explicit OrvoShellComponent (OrvoModel& model, Options options = Options::fromProcess());
    ~OrvoShellComponent() override;

    /** The card's state: card on its e-mail step, main view hidden, words hidden, no loading overlay. */
    void showSignIn();

    /** The main view for this session, with the loading overlay until the library is there. */
    void showMain (const juce::String& email, const juce::String& token);

    /** Ends the session (model, downloads, stored session) and shows the card with the notice, if any. */
    void signOut (const juce::String& notice);

    /** Plays the intro unless it is off or already played in this process; logs why not. */
    void maybePlayIntro (bool withSignInCard);

    /** Keeps the self-update overlay hidden and logs its verdict. */
    void retireUpdateOverlay();

    // ShellContent
    bool handleDeepLink (const juce::String& url) override;
    void openTrayDestination (const juce::String& word) override;
    int pendingPluginUpdates() override;

    /** Lets go of the text editors: each keeps the framework's 10 Hz desktop mouse poll running,
        and nothing needs it while the window is off the desktop. The card lets go of its fields; a
        stage page (its rail holds the search field) gives way to a page without any until the
        window is back. The sample browser keeps its page: its filters live there. */
    void windowHiddenToTray() override;

    /** Makes the card's fields again with what they held and puts back the page with its selected
        product and search text; hands the card the keys once the window has them. */
    void windowBackFromTray() override;

    /** Whether the window sits in the tray (between windowHiddenToTray and windowBackFromTray). */
    bool isInTray() const noexcept                         { return inTray; }

    MainComponent& getSignInCard() noexcept                { return signInCard; }
    OrvoMainView& getMainView() noexcept                   { return mainView; }
    face::OrvoChromeBar& getChromeBar() noexcept           { return chromeBar; }
    ui::OrvoLoadingOverlay& getLoadingOverlay() noexcept   { return loadingOverlay; }
    ui::OrvoIntroOverlay& getIntroOverlay() noexcept       { return introOverlay; }
    ui::OrvoUpdateBar& getUpdateBar() noexcept             { return updateBar; }
    ui::OrvoUpdateOverlay& getUpdateOverlay() noexcept     { return updateOverlay; }
    bool isMainViewShowing() const                         { return mainView.isVisible(); }
    OrvoModel& getModel() noexcept                         { return model; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** True while the card waits for the window's first keyboard focus to put it in its field. */
    bool isWaitingToFocusTheCard() const noexcept          { return focusCardOnWindowFocus; }

private:
    void navigate (face::Nav nav);
    void focusCardWhenTheWindowHasFocus();
    void globalFocusChanged (juce::Component* focused) override;
    void timerCallback() override;
    void stopWaitingToFocusTheCard();
    void setAsidePageWithTextFields();
    void putBackPageSetAside();

    Options options;
    platform::Clock& clock;
    OrvoModel& model;

    face::OrvoChromeBar chromeBar;
    MainComponent signInCard;
    OrvoMainView mainView;
    ui::OrvoUpdateBar updateBar;
    ui::OrvoUpdateOverlay updateOverlay { updateBar };
    ui::OrvoLoadingOverlay loadingOverlay;
    ui::OrvoIntroOverlay introOverlay;
    bool focusCardOnWindowFocus = false;
    bool windowHadFocus = false;
    int focusTriesLeft = 0;
    bool inTray = false;

    /** The page set aside while in the tray, with what its stage showed. */
    struct PageSetAside
    {
        ui::Page page = ui::Page::myProducts;
        juce::String selectedId, searchText;
    };

    std::optional<PageSetAside> pageSetAside;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoShellComponent)
};

} // namespace brisel::orvolite
