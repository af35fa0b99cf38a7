/*
 * Expands to the program's entry point, which creates and runs the application object.
 */
#include "OrvoLiteApplication.h"

START_JUCE_APPLICATION (brisel::orvolite::OrvoLiteApplication)
