#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brisel::orvolite::ui
{

/** The main view's pages. The values are stored and compared as numbers; 2 is not a page. */
enum class Page : int
{
    myProducts = 0,
    allProducts = 1,
    downloads = 3,
    updates = 4,
    settings = 5,
    support = 6,
    samples = 7,
    talmo = 8
};

/** The page's upper-case title word; empty for a value that is not a page. */
juce::String pageTitle (Page page);

/** The base of every page of the main view. The main view sets both callbacks after making the page;
    pages call them only when they are set. */
class OrvoPageComponent : public juce::Component
{
public:
    OrvoPageComponent() = default;

    /** Signs the user out through the shell. */
    std::function<void()> onSignOut;
    /** Makes the main view show that page. */
    std::function<void (Page)> onNavigate;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoPageComponent)
};

} // namespace brisel::orvolite::ui
