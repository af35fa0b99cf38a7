/*
 * Exercises the two look-and-feel classes in two ways: asking them directly for colours, fonts and
 * sizes, and having them draw into transparent in-memory images whose pixels are then probed. No
 * window is opened, so each drawing method gets its area and its mouse state as plain arguments.
 * Expected colours come partly from literals in the first test and partly from the palette that
 * the look itself returns. Probe positions are worked out from the geometry being tested, so a
 * change of inset or thickness in the drawing code means new coordinates here.
 */
#include <gtest/gtest.h>

#include "toolkit/BriselLookAndFeel.h"
#include "toolkit/Fonts.h"
#include "toolkit/OrvoLookAndFeel.h"

using brisel::ui::BriselLookAndFeel;
using brisel::orvolite::ui::OrvoLookAndFeel;

namespace
{

// Looks at alpha only, so colour left in a fully transparent pixel doesn't count as drawing. An
// image with no pixels is blank too.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

/** Channels within 2 of each other: blending over a transparent ground rounds a little. */
bool near (juce::Colour a, juce::Colour b)
{
    // The channel getters return bytes, which are widened to int before the subtraction, so 10 -
    // 12 gives -2 and not a wrapped 254.
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
        && std::abs (a.getBlue() - b.getBlue()) <= 2 && std::abs (a.getAlpha() - b.getAlpha()) <= 2;
}

} // namespace

// One table drives two passes over the same object. Rows with equal columns matter as much as the
// accent rows: they show that changing the accent leaves the neutral colours alone.
TEST (LookAndFeel, colourIdsFollowThePaletteAndTheAccent)
{
    using namespace juce;
    constexpr uint32 brisel = 0xffff6a1f, orvo = 0xff81e3ff, none = 0;
    // The popup rows mask raised with 0x00ffffff, which turns 0xff1e2024 into 0x001e2024: same
    // colour, zero alpha. JUCE decides from this id whether a menu window is opaque. The solid
    // fill comes from drawPopupMenuBackground, which popupItemsAndBackground checks.
    constexpr uint32 background = 0xff17181b, raised = 0xff1e2024, ink = 0xff131417, control = 0xff26282e,
                     outline = 0xff2e3138, muted = 0xff9da1a9, text = 0xffe8e9ec;

    // id, before setAccentColour (Brisel's orange), after setAccentColour (Orvo's cyan)
    const struct { int id; uint32 before, after; } table[] =
    {
        { ResizableWindow::backgroundColourId,      background, background },
        { Label::textColourId,                      muted, muted },
        { ComboBox::backgroundColourId,             control, control },
        { ComboBox::textColourId,                   text, text },
        { ComboBox::outlineColourId,                outline, outline },
        { ComboBox::arrowColourId,                  muted, muted },
        { ComboBox::buttonColourId,                 control, control },
        { ComboBox::focusedOutlineColourId,         brisel, orvo },
        { PopupMenu::backgroundColourId,            raised & 0x00ffffff, raised & 0x00ffffff },
        { PopupMenu::textColourId,                  text, text },
        { PopupMenu::headerTextColourId,            muted, muted },
        { PopupMenu::highlightedBackgroundColourId, brisel, orvo },
        { PopupMenu::highlightedTextColourId,       background, background },
        { TextEditor::backgroundColourId,           control, control },
        { TextEditor::textColourId,                 text, text },
        { TextEditor::outlineColourId,              outline, outline },
        { TextEditor::focusedOutlineColourId,       brisel, orvo },
        { TextEditor::highlightColourId,            Colour (brisel).withAlpha (0.3f).getARGB(), Colour (orvo).withAlpha (0.3f).getARGB() },
        { TextEditor::highlightedTextColourId,      text, text },
        { CaretComponent::caretColourId,            brisel, orvo },
        { TextButton::buttonColourId,               control, control },
        { TextButton::buttonOnColourId,             brisel, orvo },
        { TextButton::textColourOffId,              muted, muted },
        { TextButton::textColourOnId,               background, background },
        { ToggleButton::textColourId,               muted, muted },
        { ToggleButton::tickColourId,               brisel, orvo },
        { Slider::rotarySliderFillColourId,         brisel, orvo },
        { Slider::rotarySliderOutlineColourId,      outline, outline },
        { Slider::trackColourId,                    brisel, orvo },
        { Slider::backgroundColourId,               outline, outline },
        { Slider::thumbColourId,                    text, text },
        { Slider::textBoxTextColourId,              text, text },
        { Slider::textBoxBackgroundColourId,        none, none },
        { Slider::textBoxOutlineColourId,           none, none },
        { ScrollBar::thumbColourId,                 outline, outline },
        { AlertWindow::backgroundColourId,          raised, raised },
        { AlertWindow::textColourId,                text, text },
        { AlertWindow::outlineColourId,             outline, outline },
        { TooltipWindow::backgroundColourId,        ink, ink },
        { TooltipWindow::textColourId,              text, text },
        { TooltipWindow::outlineColourId,           outline, outline },
    };

    BriselLookAndFeel look;
    EXPECT_EQ (look.getAccentColour(), Colour (brisel));

    for (auto& row : table)
        EXPECT_EQ (look.findColour (row.id).getARGB(), row.before) << "before, id 0x" << String::toHexString (row.id);

    // The setter has to renew the registered ids as well as the stored accent, because findColour
    // returns what was registered. With the accent alone replaced, the second pass would still
    // find orange.
    look.setAccentColour (Colour (orvo));

    for (auto& row : table)
        EXPECT_EQ (look.findColour (row.id).getARGB(), row.after) << "after, id 0x" << String::toHexString (row.id);

    // This class has cyan from construction, with no call to setAccentColour, and its registered
    // ids agree with it.
    OrvoLookAndFeel orvoLook;
    EXPECT_EQ (orvoLook.getAccentColour(), Colour (orvo));
    EXPECT_EQ (orvoLook.findColour (CaretComponent::caretColourId), Colour (orvo));
}

TEST (LookAndFeel, popupMenuItemSizes)
{
    BriselLookAndFeel look;

    int width = 0, height = 0;
    // For a separator the text and the standard height of 20 have no bearing on the result: the
    // height is a fixed 9.
    look.getIdealPopupMenuItemSize ("ignored", true, 20, width, height);
    EXPECT_EQ (height, 9);

    // A normal item: the framework's measure in our font, at least 26 high and 24 wider.
    for (int standard : { 0, 14, 40 })
    {
        int baseWidth = 0, baseHeight = 0;
        // The qualified name skips the override and runs the framework's measure, but that measure
        // still fetches the font through the virtual getPopupMenuFont. Both calls therefore
        // measure the same text in the same font and differ only by the toolkit's additions.
        look.LookAndFeel_V4::getIdealPopupMenuItemSize ("SIGN OUT", false, standard, baseWidth, baseHeight);

        look.getIdealPopupMenuItemSize ("SIGN OUT", false, standard, width, height);
        // A standard height of 14 is lifted to 26, while 40 is above the minimum and stays 40. The
        // extra 24 px of width are added to the framework's own width, whichever height wins.
        EXPECT_EQ (height, juce::jmax (baseHeight, 26)) << standard;
        EXPECT_EQ (width, baseWidth + 24) << standard;
        EXPECT_GE (height, 26);
    }

    EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions (juce::PopupMenu::Options()), 4);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 13.0f);
    // Compares typeface pointers, so both fonts must share one typeface object; an equal font
    // loaded a second time would fail.
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr().get(),
               brisel::ui::makeFont (0, 0, 13.0f, 0.0f).getTypefacePtr().get());
}

TEST (LookAndFeel, scrollBarThumbIsAPillAndAOnePixelBarDrawsNothing)
{
    BriselLookAndFeel look;
    juce::ScrollBar bar (true);

    // A thumb inset by 3 px on either side has no room in a bar 1 px wide, so the whole image must
    // stay transparent.
    juce::Image thin (juce::Image::ARGB, 1, 100, true);
    {
        juce::Graphics g (thin);
        look.drawScrollbar (g, bar, 0, 0, 1, 100, true, 10, 50, true, true);
    }
    EXPECT_TRUE (isBlank (thin));

    struct Case { bool over, down; juce::Colour expected; };
    const auto& p = look.getPalette();
    // The pressed case also passes over as true, as it would be with a real mouse, so the pressed
    // colour has to win over the hover colour.
    const Case cases[] = { { false, false, p.outline }, { true, false, p.mutedText.withAlpha (0.7f) }, { true, true, p.mutedText } };

    for (auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 12, 100, true);
        {
            juce::Graphics g (image);
            look.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, c.over, c.down);
        }
        // Thumb (3, 20, 6, 40): solid in the middle, nothing outside it, corners rounded off.
        EXPECT_TRUE (near (image.getPixelAt (6, 40), c.expected)) << image.getPixelAt (6, 40).toDisplayString (true);
        // x = 1 lies in the 3 px margin left of the thumb, and in the next check y = 10 lies above
        // its start at 20.
        EXPECT_EQ (image.getPixelAt (1, 40).getAlpha(), 0) << "no track";
        EXPECT_EQ (image.getPixelAt (6, 10).getAlpha(), 0);
        // The thumb is 6 px wide, so its rounded end has a radius of 3 and covers less than half
        // of the corner pixel.
        EXPECT_LT (image.getPixelAt (3, 20).getAlpha(), 128) << "pill corner";
    }

    // The bar component was built vertical, yet false is passed here, so the direction must come
    // from the argument. The thumb now spans x 30 to 50 and y 3 to 9, which puts (40, 6) inside it
    // and (40, 1) in the margin.
    juce::Image horizontal (juce::Image::ARGB, 100, 12, true);
    {
        juce::Graphics g (horizontal);
        look.drawScrollbar (g, bar, 0, 0, 100, 12, false, 30, 20, false, false);
    }
    EXPECT_EQ (horizontal.getPixelAt (40, 6), p.outline);
    EXPECT_EQ (horizontal.getPixelAt (40, 1).getAlpha(), 0);
}

TEST (LookAndFeel, popupItemsAndBackground)
{
    BriselLookAndFeel look;
    const auto& p = look.getPalette();

    // Paints one 200 x 26 item. An Image is a counted handle to its pixels, so the returned one
    // shows what was drawn through the local Graphics.
    auto paintItem = [&look] (bool separator, bool active, bool highlighted, bool ticked, bool subMenu)
    {
        juce::Image image (juce::Image::ARGB, 200, 26, true);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 200, 26 }, separator, active, highlighted, ticked, subMenu,
                                "OPEN", "", nullptr, nullptr);
        return image;
    };

    auto separator = paintItem (true, true, false, false, false);
    // In an item 26 px high the line occupies row 13 alone, so row 12 must be empty.
    EXPECT_EQ (separator.getPixelAt (100, 13), p.outline);
    EXPECT_EQ (separator.getPixelAt (100, 12).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (5, 13).getAlpha(), 0) << "inset 10 px";

    auto highlighted = paintItem (false, true, true, false, false);
    // x = 150 is well to the right of the short label, so the probe meets the fill and not a
    // letter.
    EXPECT_EQ (highlighted.getPixelAt (150, 13), p.control) << "highlight fill";

    auto disabledHighlighted = paintItem (false, false, true, false, false);
    EXPECT_EQ (disabledHighlighted.getPixelAt (150, 13).getAlpha(), 0) << "an inactive item never gets the fill";

    auto ticked = paintItem (false, true, false, true, false);
    // An 18 px column centred on x = 23 begins at x = 14; moving either the margin or the column
    // width shifts the dot off this probe.
    EXPECT_EQ (ticked.getPixelAt (23, 13), look.getAccentColour()) << "tick dot centred in the 18 px column";

    juce::Image background (juce::Image::ARGB, 50, 40, true);
    {
        juce::Graphics g (background);
        look.drawPopupMenuBackground (g, 50, 40);
    }
    EXPECT_EQ (background.getPixelAt (25, 20), p.raised);
    EXPECT_NE (background.getPixelAt (0, 20), p.raised) << "1-px outline at the edge";
}

TEST (LookAndFeel, textEditorFillIsFlatAndADisabledEditorHasNoOutline)
{
    // Declared before the editor, so it is destroyed after it and the editor's pointer to it stays
    // valid.
    OrvoLookAndFeel look;
    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    // A colour set on the component takes precedence over the look's. This one differs from the
    // palette's control colour, so finding it proves that the fill asks the editor.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff204060));
    editor.setBounds (0, 0, 60, 24);

    juce::Image fill (juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g (fill);
        look.fillTextEditorBackground (g, 60, 24, editor);
    }
    EXPECT_EQ (fill.getPixelAt (0, 0), juce::Colour (0xff204060)) << "square corners";
    EXPECT_EQ (fill.getPixelAt (59, 23), juce::Colour (0xff204060));

    auto outlineAt = [&look, &editor]
    {
        juce::Image image (juce::Image::ARGB, 60, 24, true);
        juce::Graphics g (image);
        look.drawTextEditorOutline (g, 60, 24, editor);
        return image;
    };

    // Alpha is forced to 255 before comparing, so an edge that is only partly covered passes as
    // long as its hue is right.
    EXPECT_TRUE (near (outlineAt().getPixelAt (30, 0).withAlpha ((juce::uint8) 255), look.getPalette().outline));
    EXPECT_EQ (outlineAt().getPixelAt (30, 12).getAlpha(), 0);

    editor.setEnabled (false);
    EXPECT_TRUE (isBlank (outlineAt()));
    // JUCE expects components to let go of a look before the look is destroyed.
    editor.setLookAndFeel (nullptr);
}
