/*
 * A switch turns each navigation value into its upper-case word; having no default, it lets
 * compilers warn about a value without a case.
 */
#include "store/Nav.h"

namespace brisel::orvolite::face
{

juce::String navWord (Nav nav)
{
    switch (nav)
    {
        case Nav::library: return "LIBRARY";
        case Nav::store:   return "STORE";
        case Nav::samples: return "SAMPLES";
        case Nav::talmo:   return "TALMO";
        case Nav::manage:  return "MANAGE";
        case Nav::system:  return "SYSTEM";
    }

    return {};
}

} // namespace brisel::orvolite::face
