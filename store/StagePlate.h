#pragma once

#include "store/CanonButton.h"
#include "store/FaceDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

namespace brisel::orvolite::face
{

/** The right-hand plate of the stage: status line, big title, tagline or error line, description,
    facts and a row of action buttons. Takes no clicks itself; its buttons do. Message thread. */
class StagePlate : public juce::Component
{
public:
    struct Content
    {
        bool shown = false;
        juce::String statusWord;
        juce::String kicker;
        juce::String formats;
        juce::Colour statusColour { 0xff9da1a9 };
        bool statusDot = false;
        juce::String name;
        juce::String tagline;
        juce::String description;
        juce::String detail;
        bool waitingForLive = false;
        std::vector<Fact> facts;
    };

    /** A button of the action row; without a callback the button is disabled. */
    struct Action
    {
        juce::String word;
        std::function<void()> onClick;
    };

    StagePlate();

    void setContent (Content newContent);
    const Content& getContent() const noexcept { return content; }

    /** Makes one button per action, primary ones first; a secondary action whose word equals
        highlightWord gets the danger style. Buttons whose word and style are unchanged are kept,
        so a click that lands while the row is rebuilt reaches its button. */
    void setActions (std::vector<Action> primary, std::vector<Action> secondary, const juce::String& highlightWord);

    const juce::OwnedArray<CanonButton>& getButtons() const noexcept { return buttons; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Content content;
    juce::OwnedArray<CanonButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StagePlate)
};

} // namespace brisel::orvolite::face
