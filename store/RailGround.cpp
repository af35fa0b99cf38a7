/*
 * Paints two layers of the stage rail that let mouse clicks through: a blurred scene under a dark
 * veil, and a one-pixel frame.
 */
#include "store/RailGround.h"

#include "model/SceneCache.h"

namespace brisel::orvolite::face
{

RailGround::RailGround()
{
    setInterceptsMouseClicks (false, false);
}

void RailGround::setSceneId (const juce::String& id)
{
    if (id == sceneId)
        return;

    sceneId = id;
    repaint();
}

void RailGround::paint (juce::Graphics& g)
{
    if (sceneId.isNotEmpty())
    {
        auto* top = getTopLevelComponent();
        // The rail's bounds in window coordinates, passed along with the window's full bounds so
        // that the picture lines up with the window and not with the rail.
        const auto visible = top->getLocalArea (this, getLocalBounds());
        SceneCache::instance().drawBlurred (g, sceneId, getLocalBounds(), visible, top->getLocalBounds());
    }

    // Painted without a scene too, so the rail keeps its tint.
    g.setColour (juce::Colour (0xff1e2024).withAlpha (0.74f));
    g.fillRect (getLocalBounds());
}

RailEdge::RailEdge()
{
    setInterceptsMouseClicks (false, false);
}

void RailEdge::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff2e3138).withAlpha (0.9f));
    g.drawRect (getLocalBounds(), 1);
}

} // namespace brisel::orvolite::face
