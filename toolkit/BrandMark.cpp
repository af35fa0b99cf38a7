/*
 * Turns corner lists into closed polygons: buildMarkPath() empties the given path and adds them
 * one by one, and markPath() runs it into a function-local static that callers share by const
 * reference.
 */
#include "toolkit/BrandMark.h"

namespace brisel::orvolite::theme
{

namespace
{
    struct Corner { float x, y; };

    void addPolygon (juce::Path& path, std::initializer_list<Corner> corners)
    {
        auto first = true;

        for (auto c : corners)
        {
            if (first)
                path.startNewSubPath (c.x, c.y);
            else
                path.lineTo (c.x, c.y);

            first = false;
        }

        // Adds the edge from the last corner back to the first, such as (2, 30) to (8, 10) in the
        // top bar.
        path.closeSubPath();
    }
}

void buildMarkPath (juce::Path& path)
{
    path.clear();
    // clear() drops the shapes but not the fill rule, so a reused path needs the rule set too.
    path.setUsingNonZeroWinding (true);

    // Three slanted bars stacked on the left...
    addPolygon (path, { { 8, 10 }, { 46, 10 }, { 40, 30 }, { 2, 30 } });
    addPolygon (path, { { 8, 40 }, { 46, 40 }, { 40, 60 }, { 2, 60 } });
    addPolygon (path, { { 8, 70 }, { 46, 70 }, { 40, 90 }, { 2, 90 } });

    // ...and an open bracket that closes them on the right.
    addPolygon (path, { { 54, 10 }, { 78, 10 }, { 98, 30 }, { 98, 70 }, { 78, 90 }, { 54, 90 },
                        { 60, 72 }, { 74, 72 }, { 80, 50 }, { 74, 28 }, { 60, 28 } });
}

const juce::Path& markPath()
{
    static const juce::Path mark = []
    {
        juce::Path p;
        buildMarkPath (p);
        return p;
    }();

    return mark;
}

} // namespace brisel::orvolite::theme
