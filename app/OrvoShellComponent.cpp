/*
 * Switches the window between the sign-in card and the main view and arranges what lies over them.
 * The constructor wires the callbacks, then reads the stored session and ends in showMain or
 * showSignIn; later sign-ins and sign-outs pass through the same two methods. A short-lived timer
 * and a focus listener bring the keyboard to the card. While the window is in the tray, a stage
 * page with text fields is swapped for trayPage and rebuilt from pageSetAside on return. resized
 * places the children and runs again on each state change of the update strip, whose height it
 * takes from the bottom.
 */
#include "OrvoShellComponent.h"

#include "account/SessionStore.h"
#include "base/LogRedaction.h"
#include "base/Prefs.h"
#include "model/OrvoModel.h"
#include "store/OrvoStageScreen.h"
#include "store/StageRail.h"

#include <mutex>

namespace brisel::orvolite
{

namespace
{
    static constexpr int chromeHeight = 48;
    static constexpr int roundStepCount = 2;     // products manifest answer, then the user's products
    static constexpr int updateInset = 16;       // the strip's gap to the right edge and to its band's top
    static constexpr int updateBoxHeight = 64;
    static constexpr int focusRetryMs = 50;      // until the window is mapped and has the keys
    static constexpr int focusTries = 100;
    const juce::String updateCheckVersion { "0.13.23.31" };

    // Shown in the main view while the window sits in the tray: it holds no text field.
    constexpr auto trayPage = ui::Page::support;

    const juce::String renewedNotice { "Your Brisel connection was renewed. Sign in again to continue." };
    const juce::String clearFailedNotice { "Signed out, but the stored session could not be removed from this computer." };

    // Guards introPlayed, which belongs to the process and not to a shell: a second shell in the
    // same process finds it set and does not replay the intro.
    std::mutex introLock;
    bool introPlayed = false;

    // The result is kept as a reference for the shell's whole life, so a clock passed in the
    // options must outlive the shell.
    platform::Clock& clockFrom (const OrvoShellComponent::Options& options)
    {
        return options.clock != nullptr ? *options.clock : platform::clock();
    }
}

namespace shell
{
    ui::Page pageForNav (face::Nav nav)
    {
        switch (nav)
        {
            case face::Nav::store:   return ui::Page::allProducts;
            case face::Nav::samples: return ui::Page::samples;
            case face::Nav::talmo:   return ui::Page::talmo;
            case face::Nav::manage:  return ui::Page::downloads;
            case face::Nav::system:  return ui::Page::settings;
            case face::Nav::library:
            default:                 return ui::Page::myProducts;
        }
    }

    ui::Page pageForTrayWord (const juce::String& word)
    {
        if (word == "updates")  return ui::Page::updates;
        if (word == "library")  return ui::Page::myProducts;
        if (word == "samples")  return ui::Page::samples;
        return ui::Page::settings;
    }

    juce::String introOffReason (bool introEnabled, const juce::StringArray& arguments, const juce::String& envValue)
    {
        if (! introEnabled)
            return "settings";

        // The match is exact and case-sensitive: "--No-Intro" does not count.
        if (arguments.contains ("--no-intro"))
            return "--no-intro";

        // An unset variable arrives as an empty string, which is not in the list, so it does not
        // stop the intro. " Off " becomes "off" here, yet the reason quotes it unchanged.
        const auto word = envValue.trim().toLowerCase();

        if (juce::StringArray { "off", "0", "false", "no" }.contains (word))
            return "ORVO_INTRO=" + envValue;

        return {};
    }

    // Searches the children depth first and stops at the first editor. The component itself is not
    // tested, and hidden editors count too.
    bool holdsTextEditor (const juce::Component& component)
    {
        for (auto* child : component.getChildren())
            if (dynamic_cast<const juce::TextEditor*> (child) != nullptr || holdsTextEditor (*child))
                return true;

        return false;
    }

    bool sessionUsable (const juce::String& token, juce::int64 expiresAt, juce::int64 nowSeconds)
    {
        // The expiry second itself is already too late: with expiresAt 1000 the session is usable
        // at 999 and not at 1000. The token must be non-empty even when expiresAt is 0.
        return token.isNotEmpty() && (expiresAt == 0 || nowSeconds < expiresAt);
    }

    void resetIntroPlayedForTesting()
    {
        const std::lock_guard<std::mutex> guard (introLock);
        introPlayed = false;
    }
}

//==============================================================================
OrvoShellComponent::Options OrvoShellComponent::Options::fromProcess()
{
    Options options;

    // Without a running JUCE application there is no command line to ask for, and the arguments
    // stay empty.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        options.arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();

    options.environment = [] (const juce::String& name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };
    return options;
}

// options must be initialised before clock and the intro overlay, which read it here after
// optionsToUse has been moved from. The member order in the header guarantees that.
OrvoShellComponent::OrvoShellComponent (OrvoModel& modelToUse, Options optionsToUse)
    : options (std::move (optionsToUse)),
      clock (clockFrom (options)),
      model (modelToUse),
      mainView (model),
      loadingOverlay (clock),
      introOverlay (clock, options.refreshRate)
{
    setOpaque (true);

    signInCard.setVisible (false);
    mainView.setVisible (false);
    addChildComponent (signInCard);
    addChildComponent (mainView);
    addAndMakeVisible (chromeBar);
    addChildComponent (updateBar);
    addChildComponent (updateOverlay);
    addChildComponent (loadingOverlay);
    addChildComponent (introOverlay);

    chromeBar.onNav = [this] (face::Nav nav) { navigate (nav); };
    mainView.setChromeBar (&chromeBar);

    updateBar.onLayoutChanged = [this] { resized(); };
    updateBar.onStateChanged = [this] { retireUpdateOverlay(); };

    // While the intro plays, retireUpdateOverlay leaves without asking the overlay for its
    // verdict, so it is called again here once the intro is over.
    introOverlay.onFinished = [this]
    {
        signInCard.focusActiveField();
        retireUpdateOverlay();
    };

    // The answer comes back later as a message on this thread, so the strip cannot change state
    // before the constructor has finished.
    updateBar.checkOnLaunch (updateCheckVersion);

    // The card hands over the token it got; the stored copy may be missing when it could not be written.
    signInCard.onSignedIn = [this] (const juce::String& email, const juce::String& token) { showMain (email, token); };

    mainView.onSignOut = [this] { signOut ({}); };
    mainView.onSessionRenewed = [this] { signOut (renewedNotice); };

    const auto stored = session::readStoredSession();

    // The clock counts milliseconds and expiresAt seconds, hence the division.
    if (shell::sessionUsable (stored.token, stored.expiresAt, clock.currentTimeMillis() / 1000))
    {
        showMain (stored.email, stored.token);
        maybePlayIntro (false);
    }
    else
    {
        showSignIn();
        maybePlayIntro (true);

        // Without the intro nothing hands the card the keys once the window appears.
        if (! introOverlay.isPlaying())
            focusCardWhenTheWindowHasFocus();
    }
}

OrvoShellComponent::~OrvoShellComponent()
{
    // The desktop holds a plain pointer to this listener, so it has to be removed before the shell
    // is gone.
    stopWaitingToFocusTheCard();
    loadingOverlay.dismiss();
    mainView.setChromeBar (nullptr);
}

void OrvoShellComponent::showSignIn()
{
    loadingOverlay.dismiss();
    signInCard.resetToEmailStep();
    signInCard.setVisible (true);
    mainView.setVisible (false);
    chromeBar.setSignedIn (false);
    resized();
}

void OrvoShellComponent::showMain (const juce::String& email, const juce::String& token)
{
    // Ends the wait for the card's focus first, so that no late tick asks for the keys on behalf
    // of a card that is about to be hidden.
    stopWaitingToFocusTheCard();
    signInCard.setVisible (false);
    mainView.setVisible (true);
    chromeBar.setSignedIn (true);
    mainView.signIn (email, token);
    resized();

    // Captures the model's address and not the shell, so the overlay's callbacks depend on the
    // model alone. An early shelf is enough to lift the loading screen before the full catalogue
    // is in.
    auto isReady = [m = &model] { return m->catalogueLoadedOnce || m->earlyShelfShown; };

    auto progress = [m = &model, isReady]
    {
        if (isReady())
            return 1.0f;

        if (m->roundSteps == nullptr)
            return 0.0f;

        // One finished step of two gives 0.5. The clamp keeps a counter that runs past
        // roundStepCount at 1.0.
        return juce::jlimit (0.0f, 1.0f, (float) m->roundSteps->load() / (float) roundStepCount);
    };

    loadingOverlay.show (isReady, progress, ui::OrvoIntroOverlay::reducedMotionPreferred());
    // Both overlays can be up after a start with a stored session; the intro has to stay in front.
    loadingOverlay.toBehind (&introOverlay);

    // Signed in while in the tray (a request that ended there): the new library waits too.
    if (inTray)
        setAsidePageWithTextFields();
}

void OrvoShellComponent::signOut (const juce::String& notice)
{
    // The main view and its downloads are ended before the stored session is cleared and the card
    // appears.
    mainView.signOut();
    mainView.stopDownloadsForSignOut();

    const bool cleared = session::clearStoredSession();
    juce::Logger::writeToLog ("[Session] token store " + juce::String (cleared ? "cleared" : "clear FAILED"));

    showSignIn();

    // A session left on disk would sign the next start straight in: the user has to know.
    auto text = notice;

    // Both sentences can be needed: a renewed connection whose session file cannot be removed
    // shows the renewal notice, a space, then the failure. A plain sign-out that clears the store
    // shows none.
    if (! cleared)
        text = (text.isNotEmpty() ? text + " " : juce::String()) + clearFailedNotice;

    if (text.isNotEmpty())
        signInCard.showNotice (text);
}

// Waits about 5 s at most (100 tries, 50 ms apart). Calling it again starts the count afresh, and
// the desktop does not register the same listener twice.
void OrvoShellComponent::focusCardWhenTheWindowHasFocus()
{
    focusCardOnWindowFocus = true;
    windowHadFocus = false;
    focusTriesLeft = focusTries;
    juce::Desktop::getInstance().addFocusChangeListener (this);
    startTimer (focusRetryMs);
}

void OrvoShellComponent::stopWaitingToFocusTheCard()
{
    focusCardOnWindowFocus = false;
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void OrvoShellComponent::globalFocusChanged (juce::Component* focused)
{
    if (! focusCardOnWindowFocus || ! signInCard.isShowing())
        return;

    auto* peer = getPeer();

    if (peer == nullptr || ! peer->isFocused())
        return;

    // From here on timerCallback no longer asks for the keys by itself; it just passes them on
    // while the window has them.
    windowHadFocus = true;

    // The window takes the keys itself whenever the desktop hands them over (more than once while
    // it settles): pass them on to the field, but never take them from a control the user chose.
    if (focused == nullptr || ! isParentOf (focused))
        signInCard.focusActiveField();
}

void OrvoShellComponent::timerCallback()
{
    // The counter starts at 100, so ticks 1 to 100 take it down to 0 and do their work; tick 101
    // makes it -1 and ends the wait. A visible main view ends it early.
    if (! focusCardOnWindowFocus || mainView.isVisible() || --focusTriesLeft < 0)
    {
        stopWaitingToFocusTheCard();
        return;
    }

    // Until the desktop has given the window the keys once, ask for them (a window can only be
    // focused once it is mapped); never again after that, so another program keeps what it took.
    if (! windowHadFocus && signInCard.isShowing())
        signInCard.focusActiveField();

    // Runs the same check as a focus notification would, in case the window already had the keys
    // before the listener was added.
    globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());
}

void OrvoShellComponent::navigate (face::Nav nav)
{
    mainView.showPage (shell::pageForNav (nav));
}

void OrvoShellComponent::openTrayDestination (const juce::String& word)
{
    if (! isMainViewShowing())
    {
        juce::Logger::writeToLog ("[Tray] " + word + " -> signed out, the Sign in card stays");
        return;
    }

    const auto page = shell::pageForTrayWord (word);
    juce::Logger::writeToLog ("[Tray] " + word + " -> page " + ui::pageTitle (page));
    // The second argument is true for "updates" alone; the other words just open their page.
    mainView.showPageAndRefresh (page, word == "updates");
}

bool OrvoShellComponent::handleDeepLink (const juce::String& url)
{
    return signInCard.handleDeepLink (url);
}

void OrvoShellComponent::windowHiddenToTray()
{
    inTray = true;
    // A wait left running would go on asking the desktop for the keyboard while the window is
    // hidden.
    stopWaitingToFocusTheCard();
    signInCard.releaseFields();
    setAsidePageWithTextFields();
}

void OrvoShellComponent::windowBackFromTray()
{
    // Without a preceding windowHiddenToTray there are no released fields or page to put back, so
    // a plain show of the window does nothing here.
    if (! inTray)
        return;

    inTray = false;
    signInCard.restoreFields();
    putBackPageSetAside();

    // With the intro still playing, its onFinished hands the card the keys instead.
    if (signInCard.isVisible() && ! introOverlay.isPlaying())
        focusCardWhenTheWindowHasFocus();
}

void OrvoShellComponent::setAsidePageWithTextFields()
{
    // Only a stage is made again as it was (its selection and search); the sample browser's
    // filters live in its page, so that page stays, editors and all.
    auto* stage = mainView.getStageScreen();

    if (stage == nullptr || ! shell::holdsTextEditor (*stage))
        return;

    // Read the page, selection and search text before showPage below, which replaces the stage
    // they come from.
    pageSetAside = PageSetAside { mainView.getCurrentPage(), stage->getSelectedId(), stage->getRail().getSearchText() };
    mainView.showPage (trayPage);
}

void OrvoShellComponent::putBackPageSetAside()
{
    if (! pageSetAside.has_value())
        return;

    const auto aside = *pageSetAside;
    // Emptied before any return below, so a page that is not put back now cannot turn up after a
    // later stay in the tray.
    pageSetAside.reset();

    // Something moved the main view on while in the tray: that page stays.
    if (mainView.getCurrentPage() != trayPage)
        return;

    mainView.showPage (aside.page);

    if (auto* stage = mainView.getStageScreen())
    {
        // true makes the editor send its change message, so whatever listens to the search field
        // reacts as it does to typing. The selection is set after the search text.
        if (aside.searchText.isNotEmpty())
            stage->getRail().getSearchField().getEditor().setText (aside.searchText, true);

        if (aside.selectedId.isNotEmpty())
            stage->selectProduct (aside.selectedId);
    }
}

int OrvoShellComponent::pendingPluginUpdates()
{
    return isMainViewShowing() ? model.countPluginUpdates() : 0;
}

void OrvoShellComponent::maybePlayIntro (bool withSignInCard)
{
    const auto envValue = options.environment != nullptr ? options.environment ("ORVO_INTRO") : juce::String();
    const auto reason = shell::introOffReason (prefs::isIntroEnabled(), options.arguments, envValue);

    // Checked before introPlayed is touched, so an intro that is switched off does not use up the
    // one showing of this process.
    if (reason.isNotEmpty())
    {
        juce::Logger::writeToLog ("[Intro] off: " + reason);
        return;
    }

    {
        // Test and set happen under one lock, and the lock is released before the overlay starts
        // to play.
        const std::lock_guard<std::mutex> guard (introLock);

        if (introPlayed)
        {
            juce::Logger::writeToLog ("[Intro] already played in this process - not replayed");
            return;
        }

        introPlayed = true;
    }

    // Both stay empty when the main view is shown, since there is no card mark to fly to or to
    // drive.
    std::function<juce::Rectangle<int>()> markTarget;
    std::function<void (double, float, bool)> progressSink;

    if (withSignInCard)
    {
        // Moves the mark's bounds from the card's coordinates into the shell's, which the overlay
        // shares because it covers the shell from its top left corner. Evaluated on each call, so
        // it follows a resize.
        markTarget = [this] { return signInCard.getMarkBounds() + signInCard.getPosition(); };
        progressSink = [this] (double progress, float offset, bool hideMark) { signInCard.setIntroProgress (progress, offset, hideMark); };
    }

    introOverlay.play (withSignInCard, ui::OrvoIntroOverlay::reducedMotionPreferred() ? 1 : 0, markTarget, progressSink);
    resized();
}

void OrvoShellComponent::retireUpdateOverlay()
{
    if (introOverlay.isPlaying())
    {
        updateOverlay.setVisible (false);
        return;
    }

    // refresh is called for its verdict, which goes to the log; the overlay is hidden again
    // straight after, whatever the answer.
    const bool wouldShow = updateOverlay.refresh();
    updateOverlay.setVisible (false);
    logRedacted ("[Update] overlay retired (strip only), would have been " + juce::String (wouldShow ? "SHOWN" : "hidden")
                 + " bar=" + (updateBar.isVisible() ? "SHOWN" : "hidden"));
}

void OrvoShellComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff17181b));
}

void OrvoShellComponent::resized()
{
    const auto bounds = getLocalBounds();
    auto area = bounds;

    loadingOverlay.setBounds (bounds);

    // In a 1000 x 700 window a 96 px strip leaves 604 px for the views. A box 400 px wide then
    // sits at x 584 and y 620, ending 16 px short of the right and bottom edges.
    if (const auto strip = updateBar.stripHeight(); strip > 0)
    {
        const auto oldHeight = area.getHeight();
        const auto removed = juce::jmin (strip, oldHeight);
        area.removeFromBottom (removed);

        // In a window narrower than both insets this is 0, and so is the box's width; it never
        // goes negative.
        const auto widest = juce::jmax (0, area.getWidth() - 2 * updateInset);
        const auto width = juce::jmin (updateBar.preferredWidth(), widest);
        updateBar.setBounds (area.getX() + widest - width + updateInset,
                             area.getY() + (oldHeight - removed) + updateInset,
                             width, updateBoxHeight);
    }

    chromeBar.setBounds (area.getX(), area.getY(), area.getWidth(), chromeHeight);
    // The card takes the whole area, including the band under the chrome bar, which lies in front
    // of it; the main view starts below that band.
    signInCard.setBounds (area);
    mainView.setBounds (area.getX(), area.getY() + chromeHeight, area.getWidth(), juce::jmax (0, area.getHeight() - chromeHeight));

    updateOverlay.setBounds (bounds);
    introOverlay.setBounds (bounds);
}

} // namespace brisel::orvolite
