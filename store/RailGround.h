#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::face
{

/** The ground under the stage rail: the selected product's scene picture, blurred and laid out as
    if it covered the whole window, under a dark veil. Takes no clicks. Message thread. */
class RailGround : public juce::Component
{
public:
    RailGround();

    /** The product whose scene shows; empty for none. Repaints when it changes. */
    void setSceneId (const juce::String& id);
    const juce::String& getSceneId() const noexcept { return sceneId; }

    void paint (juce::Graphics& g) override;

private:
    juce::String sceneId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RailGround)
};

/** The hairline frame in front of the stage rail. Takes no clicks. */
class RailEdge : public juce::Component
{
public:
    RailEdge();
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RailEdge)
};

} // namespace brisel::orvolite::face
