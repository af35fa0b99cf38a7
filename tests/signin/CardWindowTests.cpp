#include "tests/app/X11Desk.h"
#include "tests/signin/CardFixture.h"

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;

namespace
{
    /** Pixels of the placeholder's grey inside the e-mail field's text area. */
    int placeholderPixels (const juce::Image& image, juce::Rectangle<int> field)
    {
        int count = 0;
        const auto area = field.withTrimmedLeft (12).withTrimmedTop (11).withWidth (120).withHeight (16);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getGreen() > 0x40)
                    ++count;

        return count;
    }

    using CardWindowTest = CardFixture;

    // The framework looks the window-manager atoms up once, when it first talks to the X server,
    // and a bare X server has none of them.
    [[maybe_unused]] const bool atomsMade = testsupport::x11desk::internWindowManagerAtoms();
} // namespace

TEST_F (CardWindowTest, PlaceholderShowsWithAndWithoutTheFocus)
{
    card->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    card->setBounds (0, 0, 760, 584);
    card->setVisible (true);
    card->toFront (true);
    ASSERT_TRUE (settled());

    ASSERT_TRUE (pumpUntil ([this] { card->focusActiveField(); return emailField().hasKeyboardFocus (false); }, 5000));
    const auto focused = placeholderPixels (snapshot(), emailField().getBounds());

    codeField().setVisible (true);
    codeField().grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([this] { return ! emailField().hasKeyboardFocus (false); }, 5000));
    codeField().setVisible (false);
    const auto unfocused = placeholderPixels (snapshot(), emailField().getBounds());

    EXPECT_GT (focused, 20);
    EXPECT_GT (unfocused, 20);
    EXPECT_NEAR (focused, unfocused, unfocused / 3) << "the same text in both states";

    emailField().setText ("a");
    pumpBriefly (20);
    EXPECT_LT (placeholderPixels (snapshot(), emailField().getBounds()), focused / 3) << "gone once there is text";
    card->removeFromDesktop();
}
