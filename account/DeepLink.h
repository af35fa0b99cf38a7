#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::auth
{

/** A command-line or browser link of the sign-in form briselorvo://auth?... */
struct DeepLink
{
    bool isAuth = false;   // scheme "briselorvo" and path "auth", any letter case
    juce::String code;
    juce::String state;
    juce::String error;
};

/** Reads a link; anything that is not of the sign-in form gives isAuth false with empty texts.
    Query values are URL-decoded ("+" is a blank). Pure. */
DeepLink parseDeepLink (const juce::String& url);

} // namespace brisel::orvolite::auth
