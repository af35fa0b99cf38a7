#pragma once

#include "signin/CardField.h"
#include "signin/GoogleDoorButton.h"
#include "toolkit/BriselCheckbox.h"
#include "toolkit/OrvoMutedTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brisel::orvolite::auth { struct AuthResult; struct LegalVersions; }

/** The sign-in card: a fixed-width card centred over a blurred picture with the e-mail code flow
    (address, then a six-digit code) and the Google flow (browser, then a deep link). The terms are
    accepted by pressing a sign-in button. Every service request runs on a short-lived thread of its
    own and posts its result back; a result whose card is gone is dropped. Message thread only. */
class MainComponent : public juce::Component,
                      public juce::Timer
{
public:
    /** A click area over link words of the consent line; it paints nothing. */
    class SpanLink : public juce::Component
    {
    public:
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClick;
        bool hovered = false;
    };

    /** Where things go for the current size, step, notice and intro offset; -1 = not shown. */
    struct Layout
    {
        juce::Rectangle<int> card, content;
        int headingY = 0, noticeY = -1, noticeLines = 0, formTop = 0, emailLabelY = 0, googleY = -1;
    };

    MainComponent();
    ~MainComponent() override;

    /** Called on the message thread after a sign-in, with the e-mail and the session token (the token
        also when the session could not be stored, so the sign-in does not silently lose it). */
    std::function<void (const juce::String& email, const juce::String& token)> onSignedIn;

    //==============================================================================
    // For the shell

    /** Back to a fresh e-mail step: addresses, codes, the Google flow, consent, stamp and legal
        addresses are forgotten. */
    void resetToEmailStep();

    /** Shows a sentence on the notice line until the next step change. */
    void showNotice (const juce::String& text);

    /** Takes a command-line argument: true for every link of the sign-in form (also one that is
        dropped after logging why), false without a log line for anything else. */
    bool handleDeepLink (const juce::String& url);

    //==============================================================================
    // For the intro

    /** The 22 x 22 box where the card draws the brand mark, in the card's coordinates. */
    juce::Rectangle<int> getMarkBounds() const;

    /** Fades the contents to progress (0..1), moves the card down by offset and hides the mark. */
    void setIntroProgress (double progress, float offset, bool hideMark);

    /** Focuses the e-mail field on the e-mail step, else the code field, when the card is showing. */
    void focusActiveField();

    /** Lets go of the text fields' editors while the window sits in the tray (each editor keeps the
        framework's desktop mouse poll running); what they hold is kept. The card's flows go on. */
    void releaseFields();

    /** Makes the text fields again as they were before releaseFields. */
    void restoreFields();

    //==============================================================================
    void setStep (int newStep);
    void updateVerifyEnabled();
    void updateEntryEnabled();
    void recordConsent();
    void startLegalVersionsFetch();

    /** Stores the session and calls onSignedIn; the result is a notice, empty on success. */
    juce::String completeSignIn (const juce::String& emailAddress, const juce::String& token);

    void sendLoginCode();
    void verifyLoginCode();

    void startGoogleSignIn();
    void resetGoogleButton();
    void failGoogleSignIn (const juce::String& errorWord);
    void finishGoogleSignIn (const juce::String& code, const juce::String& codeVerifier);

    /** The six-minute limit of a Google flow. */
    void timerCallback() override;

    Layout computeLayout() const;

    /** The backdrop for the current local bounds, from the cache or made anew. */
    juce::Image backdropImage();

    //==============================================================================
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // State, for the shell's and the tests' eyes
    int getStep() const noexcept                      { return step; }
    const juce::String& getNotice() const noexcept    { return notice; }
    const juce::String& getEmail() const noexcept     { return email; }
    bool isBusy() const noexcept                      { return busy; }
    bool isGoogleWaiting() const noexcept             { return googleWaiting; }
    bool isGoogleFlowInTheAir() const noexcept        { return flowState.isNotEmpty(); }
    int getGoogleAvailability() const noexcept        { return googleAvailability; }
    bool isConsentAccepted() const noexcept           { return consentAccepted; }
    bool hasLegalStamp() const noexcept               { return hasStamp; }
    bool isLegalRequestRunning() const noexcept       { return legalInFlight; }
    const juce::String& getTermsUrl() const noexcept  { return termsUrl; }
    const juce::String& getPrivacyUrl() const noexcept { return privacyUrl; }
    double getIntroProgress() const noexcept          { return introProgress; }

    /** Starts a request's thread; false when none could be started. Tests replace it. */
    std::function<bool (std::function<void()>)> launchThread = [] (std::function<void()> body)
    {
        return juce::Thread::launch (std::move (body));
    };

    static const juce::String consentSentence;
    static const juce::String newsletterText;

private:
    void layOutAndRepaint();
    void setNotice (const juce::String& text);
    void startGoogleProbe();

    void sendResult (const juce::String& address, const brisel::orvolite::auth::AuthResult&);
    void verifyResult (const brisel::orvolite::auth::AuthResult&);
    void legalResult (const brisel::orvolite::auth::LegalVersions&);
    void probeResult (bool drawn);
    void finishResult (const brisel::orvolite::auth::AuthResult&);

    /** Runs work on a thread of its own; the function it returns is then called on the message
        thread with the card, unless the card is gone by then. When no thread can be started,
        notStarted is called at once instead, so the request ends with its failure. */
    void runRequest (std::function<std::function<void (MainComponent&)>()> work,
                     std::function<void (MainComponent&)> notStarted);

    /** What a request whose thread could not be started ends with: no answer, the network sentence. */
    static brisel::orvolite::auth::AuthResult requestNotStarted();
    void paintHeading (juce::Graphics&, const Layout&);
    void paintEmailStep (juce::Graphics&, const Layout&);
    void paintCodeStep (juce::Graphics&, const Layout&);
    int consentLineTop (const Layout&) const;

    int step = 0;
    juce::String email;
    juce::String notice;
    bool busy = false;

    CardField emailEditor, codeEditor;
    brisel::orvolite::googlemark::GoogleDoorButton sendButton { "SEND LOGIN CODE", false };
    brisel::orvolite::googlemark::GoogleDoorButton verifyButton { "VERIFY CODE", false };
    brisel::ui::orvo::OrvoMutedTextButton differentEmailButton { "USE DIFFERENT EMAIL" };
    brisel::ui::orvo::OrvoMutedTextButton resendButton { "RESEND CODE" };
    brisel::orvolite::googlemark::GoogleDoorButton googleButton { "CONTINUE WITH GOOGLE", true };

    int googleAvailability = 0;    // 0 not probed yet, 1 hidden (503), 2 drawn
    bool probeStarted = false;
    juce::String verifier;
    juce::String flowState;        // empty = no Google flow in the air
    bool googleWaiting = false;

    brisel::ui::BriselCheckbox newsletterBox { {} };
    SpanLink termsLink, privacyLink;

    bool consentAccepted = false;
    bool hasStamp = false;
    juce::String stamp;
    juce::String termsUrl, privacyUrl;
    bool legalRequested = false;
    bool legalInFlight = false;

    juce::Image backdrop;
    juce::Rectangle<int> backdropBounds;

    double introProgress = 1.0;
    float introOffset = 0.0f;
    bool hideMark = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
