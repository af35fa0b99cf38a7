/*
 * Checks how a key text is split into a root and a mode, and how a mode becomes its display word.
 * The root comes out with an upper-case letter and with flats rewritten as sharps where a twin
 * exists; the text left after it decides the mode.
 */
#include "samples_ui/KeyNames.h"

#include <gtest/gtest.h>

namespace brisel::orvolite::samples
{
namespace
{

TEST (KeyNames, RootAndModeOfServiceKeyTexts)
{
    using namespace keyname;

    struct Case { const char* text; const char* root; Mode mode; };
    // In "Bbm" the lower-case b makes the root Bb, which becomes A#, and the remaining "m" gives
    // Minor. Nothing after the root means Major, while an unknown rest such as "x" gives Any but
    // keeps the root.
    const Case cases[] {
        { "Am",        "A",  Minor },
        { "F#m",       "F#", Minor },
        { "C",         "C",  Major },
        { "Cmaj",      "C",  Major },
        { "c major",   "C",  Any },     // the space makes the rest " major"
        { "C minor",   "C",  Any },
        { "Cminor",    "C",  Minor },
        { "Dmin",      "D",  Minor },
        { "Bbm",       "A#", Minor },
        { "Eb",        "D#", Major },
        { "d#m",       "D#", Minor },
        { "D# Major",  "D#", Any },
        { "  gb  ",    "F#", Major },   // trimmed on both sides before anything
        { "Ab",        "G#", Major },
        { "db minor",  "C#", Any },
        { "cb",        "Cb", Major },   // no sharp twin: stays flat
        { "E#",        "E#", Major },
        { "AB",        "A",  Any },     // only a lower-case b is a flat
        { "H",         "",   Any },
        { "",          "",   Any },
        { "   ",       "",   Any },
        { "1A",        "",   Any },
        { "Gx",        "G",  Any },
    };

    for (const auto& c : cases)
    {
        // Puts the key text into the failure message, as the checks below serve every table entry.
        SCOPED_TRACE (c.text);
        EXPECT_EQ (rootOf (c.text), juce::String (c.root));
        EXPECT_EQ (modeOf (c.text), c.mode);
    }
}

TEST (KeyNames, ModeNames)
{
    EXPECT_EQ (keyname::modeName (keyname::Major), "MAJOR");
    EXPECT_EQ (keyname::modeName (keyname::Minor), "MINOR");
    EXPECT_EQ (keyname::modeName (keyname::Any), "");
    // A value outside the named modes must give the empty text, just as Any does.
    EXPECT_EQ (keyname::modeName ((keyname::Mode) 7), "");
}

} // namespace
} // namespace brisel::orvolite::samples
