/*
 * Tests the navigation bar: how pages map to words, how clicks and selection behave, how the
 * underline fades, where the band of words sits and when the download indicator is drawn. Clicks
 * go through the message loop and need pumping, while the layout and the fade are driven directly.
 * Animation and clock settings are global overrides, so each test that changes them also puts them
 * back.
 */
#include "platform/Clock.h"
#include "store/OrvoChromeBar.h"
#include "tests/TestSupport.h"
#include "toolkit/Fonts.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace brisel::orvolite;
namespace support = brisel::orvolite::testing;

namespace
{

// A scope guard, so the setting does not leak into later tests even when a failed assertion leaves
// the test early.
struct AnimationsOff
{
    AnimationsOff() { face::setAnimationsOffForTesting (true); }
    ~AnimationsOff() { face::setAnimationsOffForTesting ({}); }
};

TEST (ChromeBar, PagesMapToTheirNavigationWords)
{
    using P = ui::Page;
    using N = face::Nav;
    // The last two entries are page numbers outside the named ones. They fall back to the library
    // word, so an unknown page still selects something.
    const std::pair<P, N> cases[] = {
        { P::myProducts, N::library }, { P::allProducts, N::store }, { P::downloads, N::manage },
        { P::updates, N::manage }, { P::settings, N::system }, { P::support, N::system },
        { P::samples, N::samples }, { P::talmo, N::talmo }, { (P) 2, N::library }, { (P) 99, N::library },
    };

    for (const auto& [page, nav] : cases)
        EXPECT_EQ (ui::navForPage (page), nav) << (int) page;
}

TEST (ChromeBar, ClicksReachOnNavOnlyForAnotherWord)
{
    support::LogCapture log;
    AnimationsOff off;
    face::OrvoChromeBar bar;
    bar.setBounds (0, 0, 1440, 48);
    EXPECT_TRUE (log.contains ("[Nav] words=LIBRARY STORE SAMPLES TALMO MANAGE SYSTEM band=512"));

    std::vector<face::Nav> asked;
    bar.onNav = [&] (face::Nav nav) { asked.push_back (nav); };

    bar.getWord (face::Nav::library).triggerClick();
    bar.getWord (face::Nav::manage).triggerClick();
    // triggerClick() only posts a message, so both clicks are delivered here.
    support::pumpBriefly();
    ASSERT_EQ (asked.size(), 1u) << "the current word does nothing";
    EXPECT_EQ (asked[0], face::Nav::manage);

    bar.setNav (face::Nav::manage);
    // Goes through all six words to show that setNav() selects the new one and clears the old one.
    for (auto nav : { face::Nav::library, face::Nav::store, face::Nav::samples, face::Nav::talmo, face::Nav::manage, face::Nav::system })
        EXPECT_EQ (bar.getWord (nav).isSelected(), nav == face::Nav::manage);

    EXPECT_EQ (bar.getWord (face::Nav::manage).getUnderline(), 1.0f) << "with animations off the underline is there at once";
    EXPECT_EQ (bar.getWord (face::Nav::library).getUnderline(), 0.0f);
    EXPECT_EQ (bar.findChildWithID ("nav-manage"), &bar.getWord (face::Nav::manage));

    bar.setSignedIn (false);
    EXPECT_FALSE (bar.getWord (face::Nav::store).isVisible());
    bar.setSignedIn (true);
    EXPECT_TRUE (bar.getWord (face::Nav::store).isVisible());
}

TEST (ChromeBar, UnderlineFadesOnTheClock)
{
    platform::ManualClock clock;
    platform::setClockForTesting (&clock);
    face::setAnimationsOffForTesting (false);

    {
        // The inner scope destroys the word before the clock override is removed and the local
        // clock goes away.
        face::NavWord word (face::Nav::store);
        word.setSelected (true);
        EXPECT_TRUE (word.isTimerRunning());
        clock.advance (75);
        // No messages are pumped in this test, so the timer step is made by hand. At 75 ms the
        // fade is under way; at 175 ms it has ended and must have stopped its own timer.
        word.timerCallback();
        EXPECT_GT (word.getUnderline(), 0.0f);
        EXPECT_LT (word.getUnderline(), 1.0f);
        clock.advance (100);
        word.timerCallback();
        EXPECT_FLOAT_EQ (word.getUnderline(), 1.0f);
        EXPECT_FALSE (word.isTimerRunning());
    }

    face::setAnimationsOffForTesting ({});
    platform::setClockForTesting (nullptr);
}

TEST (ChromeBar, BandCentresEndsBeforeTheRightTextsAndNeverStartsBefore145)
{
    // The font, the spacing and the rounding up must match the bar's own measuring, or the limit
    // computed below would drift from the real one.
    const auto width = [] (const juce::String& text)
    {
        return (int) std::ceil (brisel::ui::textWidth (brisel::ui::monoFont (11.0f, 1.54f), text));
    };

    const auto downloading = width ("1 DOWNLOADING");
    const auto address = width (face::OrvoChromeBar::contactAddress().toUpperCase());

    // Wide: centred unless the right-hand texts are too close.
    for (int w : { 1440, 1920, 2560 })
    {
        // From the right edge come a margin of 24, the two texts with 36 between them, another 36
        // and the band of 512. At 1440 this leaves 832 minus the texts, so the centred position
        // 464 holds while the texts take at most 368.
        const auto limit = w - 24 - (downloading + address + 36) - 36 - 512;
        EXPECT_EQ (face::OrvoChromeBar::bandLeftFor (w), std::max (145, std::min (limit, juce::roundToInt ((w - 512) / 2.0)))) << w;
        EXPECT_LE (face::OrvoChromeBar::bandLeftFor (w) + 512, w - 24 - downloading - address - 36 - 36 + 1) << w;
    }

    // Below 940 px the address is left out, so the band may sit further right ...
    EXPECT_GE (face::OrvoChromeBar::bandLeftFor (939), face::OrvoChromeBar::bandLeftFor (940) - 1);

    // ... and on every width it stays clear of the wordmark.
    for (int w = 300; w <= 3000; w += 7)
        EXPECT_GE (face::OrvoChromeBar::bandLeftFor (w), 145) << w;

    AnimationsOff off;
    face::OrvoChromeBar bar;
    bar.setBounds (0, 0, 700, 48);
    // The centred position would be (700 - 512) / 2 = 94, so the lower bound of 145 wins.
    EXPECT_EQ (bar.getWord (face::Nav::library).getX(), 145);
    EXPECT_EQ (bar.getWord (face::Nav::system).getX(), 145 + 464);
    EXPECT_EQ (bar.getWord (face::Nav::store).getY(), 19);
    EXPECT_EQ (bar.getWord (face::Nav::store).getHeight(), 23);
}

TEST (ChromeBar, IndicatorIsDrawnOnlyWhileSignedIn)
{
    AnimationsOff off;
    face::OrvoChromeBar bar;
    bar.setBounds (0, 0, 1440, 48);
    // Magenta is a colour the rest of the bar does not use, as the count of zero after signing out
    // shows. Its pixels can therefore be counted as the indicator.
    bar.setDownloads (2, juce::Colour (0xffff00ff));

    const auto magentaPixels = [&]
    {
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
        int n = 0;

        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 1440; ++x)
                if (auto c = image.getPixelAt (x, y); c.getRed() > 120 && c.getGreen() < 60 && c.getBlue() > 120)
                    ++n;

        return n;
    };

    EXPECT_GT (magentaPixels(), 20);

    if (auto dir = juce::SystemStats::getEnvironmentVariable ("ORVO_STORE_PICTURES", {}); dir.isNotEmpty())
    {
        bar.setNav (face::Nav::store);
        juce::FileOutputStream out (juce::File (dir).getChildFile ("chromebar.png"));
        // The stream opens an existing file at its end. Going back to the start and cutting the
        // file there makes the new picture replace the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (bar.createComponentSnapshot (bar.getLocalBounds()), out);
    }

    bar.setSignedIn (false);
    EXPECT_EQ (magentaPixels(), 0);
}

} // namespace
