/*
 * Takes one card through its email, notice, waiting, code and intro states within a single test
 * and hands a snapshot of each to save(). The states build on one another, so the card is put back
 * to the email step between groups. Each picture is checked for validity before the folder is
 * looked at, so the run tests something even when nothing is written.
 */
#include "app/IntroOverlay.h"
#include "tests/signin/CardFixture.h"

// Pictures of the card in its main states and of the intro at a few moments, to look at by eye.
// Set ORVO_SIGNIN_PICTURES to a folder to have them written there.

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;

namespace
{
    struct Pictures : CardFixture
    {
        void save (const juce::Image& image, const juce::String& name)
        {
            ASSERT_TRUE (image.isValid());

            if (folder == juce::File())
                return;

            const auto file = folder.getChildFile (name + ".png");
            // An output stream opens an existing file at its end, so without this a second run
            // would append its PNG behind the old one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        juce::File folder { juce::SystemStats::getEnvironmentVariable ("ORVO_SIGNIN_PICTURES", {}) };
    };
} // namespace

TEST_F (Pictures, CardStatesAndIntroMoments)
{
    if (folder != juce::File())
        folder.createDirectory();

    card->setSize (900, 700);
    save (snapshot(), "card-email");

    card->showNotice ("The login code has expired or is locked. Send a new code and try again. Then wait a little more.");
    save (snapshot(), "card-email-notice");
    card->setStep (0);

    button ("googleButton").triggerClick();
    pumpBriefly (20);
    ASSERT_TRUE (card->isGoogleWaiting());
    save (snapshot(), "card-google-waiting");
    card->resetToEmailStep();
    ASSERT_TRUE (settled());

    reachCodeStep ("ada.lovelace@example.com");
    codeField().clear();
    card->updateVerifyEnabled();
    save (snapshot(), "card-code-empty");
    codeField().setText ("123456");
    pumpBriefly (20);
    save (snapshot(), "card-code-filled");

    card->setStep (0);
    card->setIntroProgress (0.5, 20.0f, true);
    save (snapshot(), "card-intro-half");
    card->setIntroProgress (1.0, 0.0f, false);

    // The intro over the card, at a few moments.
    platform::ManualClock clock;
    ui::OrvoIntroOverlay overlay (clock, [] { return 60.0; });
    overlay.setSize (card->getWidth(), card->getHeight());
    // The overlay can ask the card for the mark's bounds and hands intro progress back to it, so
    // the card's snapshot below is taken after displayFrame().
    overlay.play (true, 0, [this] { return card->getMarkBounds(); },
                  [this] (double p, float o, bool h) { card->setIntroProgress (p, o, h); });

    juce::uint32 now = 0;
    for (const auto ms : { 600u, 1400u, 2100u, 3000u, 3450u, 3700u })
    {
        // The list holds times since the start, while the clock takes steps: 600, then 800, 700,
        // 900, 450 and 250 ms.
        clock.advance (ms - now);
        now = ms;
        overlay.displayFrame();
        auto picture = snapshot();
        {
            // The inner scope ends the Graphics before the picture is encoded.
            juce::Graphics g (picture);
            g.drawImageAt (overlay.createComponentSnapshot (overlay.getLocalBounds(), true, 1.0f), 0, 0);
        }
        save (picture, "intro-" + juce::String (ms));
    }

    // This makes 4700 ms since play(), by which time the intro must have ended by itself.
    clock.advance (1000);
    overlay.displayFrame();
    EXPECT_FALSE (overlay.isPlaying());
}
