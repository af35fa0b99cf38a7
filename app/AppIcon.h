#pragma once

#include <juce_graphics/juce_graphics.h>

/*  The program's icon, drawn by our own code at any size (the window and the tray icon use it).
*/
namespace brisel::orvolite::appicon
{

/** The number the icon goes by in the log, as the window and tray lines name it. */
static constexpr int resourceId = 101;

/** The sizes the icon set holds. */
static constexpr int sizes[] = { 16, 24, 32, 48, 64, 128, 256 };

/** The icon at size x size pixels (ARGB); invalid for a size below 1. */
juce::Image load (int size);

} // namespace brisel::orvolite::appicon
