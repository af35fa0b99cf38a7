/*
 * Sends keys straight to the rail while real keyboard focus sits on a header or a row, and checks
 * what each key does to the focus, the open state of a category, the reported selections and the
 * preferences file. The fixture puts a host component on the desktop, and the test focuses a child
 * before it sends keys, because the rail acts on whichever child has the focus. Selections arrive
 * through the callback handed over in show() and collect in one list.
 */
#include "base/Prefs.h"
#include "store/StageRail.h"
#include "store/Tween.h"
#include "tests/TestSupport.h"
#include "tests/app/X11Desk.h"

#include <gtest/gtest.h>

// Keyboard focus needs a component on the desktop: these run under their own X server.

using namespace brisel::orvolite;
using face::RailRow;
using face::StageRail;
using brisel::orvolite::testing::pumpUntil;

namespace
{

RailRow::Item item (const juce::String& id, const juce::String& title, const juce::String& categoryId = {},
                    const juce::String& categoryLabel = {})
{
    RailRow::Item i;
    i.id = id;
    i.title = title;
    i.categoryId = categoryId;
    i.categoryLabel = categoryLabel;
    return i;
}

StageRail::Section section (const juce::String& label, std::vector<RailRow::Item> items, bool categorised = false)
{
    StageRail::Section s;
    s.label = label;
    s.items = std::move (items);
    s.categorised = categorised;
    return s;
}

// The orphan has no category id, so the grouped section holds two named groups and one leftover
// row. The plan section is flat and supplies the last row of the rail.
std::vector<StageRail::Section> storeLike()
{
    return { section ("PLUGINS", { item ("braxo", "BRAXO", "dyn", "Dynamics"), item ("glima", "GLIMA", "fx", "Effects"),
                                   item ("orphan", "ORPHAN") }, true),
             section ("PLAN", { item ("plan:all-access", "ALL-ACCESS") }) };
}

// A bare X server has none of the window-manager atoms the framework looks up once.
[[maybe_unused]] const bool atomsMade = testsupport::x11desk::internWindowManagerAtoms();

struct KeyFixture : ::testing::Test
{
    KeyFixture()
    {
        face::setAnimationsOffForTesting (true);
        host.setBounds (0, 0, 300, 800);
        host.addAndMakeVisible (rail);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
    }

    ~KeyFixture() override
    {
        host.removeFromDesktop();
        face::setAnimationsOffForTesting ({});
    }

    void show (std::vector<StageRail::Section> sections, const juce::String& selected = {})
    {
        rail.setSize (272, 10);
        rail.setSections (std::move (sections), selected, [this] (const juce::String& id) { selections.add (id); });
        rail.setSize (272, rail.getContentHeight());
    }

    // Focus can take a few window messages to arrive, so this pumps for up to two seconds. It
    // asserts nothing itself; a test that depends on the focus has to check it.
    void focus (juce::Component& c)
    {
        c.grabKeyboardFocus();
        pumpUntil ([&] { return c.hasKeyboardFocus (false); }, 2000);
    }

    // Declared before the rail because the rail reads the stored category states when it is
    // constructed, and members are built in declaration order.
    brisel::orvolite::testing::ScopedDataFolders folders;
    juce::Component host;
    StageRail rail;
    juce::StringArray selections;
};

} // namespace

TEST_F (KeyFixture, KeyboardOnHeadersAndRows)
{
    show (storeLike(), "braxo");
    auto* header = rail.findHeader ("dyn");
    focus (*header);
    ASSERT_TRUE (header->hasKeyboardFocus (false));

    // The selected braxo lies in dyn, so that category starts open and Right has nothing to
    // change. The key still counts as used.
    EXPECT_TRUE (rail.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (prefs::prefsFile().existsAsFile()) << "right arrow on an open header writes nothing";

    EXPECT_TRUE (rail.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FALSE (rail.isCategoryOpen ("dyn"));
    EXPECT_TRUE (prefs::prefsFile().existsAsFile());
    EXPECT_TRUE (rail.isRebuildPending()) << "the rebuild waits until the key handler has returned";
    pumpUntil ([&] { return ! rail.isRebuildPending(); }, 2000);
    EXPECT_EQ (rail.findHeader ("dyn"), header);
    EXPECT_TRUE (header->hasKeyboardFocus (false)) << "the header keeps focus through the rebuild";

    EXPECT_TRUE (rail.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (rail.isCategoryOpen ("dyn")) << "Return toggles";

    // Down from the open header: its row, which is selected; then the next header (its group is closed).
    selections.clear();
    EXPECT_TRUE (rail.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (selections, juce::StringArray ({ "braxo" }));
    EXPECT_TRUE (rail.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (rail.findHeader ("fx")->hasKeyboardFocus (false));
    EXPECT_EQ (selections.size(), 1) << "a header is not a selection";

    // The plan row is the last one in the rail, so Down has nowhere further to go. Over the focus
    // change and the key press the list grows by exactly one entry.
    focus (*rail.findRow ("plan:all-access"));
    EXPECT_TRUE (rail.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (selections.joinIntoString (","), "braxo,plan:all-access") << "clamped at the end";

    // Returning false leaves the key to the parent components, which JUCE asks next.
    show ({ section ("LIBRARY", { item ("a", "A"), item ("b", "B") }) });
    EXPECT_FALSE (rail.keyPressed (juce::KeyPress (juce::KeyPress::downKey))) << "not used without a grouped section";
}
