/*
 * Tells whether the strip would have an overlay to show, from its decision and state, while
 * staying invisible itself.
 */
#include "app/OrvoUpdateOverlay.h"

namespace brisel::orvolite::ui
{

OrvoUpdateOverlay::OrvoUpdateOverlay (OrvoUpdateBar& strip) : bar (strip)
{
    setVisible (false);
    addChildComponent (notes);
}

bool OrvoUpdateOverlay::refresh()
{
    setVisible (false);
    return bar.currentOverlayDecision().show && bar.getState() != OrvoUpdateBar::hidden;
}

} // namespace brisel::orvolite::ui
