/*
 * Shows one product's text and its action buttons. setContent stores the text for the next paint,
 * while setActions reconciles the real button components and resized places them along the bottom
 * edge; the two can be called in either order. paint works upwards from the button row, measuring
 * each block first, so longer text pushes the title higher and leaves the buttons where they are.
 */
#include "store/StagePlate.h"

#include "store/StageText.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::face
{

namespace
{
    constexpr juce::uint32 grey = 0xff9da1a9;
    constexpr juce::uint32 taglineGrey = 0xffbbbbbb;
    constexpr juce::uint32 waitingAmber = 0xffffb020;
    constexpr juce::uint32 errorRed = 0xffff5252;
    constexpr int buttonHeight = 40;
    constexpr int buttonGap = 10;
    // The leading 40 repeats buttonHeight, so a change to one needs the other, or the hairline and
    // the text drift from the buttons.
    constexpr int rowBand = 40 + 26 + 1;     // the button row, the gap above it and the hairline
}

StagePlate::StagePlate()
{
    setInterceptsMouseClicks (false, true);
}

void StagePlate::setContent (Content newContent)
{
    content = std::move (newContent);
    repaint();
}

void StagePlate::setActions (std::vector<Action> primary, std::vector<Action> secondary, const juce::String& highlightWord)
{
    struct Wanted
    {
        Action action;
        int kind;
    };

    std::vector<Wanted> wanted;
    for (auto& action : primary)
        wanted.push_back ({ std::move (action), CanonButton::primary });
    for (auto& action : secondary)
    {
        const auto kind = action.word == highlightWord ? CanonButton::danger : CanonButton::secondary;
        wanted.push_back ({ std::move (action), kind });
    }

    for (int i = 0; i < (int) wanted.size(); ++i)
    {
        const auto& w = wanted[(size_t) i];
        auto* existing = buttons[i];

        // Buttons are matched by position, so one is kept only if the same word and kind stay at
        // the same index. Going from A, B to just B replaces the button at 0 and removes the old
        // one at 1.
        if (existing == nullptr || existing->getButtonText() != w.action.word || existing->kind != w.kind)
        {
            auto* fresh = new CanonButton (w.kind, w.action.word);
            if (existing != nullptr)
                buttons.set (i, fresh, true);
            else
                buttons.add (fresh);
            addAndMakeVisible (fresh);
        }

        auto* button = buttons[i];
        // Set on kept buttons too, since a new callback may come with an unchanged word.
        button->onClick = w.action.onClick;
        button->setEnabled (w.action.onClick != nullptr);
    }

    // The count may run past the end: removeRange clips it, and the OwnedArray deletes the surplus
    // buttons.
    buttons.removeRange ((int) wanted.size(), buttons.size());
    resized();
}

void StagePlate::resized()
{
    int x = 0;

    for (auto* button : buttons)
    {
        const auto w = button->getIdealWidth();
        button->setBounds (x, getHeight() - buttonHeight, w, buttonHeight);
        x += w + buttonGap;
    }
}

void StagePlate::paint (juce::Graphics& g)
{
    if (! content.shown)
        return;

    const auto w = (float) getWidth();
    const auto base = (float) (getHeight() - rowBand);

    // Heights stack from the bottom: with a plate 600 high, base is 533, and a facts block of 60
    // puts factsTop at 533 - 88 = 445. The facts are drawn 14 lower, which leaves 14 above the
    // hairline.
    const auto factsTop = base - (factsBlockHeight (7.0f) + 14.0f + 14.0f);

    const auto descFont = brisel::ui::monoFont (14.0f, 0.0f);
    // A null Graphics is passed to get the height alone. The font, gap and last argument must
    // match the drawing call below, or the blocks overlap or leave gaps.
    const auto descHeight = drawWrappedText (nullptr, descFont, content.description, {}, 0, 0, w, 8.0f, 0);
    const auto descTop = factsTop - 28.0f - descHeight;

    // A detail text takes the tagline's place; waitingForLive only picks its colour, amber instead
    // of red.
    const bool showDetail = content.detail.isNotEmpty();
    const auto lineFont = showDetail ? brisel::ui::monoFont (12.0f, 0.6f) : brisel::ui::monoFont (20.0f, 0.0f);
    const auto lineText = showDetail ? content.detail.toUpperCase() : content.tagline;
    const auto lineGap = showDetail ? 4.0f : 0.0f;
    const auto lineHeight = drawWrappedText (nullptr, lineFont, lineText, {}, 0, 0, w, lineGap, 2);
    const auto lineTop = descTop - 12.0f - lineHeight;

    const auto titleTop = lineTop - 14.0f - stageTitleHeight (content.name, w);

    const auto statusFont = brisel::ui::monoFont (10.0f, 2.0f);
    const auto statusHeight = statusFont.getHeight();
    const auto statusTop = titleTop - 18.0f - statusHeight;
    float x = 0.0f;

    if (content.statusDot)
    {
        g.setColour (content.statusColour);
        g.fillEllipse (x, statusTop + statusHeight / 2.0f - 3.0f, 6.0f, 6.0f);
        x += 14.0f;
    }

    g.setFont (statusFont);
    auto part = [&] (const juce::String& text, juce::Colour colour)
    {
        // Returns before x moves, so an empty part leaves no gap.
        if (text.isEmpty())
            return;

        g.setColour (colour);
        g.drawText (text, juce::Rectangle<float> (x, statusTop, juce::jmax (0.0f, w - x), statusHeight),
                    juce::Justification::centredLeft, false);
        x += brisel::ui::textWidth (statusFont, text) + 8.0f;
    };

    part (content.statusWord, content.statusColour);
    part ("/", juce::Colour (grey));
    part (content.kicker, juce::Colour (grey));
    if (content.formats.isNotEmpty())
    {
        part ("/", juce::Colour (grey));
        part (content.formats, juce::Colour (grey));
    }

    drawStageTitle (g, content.name, 0.0f, titleTop, w, juce::Colours::white, 110.0f);

    const auto lineColour = ! showDetail ? juce::Colour (taglineGrey)
                                         : juce::Colour (content.waitingForLive ? waitingAmber : errorRed);
    drawWrappedText (&g, lineFont, lineText, lineColour, 0.0f, lineTop, w, lineGap, 2);
    drawWrappedText (&g, descFont, content.description, juce::Colour (grey), 0.0f, descTop, w, 8.0f, 0);

    drawFacts (g, content.facts, 0.0f, factsTop + 14.0f, w, 0.0f, 7.0f);
    drawHairline (g, { 0, (int) base, (int) w, 1 }, 1.0f);
}

} // namespace brisel::orvolite::face
