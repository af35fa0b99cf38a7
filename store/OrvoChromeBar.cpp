/*
 * Draws the top bar with its wordmark, navigation words, download count and contact address, and
 * maps pages to those words. A click on a word just reports the choice through onNav; the marked
 * word changes when setNav() is called, which starts an underline tween in the words whose state
 * changed. bandLeftFor() and paint() measure the right-hand texts with the same font and the same
 * 940-pixel threshold, so both agree on when the address takes up room.
 */
#include "store/OrvoChromeBar.h"

#include "base/LogRedaction.h"
#include "store/CanonButton.h"
#include "store/FaceFonts.h"
#include "toolkit/Fonts.h"

#include <cmath>

namespace brisel::orvolite::ui
{

face::Nav navForPage (Page page)
{
    switch (page)
    {
        case Page::allProducts: return face::Nav::store;
        case Page::downloads:
        case Page::updates:     return face::Nav::manage;
        case Page::settings:
        case Page::support:     return face::Nav::system;
        case Page::samples:     return face::Nav::samples;
        case Page::talmo:       return face::Nav::talmo;
        // Leaves the switch for the same LIBRARY result that an unlisted value gets.
        case Page::myProducts:  break;
    }

    return face::Nav::library;
}

} // namespace brisel::orvolite::ui

namespace brisel::orvolite::face
{

namespace
{
    constexpr int bandWidth = 512;
    constexpr int bandMinLeft = 145;       // clear of the wordmark
    constexpr int wideBar = 940;           // from here the contact address fits
    constexpr int underlineMs = 150;
    const juce::Colour grey (0xff9da1a9);
    const juce::Colour cyan (0xff81e3ff);

    // resized() pairs the words with wordOffsets by index, so a word added, removed or moved here
    // needs the same change there.
    const Nav allNavs[] = { Nav::library, Nav::store, Nav::samples, Nav::talmo, Nav::manage, Nav::system };
    // Where each word starts inside the band, in the order above.
    const int wordOffsets[] = { 0, 104, 188, 288, 372, 464 };

    juce::Font barFont()
    {
        return brisel::ui::monoFont (11.0f, 1.54f);
    }

    int roundedUpWidth (const juce::String& text)
    {
        return (int) std::ceil (brisel::ui::textWidth (barFont(), text));
    }
}

//==============================================================================
NavWord::NavWord (Nav navToUse)
    : juce::Button (navWord (navToUse)), nav (navToUse)
{
    underline.durationMs = underlineMs;
    setButtonText (navWord (nav));
    setComponentID ("nav-" + navWord (nav).toLowerCase());
}

void NavWord::setSelected (bool shouldBeSelected)
{
    // setNav() calls this on all words, so the early return keeps unchanged ones from restarting
    // their tween.
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;
    // The same tween serves both directions: a deselected word heads for 0 and its underline fades
    // out.
    underline.setTarget (selected ? 1.0f : 0.0f, underlineMs);

    startTweenTimer (*this, underline, lastTick);

    // The text colour changes at once, while the underline follows with the timer.
    repaint();
}

float NavWord::getIdealWidth() const
{
    return std::ceil (brisel::ui::textWidth (barFont(), getButtonText()));
}

void NavWord::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = (selected || highlighted) ? juce::Colours::white : grey;

    if (down)
        colour = colour.withMultipliedAlpha (0.7f);

    g.setFont (barFont());
    g.setColour (colour);
    g.drawText (getButtonText(), juce::Rectangle<int> (0, 0, getWidth(), 13), juce::Justification::centredLeft, false);

    if (underline.value > 0.001f)
    {
        g.setColour (cyan.withAlpha (juce::jlimit (0.0f, 1.0f, underline.value)));
        // The line ends at y = 23, exactly the height resized() gives a word; a lower component
        // would cut it off.
        g.fillRect (0, 21, getWidth(), 2);
    }
}

void NavWord::timerCallback()
{
    if (! advanceTween (underline, lastTick))
        stopTimer();

    // Repaints after the last step too, so the tween's final value reaches the screen before the
    // timer falls silent.
    repaint();
}

//==============================================================================
OrvoChromeBar::OrvoChromeBar()
{
    setInterceptsMouseClicks (false, true);

    juce::StringArray words;

    for (auto nav : allNavs)
    {
        // navWords owns the words and keeps them in the order of allNavs, which the layout relies
        // on.
        auto* word = navWords.add (new NavWord (nav));
        words.add (navWord (nav));

        // nav is captured by value, because the loop variable is gone by the time a click arrives.
        word->onClick = [this, nav]
        {
            if (onNav && nav != currentNav)
                onNav (nav);
        };

        addAndMakeVisible (word);
    }

    // currentNav already holds this value, but the words start unselected; this call is what marks
    // the first one.
    setNav (Nav::library);
    logRedacted ("[Nav] words=" + words.joinIntoString (" ") + " band=" + juce::String (bandWidth));
}

OrvoChromeBar::~OrvoChromeBar() = default;

void OrvoChromeBar::setNav (Nav nav)
{
    currentNav = nav;

    for (auto* word : navWords)
        word->setSelected (word->getNav() == nav);
}

void OrvoChromeBar::setSignedIn (bool isSignedIn)
{
    if (signedIn == isSignedIn)
        return;

    signedIn = isSignedIn;

    // signedIn starts as true and the constructor makes the words visible, so flag and words agree
    // before the first change.
    for (auto* word : navWords)
        word->setVisible (signedIn);

    repaint();
}

void OrvoChromeBar::setDownloads (int count, juce::Colour colour)
{
    if (count == downloadCount && colour == downloadColour)
        return;

    downloadCount = count;
    downloadColour = colour;
    repaint();
}

NavWord& OrvoChromeBar::getWord (Nav nav)
{
    for (auto* word : navWords)
        if (word->getNav() == nav)
            return *word;

    // Each of the six enum values has a word, so this is reached just for a value cast from
    // outside the enum. A debug build stops here; otherwise the caller gets the LIBRARY word.
    jassertfalse;
    return *navWords.getFirst();
}

juce::String OrvoChromeBar::contactAddress()
{
    return "hello@brisel.example";
}

int OrvoChromeBar::bandLeftFor (int width)
{
    // The room for a one-digit count is reserved whether or not a download runs, so the words do
    // not shift when one starts or ends.
    auto rightReserve = roundedUpWidth ("1 DOWNLOADING");

    if (width >= wideBar)
        rightReserve += roundedUpWidth (contactAddress().toUpperCase()) + 36;

    // With a reserve of 300, a 1440 px bar gives 568 here against 464 centred, so the band is
    // centred. A 940 px bar gives 68 against 214, and the lower bound raises that to 145.
    const auto beforeRightTexts = width - 24 - rightReserve - 36 - bandWidth;
    const auto centred = juce::roundToInt ((width - bandWidth) / 2.0);

    // Centred when there is room, moved left to end before the right-hand texts, and never
    // over the wordmark: the lower bound is applied last so it holds on narrow bars too.
    return juce::jmax (bandMinLeft, juce::jmin (beforeRightTexts, centred));
}

void OrvoChromeBar::resized()
{
    const auto left = bandLeftFor (getWidth());

    for (int i = 0; i < navWords.size(); ++i)
    {
        auto* word = navWords.getUnchecked (i);
        word->setBounds (left + wordOffsets[i], 19, juce::roundToInt (word->getIdealWidth()), 23);
    }
}

void OrvoChromeBar::paint (juce::Graphics& g)
{
    const auto W = getWidth();

    g.fillAll (juce::Colour (0xff17181b));
    g.setColour (juce::Colour (0xff26282e));
    g.fillRect (0, 47, W, 1);

    const auto bold = boldFont (12.0f, 2.16f);
    const auto mono12 = brisel::ui::monoFont (12.0f, 2.16f);
    g.setFont (bold);
    g.setColour (juce::Colours::white);
    g.drawText ("BRISEL", juce::Rectangle<float> (24.0f, 18.0f, 200.0f, bold.getHeight()), juce::Justification::centredLeft, false);

    // The second word starts after the 24 px margin, the first word's width and a 5 px gap, less
    // one 2.16 step of tracking.
    const auto orvoX = 24.0f + 5.0f + brisel::ui::textWidth (bold, "BRISEL") - 2.16f;
    g.setFont (mono12);
    g.setColour (cyan);
    g.drawText ("ORVO", juce::Rectangle<float> (orvoX, 18.0f, 120.0f, mono12.getHeight()), juce::Justification::centredLeft, false);

    const auto font = barFont();
    auto right = W - 24;
    g.setFont (font);

    if (W >= wideBar)
    {
        const auto address = contactAddress().toUpperCase();
        const auto width = roundedUpWidth (address);
        g.setColour (grey);
        g.drawText (address, juce::Rectangle<int> (right - width, 19, width, juce::roundToInt (font.getHeight())),
                    juce::Justification::centredRight, false);
        // right moves leftwards as texts are placed: the download count ends 36 px before the
        // address, or at the 24 px margin on bars too narrow for the address.
        right -= width + 36;
    }

    if (signedIn && downloadCount > 0)
    {
        const auto text = juce::String (downloadCount) + " DOWNLOADING";
        const auto width = roundedUpWidth (text);
        g.setColour (downloadColour);
        g.drawText (text, juce::Rectangle<int> (right - width, 19, width, juce::roundToInt (font.getHeight())),
                    juce::Justification::centredRight, false);
    }
}

} // namespace brisel::orvolite::face
