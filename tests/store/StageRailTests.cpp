/*
 * Checks the rail without a window: the texts and rows it shows, the height it reports, which row
 * and header objects outlive a rebuild, and how category state passes between preferences, clicks,
 * searches and the opening animation. Each test fills the rail through show() and then looks rows
 * and headers up by id or reads the text boxes. Typing and clicking take effect only once messages
 * are handled, so the tests pump before they look. Animations are off unless a test turns them on,
 * and then it moves the manual clock itself.
 */
#include "base/Prefs.h"
#include "platform/Clock.h"
#include "store/StageRail.h"
#include "store/Tween.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using face::RailRow;
using face::StageRail;
using brisel::orvolite::testing::pumpUntil;

namespace
{

// All items share one status text, so a search that looked at status words would find every row
// instead of none.
RailRow::Item item (const juce::String& id, const juce::String& title, const juce::String& subtitle = {},
                    const juce::String& categoryId = {}, const juce::String& categoryLabel = {})
{
    RailRow::Item i;
    i.id = id;
    i.title = title;
    i.subtitle = subtitle;
    i.categoryId = categoryId;
    i.categoryLabel = categoryLabel;
    i.status = "STATUSWORD";
    return i;
}

// The three flags are positional: section ("LIBRARY", {}, false, false, true) sets only loading.
StageRail::Section section (const juce::String& label, std::vector<RailRow::Item> items, bool categorised = false,
                            bool headless = false, bool loading = false)
{
    StageRail::Section s;
    s.label = label;
    s.items = std::move (items);
    s.categorised = categorised;
    s.headless = headless;
    s.loading = loading;
    return s;
}

/** Two grouped categories and a flat section, as the store page makes them. */
std::vector<StageRail::Section> storeLike()
{
    // SHIMMER occurs only as glima's subtitle, so finding glima by it proves that subtitles are
    // searched.
    return { section ("PLUGINS", { item ("braxo", "BRAXO", "ONE-KNOB", "dyn", "Dynamics"),
                                   item ("glima", "GLIMA", "SHIMMER", "fx", "Effects"),
                                   item ("orphan", "ORPHAN", "NO HOME") }, true),
             section ("PLAN", { item ("plan:all-access", "ALL-ACCESS", "EVERY PLUGIN") }) };
}

struct RailFixture : ::testing::Test
{
    RailFixture()
    {
        face::setAnimationsOffForTesting (true);
        platform::setClockForTesting (&clock);
    }

    // The destructor body runs before the members are destroyed, so the global clock pointer is
    // cleared while the manual clock still exists.
    ~RailFixture() override
    {
        platform::setClockForTesting (nullptr);
        face::setAnimationsOffForTesting ({});
    }

    // The width goes in first so that the content is laid out at 272 pixels; the 10 is only a
    // starting height. The real height depends on the sections and is set afterwards. Tests call
    // this again to push new content into the same rail.
    void show (std::vector<StageRail::Section> sections, const juce::String& selected = {})
    {
        rail.setSize (272, 10);
        rail.setSections (std::move (sections), selected, [this] (const juce::String& id) { selections.add (id); });
        rail.setSize (272, rail.getContentHeight());
    }

    // Joins the texts in display order, so one string comparison checks both the wording and the
    // sequence.
    std::string boxTexts() const
    {
        juce::StringArray out;
        for (const auto& box : rail.getTextBoxes())
            out.add (box.text);
        return out.joinIntoString (" | ").toStdString();
    }

    // Both conditions are needed. Right after setText no rebuild may be pending yet, simply
    // because the change has not been handled, so the wait also asks for the rail to have taken
    // over the text.
    void typeSearch (const juce::String& text)
    {
        rail.getSearchField().getEditor().setText (text, true);
        pumpUntil ([&] { return rail.getSearchText() == text && ! rail.isRebuildPending(); }, 2000);
    }

    brisel::orvolite::testing::ScopedDataFolders folders;
    platform::ManualClock clock;
    StageRail rail;
    juce::StringArray selections;
};

} // namespace

TEST_F (RailFixture, EmptyAndLoadingSectionsAndTheirHeights)
{
    show ({});
    EXPECT_EQ (rail.getContentHeight(), 12) << "no sections at all";

    show ({ section ("LIBRARY", {}, false, false, true), section ("SAMPLE PACKS", {}) });
    EXPECT_EQ (boxTexts(), "LIBRARY | LOADING... | SAMPLE PACKS | NOTHING INSTALLED YET");
    // The sum is 177: four text boxes of 41, one extra pixel between the two sections, and the 12
    // that even an empty rail has.
    EXPECT_EQ (rail.getContentHeight(), 41 + 41 + 1 + 41 + 41 + 12);

    typeSearch ("x");
    EXPECT_EQ (boxTexts(), "NO MATCH") << "empty sections are skipped during a search";
    // One text box of 41 and the same 12.
    EXPECT_EQ (rail.getContentHeight(), 53);
}

TEST_F (RailFixture, SearchIgnoresCaseAndSpacesAndMatchesOnlyTitlesAndSubtitles)
{
    show (storeLike(), "braxo");
    const auto searchBounds = rail.getSearchField().getBounds();

    struct Case
    {
        const char* typed;
        std::vector<juce::String> shown;
    };

    const Case cases[] {
        { "  braX ", { "braxo" } },
        { "shimmer", { "glima" } },
        { "statusword", {} },      // status words are not searched
        { "dynamics", {} },        // nor category labels
        { "", { "braxo", "glima", "orphan", "plan:all-access" } },
    };

    // The cases run one after another on the same rail, so the empty text at the end also shows
    // that clearing a search brings all four rows back.
    for (const auto& c : cases)
    {
        typeSearch (c.typed);
        std::vector<juce::String> shown;
        // A row carries its item id as its component name, so this collects ids in display order.
        for (auto* row : rail.shownRows())
            shown.push_back (row->getName());
        EXPECT_EQ (shown, c.shown) << c.typed;
        EXPECT_EQ (rail.getSearchField().getBounds(), searchBounds) << "the field keeps its place: " << c.typed;
    }

    typeSearch ("zzz");
    EXPECT_EQ (boxTexts(), "NO MATCH");
}

TEST_F (RailFixture, RowsAndHeadersSurviveRebuildsWithTheSameIds)
{
    show (storeLike(), "braxo");
    auto* braxo = rail.findRow ("braxo");
    auto* header = rail.findHeader ("dyn");
    ASSERT_NE (braxo, nullptr);
    ASSERT_NE (header, nullptr);

    // N.B. a header deleted and made again can land at its old address; the ids say it is the same.
    const auto headerId = juce::String::toHexString ((juce::pointer_sized_int) header);
    header->setComponentID (headerId);
    braxo->setComponentID ("kept");

    typeSearch ("glima");
    EXPECT_EQ (rail.findRow ("braxo"), braxo) << "filtered out, the row is kept for the next key";
    EXPECT_FALSE (rail.findHeader ("dyn")->isVisible()) << "a group the search empties is hidden, not deleted";
    typeSearch ("");
    auto changed = storeLike();
    changed[0].items[0].subtitle = "DOWNLOADING 40%";
    show (changed, "braxo");

    EXPECT_EQ (rail.findRow ("braxo"), braxo) << "the same row object after a search and new content";
    EXPECT_EQ (rail.findHeader ("dyn"), header);
    EXPECT_EQ (rail.findHeader ("dyn")->getComponentID(), headerId);
    EXPECT_TRUE (rail.findHeader ("dyn")->isVisible());
    EXPECT_EQ (rail.findRow ("braxo")->getComponentID(), "kept");
    EXPECT_EQ (braxo->getItem().subtitle, "DOWNLOADING 40%");

    // Removing braxo lets the rail delete its row, so from here on the old pointer may dangle. The
    // check below looks the row up by id and does not touch it.
    changed[0].items.erase (changed[0].items.begin());
    show (changed, "glima");
    EXPECT_EQ (rail.findRow ("braxo"), nullptr) << "a row whose product left the content goes";
}

// New content arrives between press and release, as it does when a progress text changes under the
// user's finger. If the rail made a new row for glima, the release would go to an object that
// never saw the press, and the click would be lost.
TEST_F (RailFixture, AClickSpanningARebuildStillSelects)
{
    show ({ section ("LIBRARY", { item ("braxo", "BRAXO"), item ("glima", "GLIMA") }) });
    auto* row = rail.findRow ("glima");
    ASSERT_NE (row, nullptr);
    const auto centre = row->getLocalBounds().getCentre().toFloat();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();

    // The cast calls through juce::Component, where the mouse handlers are public, whatever access
    // the row gives its overrides.
    static_cast<juce::Component*> (row)->mouseDown (juce::MouseEvent (source, centre, {}, {}, {}, {}, {}, {}, row, row, now, centre, now, 1, false));
    auto again = std::vector<StageRail::Section> { section ("LIBRARY", { item ("braxo", "BRAXO 10%"), item ("glima", "GLIMA") }) };
    rail.setSections (again, {}, [this] (const juce::String& id) { selections.add (id); });
    // This has to stop the test on failure, because the release below is sent through the old
    // pointer.
    ASSERT_EQ (rail.findRow ("glima"), row);
    static_cast<juce::Component*> (row)->mouseUp (juce::MouseEvent (source, centre, {}, {}, {}, {}, {}, {}, row, row, now, centre, now, 1, false));

    EXPECT_EQ (selections, juce::StringArray ({ "glima" }));
}

TEST_F (RailFixture, CategoriesOpenStateGroupsAndPreference)
{
    show (storeLike(), "braxo");

    EXPECT_TRUE (rail.isCategoryOpen ("dyn")) << "the selected product's category starts open";
    EXPECT_FALSE (rail.isCategoryOpen ("fx"));
    EXPECT_FALSE (rail.isCategoryOpen ("unfiled")) << "the OTHER group never opens by itself";
    ASSERT_NE (rail.findHeader ("unfiled"), nullptr);
    EXPECT_EQ (rail.findHeader ("unfiled")->label, "OTHER");
    EXPECT_EQ (rail.findHeader ("dyn")->label, "DYNAMICS");
    EXPECT_EQ (rail.findHeader ("fx")->count, 1);
    EXPECT_EQ (rail.findRow ("glima")->getParentComponent()->getHeight(), 0) << "a closed group has no height";
    EXPECT_FALSE (prefs::prefsFile().existsAsFile());

    // triggerClick only posts a message, so the category changes while the next line pumps.
    rail.findHeader ("fx")->triggerClick();
    pumpUntil ([&] { return rail.isCategoryOpen ("fx"); }, 1000);
    EXPECT_TRUE (rail.isCategoryOpen ("fx"));

    const auto stored = prefs::load().getProperty (StageRail::prefsKey, {});
    EXPECT_TRUE ((bool) stored.getProperty ("fx", false));

    // A second rail on the same data folder plays the part of the next start. Its selection opens
    // only dyn, so an open fx must come from the stored preferences.
    StageRail later;
    later.setSections (storeLike(), "braxo", {});
    EXPECT_TRUE (later.isCategoryOpen ("fx")) << "the stored state is read at construction";

    // The section asks for grouping, but grouping needs at least one item with a category id.
    // Without one the rows become direct children of the rail instead of children of a group body.
    show ({ section ("PLUGINS", { item ("a", "A"), item ("b", "B") }, true) });
    EXPECT_EQ (rail.findHeader ("unfiled"), nullptr) << "no category ids at all: flat rows, no headers";
    EXPECT_EQ (rail.findRow ("a")->getParentComponent(), &rail);
}

TEST_F (RailFixture, AGroupHalfwayOpenIsClippedAndItsRowsTakeNoClicks)
{
    face::setAnimationsOffForTesting (false);
    show (storeLike(), "braxo");

    rail.setCategoryOpen ("fx", true, false);
    ASSERT_TRUE (rail.isAnimating());
    // The manual clock stands still while messages are pumped, so the animation rests at the point
    // this one step reaches. The checks below therefore all see the same in-between fraction.
    clock.advance (60);
    pumpUntil ([&] { return rail.openFraction ("fx") > 0.05f; }, 2000);

    const auto fraction = rail.openFraction ("fx");
    auto* body = rail.findRow ("glima")->getParentComponent();
    ASSERT_GT (fraction, 0.0f);
    ASSERT_LT (fraction, 1.0f);
    // The group has a single row of 54 pixels. At a fraction of 0.5, for example, the body would
    // be 27 pixels high and cut the row in half.
    EXPECT_EQ (body->getHeight(), juce::roundToInt (54.0f * fraction));
    // Both flags start as true, so a call that left them alone would fail the check below.
    bool self = true, children = true;
    body->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (children);

    clock.advance (500);
    pumpUntil ([&] { return ! rail.isAnimating(); }, 2000);
    body->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (children) << "fully open, its rows take clicks again";
    EXPECT_EQ (body->getHeight(), 54);
}

// A search opens every group for as long as it lasts, without changing the stored state. A toggle
// during the search closes the group on screen and stores that, and the two then disagree: the
// next rebuild of the search opens the group again, while the stored value waits until the search
// is cleared.
TEST_F (RailFixture, ASearchKeepsGroupsOpenEvenAfterAToggle)
{
    face::setAnimationsOffForTesting (false);
    show (storeLike(), "braxo");
    typeSearch ("i");   // glima and orphan

    EXPECT_TRUE (rail.isCategoryOpen ("fx")) << "every group is open during a search";
    rail.findHeader ("fx")->triggerClick();
    pumpUntil ([&] { return rail.isAnimating(); }, 1000);
    clock.advance (1000);
    pumpUntil ([&] { return ! rail.isAnimating(); }, 2000);
    EXPECT_FLOAT_EQ (rail.openFraction ("fx"), 0.0f) << "the toggle closes it visually";
    // The fallback is true, so a missing entry fails here just as a wrong one does.
    EXPECT_FALSE ((bool) prefs::load().getProperty (StageRail::prefsKey, {}).getProperty ("fx", true));

    // The longer text still matches glima, so its group stays in the results and its fraction can
    // be read.
    typeSearch ("gl");
    EXPECT_FLOAT_EQ (rail.openFraction ("fx"), 1.0f) << "the next rebuild puts it back open while the search lasts";
    typeSearch ("");
    EXPECT_FALSE (rail.isCategoryOpen ("fx")) << "the stored state holds once the search is over";
}
