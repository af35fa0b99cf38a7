#pragma once

#include "pages/Block.h"
#include "pages/TalmoPage.h"
#include "store/CanonButton.h"

#include <functional>
#include <memory>

namespace brisel::orvolite::ui
{

/** The tall banner: lights and emblem from 1180 px on, the titles, lead, body and two buttons. */
class TalmoBannerBlock : public Block
{
public:
    TalmoBannerBlock (std::function<void()> watch, std::function<void()> expert);

    int heightForWidth (int) const override { return 440; }
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** True at widths where the lights and the emblem are drawn. */
    static bool showsEmblem (int width) { return width >= 1180; }

    face::CanonButton watchButton { face::CanonButton::primary, "WATCH HOW IT WORKS" };
    face::CanonButton expertButton { face::CanonButton::secondary, "HOW EXPERT WORKS" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoBannerBlock)
};

/** Paints through a callback of its page (the page's standard header). 225 px high. */
class HeaderBlock : public Block
{
public:
    explicit HeaderBlock (std::function<void (juce::Graphics&, int)> drawToUse) : draw (std::move (drawToUse)) {}

    int heightForWidth (int) const override { return 225; }
    void paint (juce::Graphics& g) override { if (draw != nullptr) draw (g, getWidth()); }

private:
    std::function<void (juce::Graphics&, int)> draw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBlock)
};

/** WHAT IT IS with the install panel beside it (from 932 px) or below it. */
class TalmoAboutBlock : public Block
{
public:
    explicit TalmoAboutBlock (OrvoModel& model);

    int heightForWidth (int width) const override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Repaints the panel too, so its status and bar follow every model change. */
    void refresh() override;

    /** The panel's place at a width. */
    juce::Rectangle<int> panelBounds (int width) const;

    TalmoActionPanel panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoAboutBlock)
};

/** FILM: a few facts and a video card that opens the product video. */
class TalmoFilmBlock : public Block
{
public:
    explicit TalmoFilmBlock (std::function<void()> openVideo);

    int heightForWidth (int width) const override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The video card's place at a width. */
    static juce::Rectangle<int> cardBounds (int width);

    juce::Image poster;
    bool hovered = false;

private:
    std::function<void()> openVideo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoFilmBlock)
};

/** EXPERT: three cards and the two DAW panels, with a link to the expert-mode guide. */
class TalmoExpertBlock : public Block
{
public:
    TalmoExpertBlock();

    int heightForWidth (int width) const override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The link area of the label line. */
    bool isOnLink (juce::Point<int> p) const;

    /** The cards' and panels' places at a width, in drawing order. */
    std::vector<juce::Rectangle<int>> cardBoxes (int width) const;
    std::vector<juce::Rectangle<int>> panelBoxes (int width) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoExpertBlock)
};

/** One line of WHAT IT DOES: a title and a paragraph. */
class TalmoTextRowBlock : public Block
{
public:
    TalmoTextRowBlock (const juce::String& title, const juce::String& text);

    int heightForWidth (int width) const override;
    void paint (juce::Graphics& g) override;

    const juce::String title, text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoTextRowBlock)
};

/** SCREENS: the screenshots side by side with their captions. 443 px high. */
class TalmoScreensBlock : public Block
{
public:
    struct Shot
    {
        juce::Image picture;
        juce::String caption;
    };

    TalmoScreensBlock();

    int heightForWidth (int) const override { return 443; }
    void paint (juce::Graphics& g) override;

    std::vector<Shot> shots;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoScreensBlock)
};

} // namespace brisel::orvolite::ui
