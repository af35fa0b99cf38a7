/*
 * Turns a page value into its fixed upper-case title; the switch has no default label, so a
 * compiler can warn when a new enumerator lacks a case.
 */
#include "store/OrvoPageComponent.h"

namespace brisel::orvolite::ui
{

juce::String pageTitle (Page page)
{
    switch (page)
    {
        case Page::myProducts:  return "MY PRODUCTS";
        case Page::allProducts: return "ALL PRODUCTS";
        case Page::downloads:   return "DOWNLOADS";
        case Page::updates:     return "UPDATES";
        case Page::settings:    return "SETTINGS";
        case Page::support:     return "SUPPORT";
        case Page::samples:     return "SAMPLES";
        case Page::talmo:       return "TALMO";
    }

    return {};
}

} // namespace brisel::orvolite::ui
