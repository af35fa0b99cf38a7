/*
 * Runs the sign-in card's email login: step 0 takes an address, step 1 takes the six-digit code,
 * and setStep switches between them. Sending or verifying sets busy, disables controls and goes
 * through runRequest; sendResult or verifyResult undoes that on the message thread. A step change
 * or a notice alters the card's height, so resized and the paint methods all take their positions
 * from computeLayout. The consent flag and the legal stamp gathered along the way go out with the
 * code when it is verified.
 */
#include "signin/MainComponent.h"

#include "account/AuthClient.h"
#include "account/SessionStore.h"
#include "account/VersionText.h"
#include "signin/CardDrawing.h"
#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "platform/Shell.h"
#include "toolkit/Fonts.h"
#include "toolkit/OrvoAssetCache.h"

using namespace brisel::orvolite;
using brisel::ui::monoFont;

// resized and paintEmailStep look up "Terms" and "Privacy Policy" in this sentence. If the wording
// loses either phrase, its link gets no area and no link colour.
const juce::String MainComponent::consentSentence { "By continuing you agree to the Terms and Privacy Policy." };
const juce::String MainComponent::newsletterText { "SEND ME NEW RELEASES AND SUBSCRIBER-ONLY OFFERS" };

namespace
{
    namespace colours
    {
        const juce::Colour background (0xff17181b);
        const juce::Colour cardOutline (0xff26282e);
        const juce::Colour field (0xff131417);
        const juce::Colour fieldText (0xffe8e9ec);
        const juce::Colour accent (0xff81e3ff);
        const juce::Colour secondary (0xff9da1a9);
        const juce::Colour faint (0xff6e737c);
        const juce::Colour warning (0xffffb020);
        const juce::Colour labelUnticked (0xffbbbbbb);
    }

    constexpr int cardWidth = 520;
    constexpr int contentInset = 40;
    // Must stay cardWidth less the inset on both sides: 520 - 2 * 40.
    constexpr int contentWidth = 440;
    constexpr int headingHeight = 157;           // mark, kicker, title, rule and description
    constexpr int googleBlockHeight = 102;       // button, hint and the OR divider
    // Sums of the offsets used in resized. Email: insets 80 + heading 157 + newsletter box bottom
    // 146 + 25 + 15 = 423. Code: 80 + 157 + text button bottom 156 + 15 = 408. Moving a control
    // there means changing these too.
    constexpr int emailStepHeight = 423, codeStepHeight = 408;
    constexpr int codeLength = 6;

    const juce::String placeholderText { "you@example.com" };
    const juce::String googleIdleText { "CONTINUE WITH GOOGLE" };

    juce::Font noticeFont()  { return monoFont (10.0f, 0.8f); }
    juce::Font consentFont() { return monoFont (10.0f, 0.0f); }

    // computeLayout measures this text and paintHeading draws it; both need the same form or the
    // line count would be wrong.
    juce::String noticeLine (const juce::String& notice) { return "// " + notice.toUpperCase(); }

    juce::String clientVersion() { return versionToThreeParts (appVersion); }

    void styleEditor (juce::TextEditor& editor)
    {
        editor.setColour (juce::TextEditor::backgroundColourId, colours::field);
        editor.setColour (juce::TextEditor::textColourId, colours::fieldText);
        editor.setColour (juce::TextEditor::highlightColourId, colours::accent.withAlpha (0.3f));
        editor.setColour (juce::TextEditor::highlightedTextColourId, colours::fieldText);
        editor.setColour (juce::CaretComponent::caretColourId, colours::accent);
        editor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
        editor.setBorder (juce::BorderSize<int> (0));
    }

    void styleTextButton (brisel::ui::orvo::OrvoMutedTextButton& button)
    {
        button.justification = juce::Justification::centredLeft;
        button.underline = true;
        button.hotColour = juce::Colours::white;
    }

    /** "<consent> verify payload" style tail shared by the code and Google flows. */
    juce::String payloadText (bool consent, const juce::String& acceptVersion, bool newsletter)
    {
        // Text for the log. The version and the newsletter choice count only together with
        // consent: a ticked box without consent is written as 0.
        return "client=orvo-windows client_version=" + clientVersion()
             + " accept_terms_version=" + (consent && acceptVersion.isNotEmpty() ? acceptVersion : juce::String ("<omitted>"))
             + " newsletter_opt_in=" + (consent && newsletter ? "1" : "0");
    }
} // namespace

//==============================================================================
void MainComponent::SpanLink::mouseEnter (const juce::MouseEvent&)
{
    // The words are painted by the card, which reads this flag in paintEmailStep, so it is the
    // parent that has to repaint.
    hovered = true;

    if (auto* parent = getParentComponent())
        parent->repaint();
}

void MainComponent::SpanLink::mouseExit (const juce::MouseEvent&)
{
    hovered = false;

    if (auto* parent = getParentComponent())
        parent->repaint();
}

void MainComponent::SpanLink::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged off the link and let go outside does not count as a click.
    if (onClick != nullptr && getLocalBounds().contains (e.getPosition()))
        onClick();
}

//==============================================================================
MainComponent::MainComponent()
    : emailEditor ([this] (juce::TextEditor& editor)
                   {
                       // This set-up runs again whenever the field is restored, so whatever
                       // belongs to the editor itself has to be set here and not once after
                       // construction.
                       styleEditor (editor);
                       editor.setFont (monoFont (13.0f, 0.0f));
                       editor.setIndents (12, 11);
                       editor.setTextToShowWhenEmpty (placeholderText, colours::faint);
                       editor.setComponentID ("emailEditor");
                       editor.onReturnKey = [this] { sendLoginCode(); };
                       // The card paints the placeholder over the focused editor, so it has to
                       // repaint that area when the text becomes empty or stops being so.
                       editor.onTextChange = [this] { repaint (emailEditor.getBounds()); };
                   }),
      codeEditor ([this] (juce::TextEditor& editor)
                  {
                      styleEditor (editor);
                      editor.setFont (monoFont (24.0f, 6.0f));
                      editor.setIndents (14, 12);
                      editor.setInputRestrictions (codeLength, "0123456789");
                      editor.setComponentID ("codeEditor");
                      editor.onReturnKey = [this] { verifyLoginCode(); };
                      // Typing changes both whether the code is complete and whether the dashes in
                      // paintOverChildren are shown.
                      editor.onTextChange = [this] { updateVerifyEnabled(); repaint(); };
                  }),
      termsUrl (auth::builtInTermsUrl()), privacyUrl (auth::builtInPrivacyUrl())
{
    setOpaque (true);

    styleTextButton (differentEmailButton);
    styleTextButton (resendButton);
    newsletterBox.setTitle (newsletterText);
    termsLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    privacyLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    sendButton.setComponentID ("sendButton");
    verifyButton.setComponentID ("verifyButton");
    differentEmailButton.setComponentID ("differentEmailButton");
    resendButton.setComponentID ("resendButton");
    googleButton.setComponentID ("googleButton");
    newsletterBox.setComponentID ("newsletterBox");
    termsLink.setComponentID ("termsLink");
    privacyLink.setComponentID ("privacyLink");

    // The fields take child places 0 and 1, ahead of the controls added below. CardField remembers
    // the index, so a restored editor returns to the same place in the child order.
    emailEditor.attach (*this, 0);
    codeEditor.attach (*this, 1);

    for (auto* child : std::initializer_list<juce::Component*> { &sendButton, &verifyButton,
                                                                 &differentEmailButton, &resendButton, &googleButton,
                                                                 &newsletterBox, &termsLink, &privacyLink })
        addAndMakeVisible (child);
    sendButton.onClick = [this] { sendLoginCode(); };
    verifyButton.onClick = [this] { verifyLoginCode(); };
    differentEmailButton.onClick = [this]
    {
        // A resend leaves this button enabled, so without the check the step could change while
        // its answer is still on the way.
        if (busy)
            return;

        codeEditor.clear();
        setStep (0);
    };
    resendButton.onClick = [this] { sendLoginCode(); };
    googleButton.onClick = [this] { startGoogleSignIn(); };
    newsletterBox.onClick = [this] { repaint(); };
    termsLink.onClick = [this]
    {
        juce::Logger::writeToLog ("[Consent] terms link opened");
        platform::shell().openAddress (termsUrl);
    };
    privacyLink.onClick = [this]
    {
        juce::Logger::writeToLog ("[Consent] privacy link opened");
        platform::shell().openAddress (privacyUrl);
    };

    // Sets visibility and enablement while the card has no size yet; setSize then brings the call
    // to resized that places the children in the real bounds.
    setStep (0);
    setSize (760, 584);
}

MainComponent::~MainComponent()
{
    stopTimer();
}

//==============================================================================
void MainComponent::runRequest (std::function<std::function<void (MainComponent&)>()> work,
                                std::function<void (MainComponent&)> notStarted)
{
    // work returns a second function, and that one is posted to the message thread to deliver the
    // outcome. The card may be deleted in the meantime, so work must capture values and not the
    // card; the safe pointer is looked at only once back on the message thread.
    const juce::Component::SafePointer<MainComponent> card (this);

    const bool launched = launchThread != nullptr
                       && launchThread ([card, work = std::move (work)]
                          {
                              auto done = work();
                              juce::MessageManager::callAsync ([card, done = std::move (done)]
                              {
                                  if (auto* alive = card.getComponent())
                                      done (*alive);
                              });
                          });

    // notStarted runs before runRequest returns. Callers therefore set busy or legalInFlight
    // first; set afterwards, the flag would stay on.
    if (! launched)
    {
        // Otherwise the card would stay busy for good.
        juce::Logger::writeToLog ("[Auth] request thread could not be started");

        if (notStarted != nullptr)
            notStarted (*this);
    }
}

auth::AuthResult MainComponent::requestNotStarted()
{
    // Lets a request that did not start take the same path through the result handlers as one that
    // failed.
    auth::AuthResult result;
    result.message = "Network error. Check your connection and try again.";
    return result;
}

void MainComponent::layOutAndRepaint()
{
    // Called directly because the card's own size has not changed, so the framework would not call
    // resized, yet the content has moved.
    resized();
    repaint();
}

void MainComponent::setNotice (const juce::String& text)
{
    notice = text;
    layOutAndRepaint();
}

//==============================================================================
void MainComponent::resetToEmailStep()
{
    email.clear();
    emailEditor.clear();
    codeEditor.clear();
    resetGoogleButton();
    consentAccepted = false;
    newsletterBox.setToggleState (false, juce::dontSendNotification);
    hasStamp = false;
    stamp.clear();
    termsUrl = auth::builtInTermsUrl();
    privacyUrl = auth::builtInPrivacyUrl();
    // Cleared before setStep, which asks for the legal versions again. If a fetch is still running
    // no second one starts, and its answer fills in the stamp cleared above.
    legalRequested = false;
    setStep (0);
}

void MainComponent::showNotice (const juce::String& text)
{
    setNotice (text);
}

juce::Rectangle<int> MainComponent::getMarkBounds() const
{
    // The same 22 pixel square that paintHeading uses, including the current intro offset. It is
    // valid while hideMark is set too, since the mark keeps its space.
    const auto layout = computeLayout();
    return { layout.content.getX(), layout.headingY, 22, 22 };
}

void MainComponent::setIntroProgress (double progress, float offset, bool shouldHideMark)
{
    introProgress = juce::jlimit (0.0, 1.0, progress);
    introOffset = offset;
    hideMark = shouldHideMark;

    for (auto* child : getChildren())
        child->setAlpha ((float) introProgress);

    // The loop reaches just the live editors and does not update what the fields store. Setting
    // the fields as well makes an editor restored later come up with the current alpha.
    emailEditor.setAlpha ((float) introProgress);
    codeEditor.setAlpha ((float) introProgress);

    layOutAndRepaint();
}

void MainComponent::releaseFields()
{
    emailEditor.release();
    codeEditor.release();
}

void MainComponent::restoreFields()
{
    emailEditor.restore();
    codeEditor.restore();
    // A restored editor gets its text without a change notification, so onTextChange does not do
    // this.
    updateVerifyEnabled();
    repaint();
}

void MainComponent::focusActiveField()
{
    // Keyboard focus can be taken only by a component that is on screen.
    if (! isShowing())
        return;

    if (step == 0)
        emailEditor.grabKeyboardFocus();
    else
        codeEditor.grabKeyboardFocus();
}

//==============================================================================
void MainComponent::setStep (int newStep)
{
    step = newStep;
    // Entering a step drops the notice, so a caller that wants to show one must set it after
    // setStep.
    notice.clear();

    const bool onEmail = step == 0;

    emailEditor.setVisible (onEmail);
    codeEditor.setVisible (! onEmail);

    for (auto* child : std::initializer_list<juce::Component*> { &sendButton, &newsletterBox, &termsLink, &privacyLink })
        child->setVisible (onEmail);

    for (auto* child : std::initializer_list<juce::Component*> { &verifyButton, &differentEmailButton, &resendButton })
        child->setVisible (! onEmail);

    // Only the value 1 hides the button. computeLayout tests the same condition, so the button and
    // the space kept for it come and go together.
    googleButton.setVisible (onEmail && googleAvailability != 1);

    updateVerifyEnabled();
    updateEntryEnabled();
    resized();

    if (isShowing())
    {
        if (onEmail)
            emailEditor.grabKeyboardFocus();
        else
            codeEditor.grabKeyboardFocus();
    }

    if (onEmail)
    {
        // Returns at once when the versions were already asked for, so going back and forth
        // between the steps does not repeat the fetch.
        startLegalVersionsFetch();

        // The flag is raised before the call and setStep does not lower it, so coming back to this
        // step does not probe again.
        if (! probeStarted)
        {
            probeStarted = true;
            startGoogleProbe();
        }
    }

    repaint();
}

void MainComponent::updateVerifyEnabled()
{
    // Reads through the field and not the editor, so the answer is right while the editor is
    // released.
    verifyButton.setEnabled (! busy && codeEditor.getText().length() == codeLength);
}

void MainComponent::updateEntryEnabled()
{
    sendButton.setEnabled (! busy);
    newsletterBox.setEnabled (! busy);
    googleButton.setEnabled (! busy && ! googleWaiting);
}

void MainComponent::visibilityChanged()
{
    // Entering the current step again gives its field the focus, which setStep skips while the
    // card is hidden. It also clears a notice left from before.
    if (isShowing())
        setStep (step);
}

//==============================================================================
// The e-mail code flow

void MainComponent::sendLoginCode()
{
    // The Return key and the resend button lead here as well, so disabling the send button alone
    // would not prevent a second request.
    if (busy)
        return;

    // Pressing send on the email step is what gives consent; a resend from the code step adds
    // nothing to it.
    if (step == 0)
        recordConsent();

    // On the code step this is a resend and uses the address the last code went to, not what the
    // email field holds.
    const auto address = step == 1 ? email : emailEditor.getText().trim();

    setNotice ({});
    busy = true;
    emailEditor.setEnabled (false);
    sendButton.setEnabled (false);
    resendButton.setEnabled (false);
    updateEntryEnabled();
    sendButton.setButtonText ("SENDING CODE...");

    juce::Logger::writeToLog ("[Auth] send login code requested for " + maskEmail (address));

    // Gives a failed fetch another chance before the code is verified, as the stamp goes out with
    // that request. A fetch still in flight is not doubled.
    if (! hasStamp)
    {
        legalRequested = false;
        startLegalVersionsFetch();
    }

    runRequest ([address]() -> std::function<void (MainComponent&)>
    {
        const auto result = auth::sendLoginCode (address);
        return [address, result] (MainComponent& card) { card.sendResult (address, result); };
    },
    [address] (MainComponent& card) { card.sendResult (address, requestNotStarted()); });
}

void MainComponent::sendResult (const juce::String& address, const auth::AuthResult& result)
{
    busy = false;
    emailEditor.setEnabled (true);
    resendButton.setEnabled (true);
    sendButton.setButtonText ("SEND LOGIN CODE");
    updateEntryEnabled();

    if (result.ok)
    {
        // Remembered only on success, so the code step shows and verifies the address that was
        // really sent a code. setStep also clears the notice and focuses the code field.
        email = address;
        setStep (1);
    }
    else
    {
        setNotice (result.message);
    }

    // Digits typed during a resend left the verify button off because busy was set. The failure
    // branch does not pass through setStep, so the button is brought up to date here.
    updateVerifyEnabled();
}

void MainComponent::verifyLoginCode()
{
    // The Return key gets here without the button, so the length is checked again.
    if (busy || codeEditor.getText().length() != codeLength)
        return;

    // Copied here on the message thread; the request must not read the card or its editors.
    const auto address = email;
    const auto code = codeEditor.getText();

    setNotice ({});
    busy = true;
    codeEditor.setEnabled (false);
    verifyButton.setEnabled (false);
    differentEmailButton.setEnabled (false);
    resendButton.setEnabled (false);
    verifyButton.setButtonText ("VERIFYING...");

    const bool consent = consentAccepted;
    const bool newsletter = newsletterBox.getToggleState();
    // Without a stamp the version goes out empty, which the log line shows as "<omitted>".
    const auto acceptVersion = hasStamp ? stamp : juce::String();

    logRedacted ("[Consent] verify payload: " + payloadText (consent, acceptVersion, newsletter));

    runRequest ([address, code, consent, acceptVersion, newsletter]() -> std::function<void (MainComponent&)>
    {
        const auto result = auth::verifyLoginCode (address, code, clientVersion(), consent, acceptVersion, newsletter);
        return [result] (MainComponent& card) { card.verifyResult (result); };
    },
    [] (MainComponent& card) { card.verifyResult (requestNotStarted()); });
}

void MainComponent::verifyResult (const auth::AuthResult& result)
{
    busy = false;
    codeEditor.setEnabled (true);
    differentEmailButton.setEnabled (true);
    resendButton.setEnabled (true);
    verifyButton.setButtonText ("VERIFY CODE");
    updateVerifyEnabled();

    if (result.ok)
    {
        const auto message = completeSignIn (result.email, result.token);

        if (message.isNotEmpty())
            setNotice (message);

        return;
    }

    // The service wants consent given again. Clearing consentAccepted lets the next press of send
    // record it anew, and clearing legalRequested before setStep makes that call fetch the
    // versions again.
    if (result.consentRequired)
    {
        juce::Logger::writeToLog ("[Consent] login blocked: consent required, back to the email screen");
        consentAccepted = false;
        codeEditor.clear();
        legalRequested = false;
        setStep (0);
    }

    // Comes after setStep, which would have wiped the message.
    setNotice (result.message);
}

//==============================================================================
// Consent and the legal pages

void MainComponent::recordConsent()
{
    if (consentAccepted)
        return;

    consentAccepted = true;
    logRedacted ("[Consent] accepted by pressing a door, stamp=" + (hasStamp ? stamp : juce::String ("<not read yet>")));
    repaint();
}

void MainComponent::startLegalVersionsFetch()
{
    // The two flags do different work: legalRequested stops repeats until someone clears it, and
    // legalInFlight stops an overlap even when it was cleared during a fetch.
    if (legalRequested || legalInFlight)
        return;

    legalRequested = true;
    legalInFlight = true;

    runRequest ([]() -> std::function<void (MainComponent&)>
    {
        const auto legal = auth::fetchLegalVersions();
        return [legal] (MainComponent& card) { card.legalResult (legal); };
    },
    [] (MainComponent& card) { card.legalResult ({}); });
}

void MainComponent::legalResult (const auth::LegalVersions& legal)
{
    legalInFlight = false;
    hasStamp = legal.hasStamp;
    // Each answer replaces the last one completely, so one without a stamp also drops a stamp
    // received earlier. The two addresses fall back to the built-in ones independently.
    stamp = legal.hasStamp ? legal.stamp : juce::String();
    termsUrl = legal.termsUrl.isNotEmpty() ? legal.termsUrl : auth::builtInTermsUrl();
    privacyUrl = legal.privacyUrl.isNotEmpty() ? legal.privacyUrl : auth::builtInPrivacyUrl();

    if (hasStamp)
        logRedacted ("[Consent] legal versions stamp=" + stamp + " terms=" + termsUrl + " privacy=" + privacyUrl);
    else
        logRedacted ("[Consent] legal versions unreadable (the card keeps its built-in addresses, no stamp will be sent)");
}

juce::String MainComponent::completeSignIn (const juce::String& emailAddress, const juce::String& token)
{
    // A failed store is only logged; the sign-in goes on with the token in hand.
    if (session::writeStoredSession (emailAddress, token))
        juce::Logger::writeToLog ("[Session] token stored at " + session::sessionFile().getFullPathName());
    else
        juce::Logger::writeToLog ("[Session] token could NOT be stored (DPAPI failed)");

    codeEditor.clear();

    if (onSignedIn != nullptr)
        onSignedIn (emailAddress, token);

    return {};
}

//==============================================================================
// Layout and drawing

MainComponent::Layout MainComponent::computeLayout() const
{
    // Example for 760 x 584 on the email step with Google shown, no notice and no intro offset:
    // height 423 + 102 = 525, card at (120, 29), content at (160, 69), form and Google button at
    // 69 + 157 = 226, email label at 328.
    Layout layout;
    const auto bounds = getLocalBounds();

    if (notice.isNotEmpty())
        layout.noticeLines = brisel::ui::textWidth (noticeFont(), noticeLine (notice)) <= (float) contentWidth ? 1 : 2;

    // One line takes 13 + 24 = 37 pixels and two take 50. The form moves down by this amount and
    // the card grows by it, staying centred.
    const int noticeHeight = layout.noticeLines > 0 ? 13 * layout.noticeLines + 24 : 0;
    const bool googleShown = step == 0 && googleAvailability != 1;
    const int cardHeight = (step == 0 ? emailStepHeight : codeStepHeight) + noticeHeight + (googleShown ? googleBlockHeight : 0);

    layout.card = { bounds.getX() + (bounds.getWidth() - cardWidth) / 2,
                    bounds.getY() + (bounds.getHeight() - cardHeight) / 2 + juce::roundToInt (introOffset),
                    cardWidth, cardHeight };
    layout.content = { layout.card.getX() + contentInset, layout.card.getY() + contentInset,
                       contentWidth, juce::jmax (0, cardHeight - 2 * contentInset) };
    layout.headingY = layout.content.getY();
    // -1 marks a part that is not shown; resized and the paint methods test for it.
    layout.noticeY = layout.noticeLines > 0 ? layout.headingY + headingHeight : -1;
    layout.formTop = layout.headingY + headingHeight + noticeHeight;
    layout.googleY = googleShown ? layout.formTop : -1;
    layout.emailLabelY = googleShown ? layout.formTop + googleBlockHeight : layout.formTop;
    return layout;
}

int MainComponent::consentLineTop (const Layout& layout) const
{
    return layout.emailLabelY + 146;   // the send button's bottom + 37
}

void MainComponent::resized()
{
    const auto layout = computeLayout();
    const int x = layout.content.getX();
    const int w = contentWidth;

    if (layout.googleY == -1)
        googleButton.setBounds (0, 0, 0, 0);
    else
        googleButton.setBounds (x, layout.googleY, w, 32);

    // The controls of both steps are placed every time; setStep decides which of them are visible.
    emailEditor.setBounds ({ x, layout.emailLabelY + 25, w, 40 });
    sendButton.setBounds (x, layout.emailLabelY + 77, w, 32);

    const int consentTop = consentLineTop (layout);
    newsletterBox.setBounds (x, consentTop + 25, 14, 15);

    const auto font = consentFont();

    auto placeLink = [&] (SpanLink& link, const juce::String& words)
    {
        const int index = consentSentence.indexOf (words);

        if (index < 0)
        {
            link.setBounds (0, 0, 0, 0);
            return;
        }

        // Measures the words before the link in the font they are painted with, so the clickable
        // area lies over them. For "Terms" that is the width of the first 31 characters.
        link.setBounds (x + juce::roundToInt (brisel::ui::textWidth (font, consentSentence.substring (0, index))),
                        consentTop, juce::roundToInt (brisel::ui::textWidth (font, words)), 13);
    };

    placeLink (termsLink, "Terms");
    placeLink (privacyLink, "Privacy Policy");

    codeEditor.setBounds ({ x, layout.formTop + 44, w, 56 });
    verifyButton.setBounds (x, layout.formTop + 112, w, 32);

    const int differentWidth = brisel::ui::textButtonWidth (differentEmailButton);
    differentEmailButton.setBounds (x, layout.formTop + 156, differentWidth, 15);
    // Placed from the measured width of its neighbour, so a new label there moves this button
    // along.
    resendButton.setBounds (x + differentWidth + 16, layout.formTop + 156, brisel::ui::textButtonWidth (resendButton), 15);
}

juce::Image MainComponent::backdropImage()
{
    const auto bounds = getLocalBounds();

    // A resize makes a new backdrop. A null one does not count as kept, so each paint asks for the
    // picture again until there is one.
    if (backdrop.isValid() && backdropBounds == bounds)
        return backdrop;

    backdrop = {};
    backdropBounds = bounds;
    backdrop = face::makeBackdrop (theme::OrvoAssetCache::getInstance(), bounds);
    return backdrop;
}

void MainComponent::paint (juce::Graphics& g)
{
    // The card is opaque and has to cover its whole area, also when there is no backdrop.
    g.fillAll (colours::background);

    const auto picture = backdropImage();

    if (picture.isValid())
        g.drawImageAt (picture, 0, 0);

    const auto layout = computeLayout();
    // Applies to the card drawn below and not to the backdrop, which is already painted in full.
    // The child components fade through their own alpha, set in setIntroProgress.
    const auto opacity = (float) juce::jlimit (0.0, 1.0, introProgress);

    // A layer, because the framework's opacity belongs to the current colour and the next
    // setColour would drop it.
    const bool layered = opacity < 1.0f;

    if (layered)
        g.beginTransparencyLayer (opacity);

    g.setColour (colours::background);
    g.fillRect (layout.card);
    g.setColour (colours::cardOutline);
    g.drawRect (layout.card, 1);

    paintHeading (g, layout);

    if (step == 1)
        paintCodeStep (g, layout);
    else
        paintEmailStep (g, layout);

    if (layered)
        g.endTransparencyLayer();
}

void MainComponent::paintHeading (juce::Graphics& g, const Layout& layout)
{
    const int x = layout.content.getX();
    const int top = layout.headingY;

    auto text = [&g, x] (const juce::String& words, int y, int h, const juce::Font& font, juce::Colour colour)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (words, x, y, contentWidth, h, juce::Justification::centredLeft, true);
    };

    if (! hideMark)
        theme::drawMark (g, juce::Rectangle<int> (x, top, 22, 22).toFloat(), colours::accent);

    text ("// SIGN IN", top + 30, 13, monoFont (10.0f, 0.8f), colours::accent);
    text ("BRISEL ORVO", top + 51, 29, monoFont (22.0f, -1.1f), juce::Colours::white);

    g.setColour (colours::secondary);
    g.fillRect (x, top + 88, 34, 1);

    g.setFont (monoFont (12.0f, 0.0f));
    g.drawFittedText ("Manage your products, licenses, downloads, and updates from one place.",
                      x, top + 101, contentWidth, 32, juce::Justification::topLeft, 2, 1.0f);

    if (layout.noticeY != -1)
    {
        g.setFont (noticeFont());
        g.setColour (colours::warning);
        // The height and line limit match what computeLayout set aside; the other 24 pixels are
        // the gap before the form.
        g.drawFittedText (noticeLine (notice), x, layout.noticeY, contentWidth, 13 * layout.noticeLines,
                          juce::Justification::topLeft, layout.noticeLines, 1.0f);
    }
}

void MainComponent::paintCodeStep (juce::Graphics& g, const Layout& layout)
{
    const int x = layout.content.getX();

    g.setFont (monoFont (10.0f, 0.8f));
    g.setColour (colours::secondary);
    g.drawText ("VERIFICATION CODE", x, layout.formTop, contentWidth, 13, juce::Justification::centredLeft, true);

    g.setFont (monoFont (11.0f, 0.0f));
    g.setColour (colours::faint);
    g.drawText (email, x, layout.formTop + 17, contentWidth, 15, juce::Justification::centredLeft, true);
}

void MainComponent::paintEmailStep (juce::Graphics& g, const Layout& layout)
{
    const int x = layout.content.getX();
    const auto label = monoFont (10.0f, 0.8f);

    auto line = [&g, &label, x] (const juce::String& words, int y, juce::Colour colour)
    {
        g.setFont (label);
        g.setColour (colour);
        g.drawText (words, x, y, contentWidth, 13, juce::Justification::centredLeft, true);
    };

    if (layout.googleY != -1)
    {
        const int buttonBottom = layout.googleY + 32;
        line (googleWaiting ? "Finish in the browser, then come back here."
                            : "Opens your browser. Brisel only reads your email address.",
              buttonBottom + 12, colours::secondary);

        // Centres the word and leaves 8 pixels on each side. For a text width of 16, u is 212: one
        // rule covers 0..204, the word 212..228 and the other rule 236..440.
        const int t = juce::roundToInt (brisel::ui::textWidth (label, "OR"));
        const int u = (contentWidth - t) / 2;
        g.setColour (colours::cardOutline);
        g.fillRect (x, buttonBottom + 47, u < 9 ? 0 : u - 8, 1);
        g.fillRect (x + u + t + 8, buttonBottom + 47, juce::jmax (0, contentWidth - u - t - 8), 1);
        g.setFont (label);
        g.setColour (colours::faint);
        g.drawText ("OR", x + u, buttonBottom + 41, t, 13, juce::Justification::centred, false);
    }

    line ("EMAIL", layout.emailLabelY, colours::secondary);
    // Takes its place from the button, so resized must have run for the present notice and step;
    // layOutAndRepaint keeps that order.
    line ("We'll email you a six-digit code. No password needed.", sendButton.getBottom() + 12, colours::secondary);

    const int consentTop = consentLineTop (layout);
    const int termsAt = consentSentence.indexOf ("Terms");
    const int privacyAt = consentSentence.indexOf ("Privacy Policy");
    juce::Array<juce::Range<int>> spans;
    juce::Array<bool> hovered;

    if (termsAt >= 0)
    {
        // The two arrays grow together so that each flag matches its span, and "Terms" goes first
        // because drawConsentLine needs ascending ranges. The lengths 5 and 14 are those of the
        // two phrases.
        spans.add (juce::Range<int>::withStartAndLength (termsAt, 5));
        hovered.add (termsLink.hovered);
    }

    if (privacyAt >= 0)
    {
        spans.add (juce::Range<int>::withStartAndLength (privacyAt, 14));
        hovered.add (privacyLink.hovered);
    }

    googlemark::drawConsentLine (g, consentFont(), consentSentence, { x, consentTop, contentWidth, 13 }, spans, hovered,
                                 colours::secondary, colours::accent, juce::Colours::white);

    // The disabled state is tested first, so during a request the label is dimmed whether or not
    // the box is ticked.
    const auto boxColour = ! newsletterBox.isEnabled() ? colours::secondary
                         : newsletterBox.getToggleState() ? colours::fieldText
                                                          : colours::labelUnticked;
    g.setFont (monoFont (10.0f, 0.4f));
    g.setColour (boxColour);
    g.drawText (newsletterText, x + 22, newsletterBox.getY(), 418, 15, juce::Justification::centredLeft, true);
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    // The framework's editor shows its empty text only without focus; the card draws it at the
    // same indents while the editor has focus, so it stays until something is typed.
    if (auto* field = emailEditor.getEditor();
        field != nullptr && step == 0 && field->isVisible() && field->isEmpty() && field->hasKeyboardFocus (false))
    {
        const auto area = field->getBounds();
        const int left = field->getLeftIndent(), top = field->getTopIndent();
        g.setFont (field->getFont());
        // This is painted outside the layer used in paint, so the intro fade has to be put into
        // the colour.
        g.setColour (colours::faint.withMultipliedAlpha ((float) juce::jlimit (0.0, 1.0, introProgress)));
        g.drawText (field->getTextToShowWhenEmpty(), area.getX() + left, area.getY() + top,
                    area.getWidth() - 2 * left, area.getHeight() - top, juce::Justification::topLeft, true);
    }

    // Asks the field and not the editor, so the dashes also show while the editor is released.
    if (step == 1 && codeEditor.isVisible() && codeEditor.isEmpty())
    {
        const auto area = codeEditor.getBounds();
        g.setColour (colours::faint);

        // Six dashes 15 wide, one every 25 pixels, from 14 to 154. The 14 is the code editor's
        // left indent, so the first dash begins where the first digit does.
        for (int i = 0; i < codeLength; ++i)
            g.fillRect (area.getX() + 14 + 25 * i, area.getY() + area.getHeight() / 2 - 1, 15, 2);
    }
}
