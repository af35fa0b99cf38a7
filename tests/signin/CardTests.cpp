/*
 * Drives the sign-in card through CardFixture, while a test service answers its requests and a
 * recorded shell and log show what it did. The layout tests set a size and a step, then compare
 * child bounds with computeLayout() and with fixed numbers. The request tests swap a service
 * handler, press a button and pump the message loop until the card is busy or settled; a reply
 * held back by a flag lets them look at the card in mid-request. The final test renders the card
 * and reads pixels to check the intro fade.
 */
#include "account/AuthClient.h"
#include "tests/signin/CardFixture.h"
#include "toolkit/Fonts.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;

namespace
{
    using CardTest = CardFixture;

    /** The most cyan-ish pixel count inside an area: the brand mark is the only accent block there. */
    int accentPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // White text passes the blue and green limits too, so the upper limit on red is
                // what keeps it out of the count.
                if (c.getBlue() > 150 && c.getGreen() > 120 && c.getRed() < 120)
                    ++count;
            }

        return count;
    }

    /** A string wider than the content when upper-cased with "// " in front. */
    juce::String noticeOfWidth (bool wide)
    {
        juce::String text = "code sent";
        const auto font = brisel::ui::monoFont (10.0f, 0.8f);

        // Words are added only while the width is on the wrong side of 440, which is the 520 card
        // less 40 of padding on either side. With wide false the starting text must already fit:
        // adding words can never make it narrower, so the loop would not end.
        while (wide != (brisel::ui::textWidth (font, "// " + text.toUpperCase()) > 440.0f))
            text << " more words";

        return text;
    }
} // namespace

TEST_F (CardTest, CardHeightsFollowTheStepTheGoogleButtonAndTheNotice)
{
    // The step 0 heights include the Google button, so a different availability would make the
    // table below meaningless; hence the assert.
    ASSERT_EQ (card->getGoogleAvailability(), 2);
    card->setSize (1000, 800);

    const auto oneLine = noticeOfWidth (false);
    const auto twoLines = noticeOfWidth (true);
    const auto longer = twoLines + twoLines + twoLines;

    struct Case { int step; juce::String notice; int height; int lines; };
    // In both steps the first notice line adds 37 and the second 13: 525, 562, 575 and 408, 445,
    // 458. The tripled text still gives 575, because the notice stops at two lines.
    const Case cases[] {
        { 0, {}, 525, 0 }, { 0, oneLine, 562, 1 }, { 0, twoLines, 575, 2 }, { 0, longer, 575, 2 },
        { 1, {}, 408, 0 }, { 1, oneLine, 445, 1 }, { 1, twoLines, 458, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.notice + " step " + juce::String (c.step));
        // The step has to be set before the notice, since setStep clears the notice even when the
        // step stays the same.
        card->setStep (c.step);
        card->showNotice (c.notice);
        const auto layout = card->computeLayout();
        EXPECT_EQ (layout.card.getHeight(), c.height);
        EXPECT_EQ (layout.noticeLines, c.lines);
        EXPECT_EQ (layout.card.getX(), (1000 - 520) / 2);
        // Integer division rounds down: for a height of 525 the card starts at 275 / 2 = 137.
        EXPECT_EQ (layout.card.getY(), (800 - c.height) / 2);
        EXPECT_EQ (layout.content, layout.card.reduced (40));
        // A noticeY of -1 means that there is no notice line to draw.
        EXPECT_EQ (layout.noticeY, c.lines > 0 ? layout.headingY + 157 : -1);
    }

    // Going back to step 0 also drops the last notice, so the field is measured on the plain 525
    // layout.
    card->setStep (0);
    // The field sits 25 below its label, as in the next test, which puts the label 102 below
    // formTop when the Google button is there.
    EXPECT_EQ (emailField().getY(), card->computeLayout().formTop + 102 + 25);
}

TEST_F (CardTest, ChildrenSitWhereTheLayoutSays)
{
    // At this width the card starts at (760 - 520) / 2 = 120, so the content begins at x = 160.
    card->setSize (760, 584);
    const auto layout = card->computeLayout();
    const int x = layout.content.getX();

    EXPECT_EQ (button ("googleButton").getBounds(), juce::Rectangle<int> (x, layout.formTop, 440, 32));
    EXPECT_EQ (emailField().getBounds(), juce::Rectangle<int> (x, layout.emailLabelY + 25, 440, 40));
    EXPECT_EQ (button ("sendButton").getBounds(), juce::Rectangle<int> (x, layout.emailLabelY + 77, 440, 32));
    EXPECT_EQ (child ("newsletterBox").getBounds(), juce::Rectangle<int> (x, layout.emailLabelY + 146 + 25, 14, 15));

    const auto font = brisel::ui::monoFont (10.0f, 0.0f);
    const auto sentence = MainComponent::consentSentence;
    const auto terms = child ("termsLink").getBounds();
    const auto privacy = child ("privacyLink").getBounds();
    // Each link has to lie exactly over its word in the painted sentence, so its x is the measured
    // width of the text before that word. The match is case-sensitive and leaves the word itself
    // out; rewording consentSentence moves the links with it.
    EXPECT_EQ (terms.getX(), x + juce::roundToInt (brisel::ui::textWidth (font, sentence.upToFirstOccurrenceOf ("Terms", false, false))));
    EXPECT_EQ (terms.getWidth(), juce::roundToInt (brisel::ui::textWidth (font, "Terms")));
    EXPECT_EQ (privacy.getX(), x + juce::roundToInt (brisel::ui::textWidth (font, sentence.upToFirstOccurrenceOf ("Privacy Policy", false, false))));
    EXPECT_EQ (terms.getY(), layout.emailLabelY + 146);
    EXPECT_EQ (terms.getHeight(), 13);

    EXPECT_EQ (card->getMarkBounds(), juce::Rectangle<int> (x, layout.headingY, 22, 22));

    card->setStep (1);
    const auto code = card->computeLayout();
    // On the code step the Google button gets empty bounds as well as being hidden, so it takes up
    // no room in the layout.
    EXPECT_EQ (button ("googleButton").getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (codeField().getBounds(), juce::Rectangle<int> (x, code.formTop + 44, 440, 56));
    EXPECT_EQ (button ("verifyButton").getBounds(), juce::Rectangle<int> (x, code.formTop + 112, 440, 32));
    const auto different = button ("differentEmailButton").getBounds();
    EXPECT_EQ (different.getWidth(), brisel::ui::textButtonWidth (button ("differentEmailButton")));
    // The second text button follows the measured width of the first plus a gap of 16, so a longer
    // caption on the first pushes it to the right.
    EXPECT_EQ (button ("resendButton").getX(), x + different.getWidth() + 16);

    for (const auto* id : { "emailEditor", "sendButton", "newsletterBox", "termsLink", "privacyLink", "googleButton" })
        EXPECT_FALSE (child (id).isVisible()) << id;

    for (const auto* id : { "codeEditor", "verifyButton", "differentEmailButton", "resendButton" })
        EXPECT_TRUE (child (id).isVisible()) << id;
}

TEST_F (CardTest, CodeFieldTakesSixDigitsAndVerifyNeedsExactlySix)
{
    card->setStep (1);
    auto& code = codeField();
    // Letters, the dash and the space are dropped first and the limit applied to what is left:
    // 12345678 becomes 123456.
    code.insertTextAtCaret ("12a3-4 5678");
    // TextEditor reports a text change through a posted message, so the button state is only up to
    // date after the loop has run.
    pumpBriefly (20);
    EXPECT_EQ (code.getText(), "123456");
    EXPECT_TRUE (button ("verifyButton").isEnabled());

    code.setText ("12345");
    pumpBriefly (20);
    EXPECT_FALSE (button ("verifyButton").isEnabled());

    // Return must obey the same six-digit rule as the button. With five digits it sends nothing
    // and shows no notice either.
    code.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpBriefly (20);
    EXPECT_FALSE (card->isBusy());
    EXPECT_TRUE (service.requestsTo ("/api/verifyOrvoLoginCode").empty());
    EXPECT_TRUE (card->getNotice().isEmpty());
}

TEST_F (CardTest, UseDifferentEmailIsIgnoredWhileARequestRuns)
{
    reachCodeStep ("ada@example.com");

    // The reply waits on this flag in the service's own thread while the test thread keeps pumping
    // messages, so it has to be atomic.
    std::atomic<bool> release { false };
    // The handler is swapped only after the code step is reached, because reaching that step needs
    // a login code request that is answered at once.
    service.handle ("POST", "/api/sendOrvoLoginCode", [&release] (const devservice::LoggedRequest&)
    {
        while (! release.load())
            juce::Thread::sleep (2);

        return devservice::Reply::text (R"({"ok":true})", 200, "application/json");
    });

    codeField().setText ("1234");
    button ("resendButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return card->isBusy(); }));

    // Enabling the button by force gets past its disabled state, so the click reaches the card and
    // the card's own busy check is what gets tested.
    button ("differentEmailButton").setEnabled (true);     // even if it were clickable
    button ("differentEmailButton").triggerClick();
    pumpBriefly (20);
    EXPECT_EQ (card->getStep(), 1);
    // Going back would empty the code field, so the kept digits show that the click had no effect.
    EXPECT_EQ (codeField().getText(), "1234");

    // The reply must be let go before settled(), which could not succeed while the request is
    // still held.
    release = true;
    ASSERT_TRUE (settled());
    click ("differentEmailButton");
    EXPECT_EQ (card->getStep(), 0);
    EXPECT_TRUE (codeField().isEmpty());
}

TEST_F (CardTest, SendingDisablesEntryAndRetriesTheLegalVersionsOnlyWithoutAStamp)
{
    ASSERT_TRUE (card->hasLegalStamp());
    const auto legalBefore = service.requestsTo ("/api/legalVersions").size();
    emailField().setText ("ada@example.com");
    click ("sendButton");
    // With a stamp in hand, sending a code must not ask for the legal versions again.
    EXPECT_EQ (service.requestsTo ("/api/legalVersions").size(), legalBefore);

    // The legal answer breaks: no stamp after a reset, so the next send asks again.
    service.handle ("GET", "/api/legalVersions", [] (const devservice::LoggedRequest&)
    {
        return devservice::Reply::text ("oops", 500, "text/plain");
    });
    // The reset drops the stamp and asks for the versions once more. That request now gets the
    // 500, so the card is left without a stamp and with its built-in address.
    card->resetToEmailStep();
    ASSERT_TRUE (settled());
    EXPECT_FALSE (card->hasLegalStamp());
    EXPECT_EQ (card->getTermsUrl(), auth::builtInTermsUrl());
    EXPECT_TRUE (log.contains ("[Consent] legal versions unreadable (the card keeps its built-in addresses, no stamp will be sent)"));
    const auto afterReset = service.requestsTo ("/api/legalVersions").size();
    EXPECT_EQ (afterReset, legalBefore + 1);

    std::atomic<bool> release { false };
    service.handle ("POST", "/api/sendOrvoLoginCode", [&release] (const devservice::LoggedRequest&)
    {
        while (! release.load())
            juce::Thread::sleep (2);

        return devservice::Reply::text (R"({"ok":true})", 200, "application/json");
    });

    emailField().setText ("ada@example.com");
    // triggerClick only posts the click, so the test pumps until the card is busy before it looks
    // at the disabled controls.
    button ("sendButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return card->isBusy(); }));
    EXPECT_FALSE (button ("sendButton").isEnabled());
    EXPECT_FALSE (emailField().isEnabled());
    EXPECT_FALSE (child ("newsletterBox").isEnabled());
    EXPECT_FALSE (button ("googleButton").isEnabled());
    EXPECT_EQ (button ("sendButton").getButtonText(), "SENDING CODE...");
    EXPECT_TRUE (log.contains ("[Consent] accepted by pressing a door, stamp=<not read yet>"));
    release = true;
    ASSERT_TRUE (settled());
    // This send had no stamp, so it made one more legal request. That one fails as well, yet the
    // card still settles and its button gets its normal caption back.
    EXPECT_EQ (service.requestsTo ("/api/legalVersions").size(), afterReset + 1);
    EXPECT_EQ (button ("sendButton").getButtonText(), "SEND LOGIN CODE");
}

TEST_F (CardTest, ABadAddressEndsInTheNoticeLine)
{
    emailField().setText ("not an address");
    click ("sendButton");
    EXPECT_EQ (card->getStep(), 0);
    EXPECT_FALSE (card->getNotice().isEmpty());
    EXPECT_TRUE (emailField().isEnabled());
    EXPECT_TRUE (button ("sendButton").isEnabled());

    // Setting the step the card is already on still counts as a step change for the notice.
    card->setStep (0);
    EXPECT_TRUE (card->getNotice().isEmpty()) << "every step change clears the notice";
}

TEST_F (CardTest, ResetForgetsAddressConsentNewsletterAndStamp)
{
    reachCodeStep ("ada@example.com");
    // The toggle is set without notification, so only the button's own state changes and the reset
    // has to clear exactly that.
    child<juce::Button> ("newsletterBox").setToggleState (true, juce::dontSendNotification);
    card->resetToEmailStep();
    // The stamp comes back through a new request, so it can only be checked once the card has
    // settled.
    ASSERT_TRUE (settled());

    EXPECT_EQ (card->getStep(), 0);
    EXPECT_TRUE (card->getEmail().isEmpty());
    EXPECT_TRUE (emailField().isEmpty());
    EXPECT_TRUE (codeField().isEmpty());
    EXPECT_FALSE (card->isConsentAccepted());
    EXPECT_FALSE (child<juce::Button> ("newsletterBox").getToggleState());
    EXPECT_TRUE (card->hasLegalStamp()) << "the versions were asked for again";
}

TEST_F (CardTest, ConsentLinksOpenTheServiceAddressesOnlyOnARelease)
{
    auto& terms = child<MainComponent::SpanLink> ("termsLink");
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto releaseAt = [&] (juce::Point<float> where)
    {
        // Both events claim a press at (2, 2), inside the link, and differ only in where the
        // button is let go. Positions are relative to the link.
        return juce::MouseEvent (source, where, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &terms, &terms,
                                 juce::Time::getCurrentTime(), { 2.0f, 2.0f }, juce::Time::getCurrentTime(), 1, false);
    };

    // The link is 13 high, so (-5, 40) lies outside it: dragging off before letting go cancels the
    // click.
    terms.mouseUp (releaseAt ({ -5.0f, 40.0f }));
    EXPECT_TRUE (shell->calls().empty());

    terms.mouseUp (releaseAt ({ 2.0f, 2.0f }));
    ASSERT_EQ (shell->calls().size(), 1u);
    EXPECT_EQ (shell->calls()[0].text, service.baseUrl() + "/legal/terms");
    EXPECT_TRUE (log.contains ("[Consent] terms link opened"));

    // This calls the callback directly, without the hit test already covered by the terms link.
    child<MainComponent::SpanLink> ("privacyLink").onClick();
    EXPECT_EQ (shell->calls().back().text, service.baseUrl() + "/legal/privacy-policy");
    EXPECT_TRUE (log.contains ("[Consent] privacy link opened"));
}

TEST_F (CardTest, IntroProgressFadesMovesAndHidesTheMark)
{
    card->setSize (760, 584);
    const auto full = snapshot();
    const auto mark = card->getMarkBounds();
    const auto box = card->computeLayout().card;
    // Proves that the counter does find the visible mark; without this, the zero expected further
    // down could pass for the wrong reason.
    EXPECT_GT (accentPixels (full, mark), 10);

    // Half faded, moved down by 20 and with the mark hidden. The offset goes into computeLayout()
    // itself, so the painted parts and the bounds move together.
    card->setIntroProgress (0.5, 20.0f, true);
    const auto half = snapshot();
    EXPECT_EQ (card->computeLayout().card, box.translated (0, 20));
    EXPECT_EQ (card->getMarkBounds(), mark.translated (0, 20));
    EXPECT_EQ (accentPixels (half, mark.translated (0, 20)), 0);

    for (auto* c : card->getChildren())
        EXPECT_NEAR (c->getAlpha(), 0.5f, 0.01f);

    // The white title is drawn at half strength: its brightest pixel is about half way to white.
    auto brightest = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int best = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getRed());
        return best;
    };
    // The title starts 51 below the top of the content, which is itself 40 inside the card.
    const auto title = juce::Rectangle<int> (box.getX() + 40, box.getY() + 40 + 51, 200, 29);
    EXPECT_GT (brightest (full, title), 240);
    // Half way between white and the 0x17 background is (255 + 23) / 2 = 139, and the margin of 16
    // accepts 123 to 155.
    EXPECT_NEAR (brightest (half, title.translated (0, 20)), (255 + 0x17) / 2, 16);

    // Progress beyond the end is clamped to 1.
    card->setIntroProgress (3.0, 0.0f, false);
    EXPECT_DOUBLE_EQ (card->getIntroProgress(), 1.0);
}
