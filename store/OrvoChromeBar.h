#pragma once

#include "store/Nav.h"
#include "store/OrvoPageComponent.h"
#include "store/Tween.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brisel::orvolite::ui
{

/** The chrome bar word that stands for the page; LIBRARY for any value that is not listed. */
face::Nav navForPage (Page page);

} // namespace brisel::orvolite::ui

namespace brisel::orvolite::face
{

/** One navigation word of the chrome bar with its underline, which fades in over 150 ms when the
    word becomes the current one. Message thread. */
class NavWord : public juce::Button,
                public juce::Timer
{
public:
    explicit NavWord (Nav nav);

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    Nav getNav() const noexcept { return nav; }

    /** The width of the word in monoFont (11, 1.54), rounded up. */
    float getIdealWidth() const;

    /** The underline's opacity now. */
    float getUnderline() const noexcept { return underline.value; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void timerCallback() override;

private:
    const Nav nav;
    bool selected = false;
    Tween underline;
    juce::uint32 lastTick = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavWord)
};

/** The 48-pixel bar above the main view: wordmark, the six navigation words, the download indicator
    and the contact address. The bar lets clicks through; only its words take them. Message thread. */
class OrvoChromeBar : public juce::Component
{
public:
    OrvoChromeBar();
    ~OrvoChromeBar() override;

    /** Called with the word's nav when a word other than the current one is clicked. */
    std::function<void (Nav)> onNav;

    /** Marks exactly the word of that nav as the current one. */
    void setNav (Nav nav);
    Nav getNav() const noexcept { return currentNav; }

    /** Shows (signed in) or hides the words; the download indicator is drawn only while signed in. */
    void setSignedIn (bool isSignedIn);
    bool isSignedIn() const noexcept { return signedIn; }

    /** The indicator: "N DOWNLOADING" in the colour, drawn while count > 0. */
    void setDownloads (int count, juce::Colour colour);
    int getDownloadCount() const noexcept { return downloadCount; }
    juce::Colour getDownloadColour() const noexcept { return downloadColour; }

    /** The word of that nav (component id "nav-" followed by the word in lower case). */
    NavWord& getWord (Nav nav);

    /** The x of the 512-pixel band of words for a bar of that width. */
    static int bandLeftFor (int width);

    /** The maker's contact address shown on the right of wide bars. */
    static juce::String contactAddress();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Nav currentNav = Nav::library;
    bool signedIn = true;
    int downloadCount = 0;
    juce::Colour downloadColour { 0xff9da1a9 };
    juce::OwnedArray<NavWord> navWords;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoChromeBar)
};

} // namespace brisel::orvolite::face
