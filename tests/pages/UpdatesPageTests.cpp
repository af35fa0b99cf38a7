/*
 * Builds the updates page and its blocks against a model filled with made-up cards, and compares
 * layout, wording, button states and painted pixels with fixed expectations. The page tests set
 * the cards first, then make the page through the fixture and read its layout; the row and block
 * tests construct a single block on the same model, give it a size and inspect its parts. After a
 * page exists, changes reach it through the model's notifyListeners and a message pump, so those
 * tests wait with a time limit. Blocks made on their own are refreshed by hand.
 */
#include "base/Constants.h"
#include "pages/PageAddresses.h"
#include "pages/SectionLabelBlock.h"
#include "pages/TableHeaderBlock.h"
#include "pages/UpdatesPage.h"
#include "toolkit/Fonts.h"
#include "tests/pages/ManagePageSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using ui::CurrentRowBlock;
using ui::SystemCurrentBlock;
using ui::UpdateRow;

// Adds two helpers to the shared fixture: one that makes a page ready to inspect, and one that
// turns its layout into text. The model and folders used below come from ManageFixture.
struct UpdatesFixture : ManageFixture
{
    // The page reads the model while it is being prepared, so a test sets its cards and files
    // before calling this. The width matters for tests that care about narrow cells; the caller
    // owns the page.
    std::unique_ptr<ui::UpdatesPage> makePage (int width = 1200)
    {
        auto page = std::make_unique<ui::UpdatesPage> (model);
        page->prepare();
        showWhole (*page, width);
        return page;
    }

    // Flattens the layout into one line per entry, in layout order, with the gap before it after
    // the "@". A single list comparison then checks the kind of block, its words, the order and
    // the spacing, and a failure prints both lists in readable form.
    static juce::StringArray describe (const ui::PageBase& page)
    {
        juce::StringArray lines;

        for (const auto& e : page.getLayout())
        {
            juce::String what;

            // The casts are tried in turn and the first that fits names the block. A block of an
            // unlisted type becomes "other", so an unexpected one still shows up in the comparison
            // instead of vanishing. The header branch reads the second column, so a table needs at
            // least two.
            if (auto* s = dynamic_cast<ui::SectionLabelBlock*> (e.block))      what = "label " + s->label;
            else if (auto* h = dynamic_cast<ui::TableHeaderBlock*> (e.block))  what = "header " + h->columns.front().title + " " + h->columns[1].title;
            else if (auto* u = dynamic_cast<UpdateRow*> (e.block))             what = "update " + u->productId;
            else if (auto* c = dynamic_cast<CurrentRowBlock*> (e.block))       what = "current " + c->title + " | " + c->installed + " | " + c->source;
            else if (dynamic_cast<SystemCurrentBlock*> (e.block) != nullptr)   what = "system current";
            else                                                               what = "other";

            lines.add (what + " @" + juce::String (e.gapBefore));
        }

        return lines;
    }
};

TEST_F (UpdatesFixture, PendingTableOrSystemCurrentThenWhatIsInstalled)
{
    // This row is expected in each case below, even with no product installed, which is why the
    // ORVO count stays at 1 and the CURRENT table is never empty.
    const auto orvoRow = "current BRISEL ORVO | 0.13.23 (31) | " + ui::addresses::orvoWebAddress().toUpperCase() + " @0";
    auto ilvo = packCard ("ilvo", "Brisel Ilvo");

    struct Case
    {
        const char* what;
        std::vector<CatalogCard> cards;
        bool ilvoOnDisk;
        juce::StringArray expected;
        const char* subtitle;
        juce::uint32 accent;
        const char* breadcrumb;
    };

    // A product with an update is listed twice: braxo at 1.0.0 appears under PENDING and again
    // under CURRENT with the version on disk, while glima at 1.2.0 appears only under CURRENT.
    // With nothing pending, the system current block takes the place of the PENDING label and
    // table. The pack has no known version, so its middle part is blank and its source says so.
    const Case cases[] {
        { "nothing installed", { pluginCard ("braxo") }, false,
          { "system current @10", "label CURRENT @10", "header PRODUCT INSTALLED @6", orvoRow },
          "SYSTEM CURRENT", 0xff3ddc84, "PLUGINS 0 / PACKS 0 / ORVO 1" },
        { "one update, one current plug-in and a pack on disk",
          { installed (pluginCard ("braxo"), "1.0.0"), installed (pluginCard ("glima"), "1.2.0"), ilvo }, true,
          { "label PENDING @0", "header PRODUCT VERSION @6", "update braxo @0", "label CURRENT @10",
            "header PRODUCT INSTALLED @6", orvoRow, "current BRAXO | 1.0.0 | INSTALLED BUNDLE @0",
            "current GLIMA | 1.2.0 | INSTALLED BUNDLE @0", "current ILVO TURKISH VOCALS |  | NO VERSION ON DISK @0" },
          "1 UPDATE PENDING", 0xff81e3ff, "PLUGINS 2 / PACKS 1 / ORVO 1" },
        { "two updates", { installed (pluginCard ("braxo"), "1.0.0"), installed (pluginCard ("glima"), "0.9") }, false,
          { "label PENDING @0", "header PRODUCT VERSION @6", "update braxo @0", "update glima @0", "label CURRENT @10",
            "header PRODUCT INSTALLED @6", orvoRow, "current BRAXO | 1.0.0 | INSTALLED BUNDLE @0",
            "current GLIMA | 0.9 | INSTALLED BUNDLE @0" },
          "2 UPDATES PENDING", 0xff81e3ff, "PLUGINS 2 / PACKS 0 / ORVO 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one fixture, so an installer put down by an earlier case would otherwise
        // count as a pack on disk in a later one.
        folders.root.getChildFile ("Downloads").deleteRecursively();

        // The file must be there before the page is made, because this test sends no notification
        // that could make the page look again.
        if (c.ilvoOnDisk)
            putInstaller (ilvo);

        model.setCardsForTesting (c.cards);
        auto page = makePage();
        EXPECT_EQ (describe (*page), c.expected);
        EXPECT_EQ (page->subtitle(), c.subtitle);
        EXPECT_EQ (page->accentColour(), juce::Colour (c.accent));
        EXPECT_EQ (page->breadcrumb(), c.breadcrumb);
        // An assertion rather than an expectation, since the lines below index the fourth fact and
        // must not run on a shorter list.
        ASSERT_EQ (page->facts().size(), 4u);
        EXPECT_EQ (page->facts()[3].label, "ORVO");
        EXPECT_EQ (page->facts()[3].value, "0.13.23 (31)");
    }
}

TEST_F (UpdatesFixture, APackThatLandsOrGoesRebuildsThePage)
{
    const auto ilvo = packCard ("ilvo");
    model.setCardsForTesting ({ ilvo });
    auto page = makePage();
    // The one row is ORVO's own: the pack is in the catalogue but has no file on disk yet, so it
    // isn't listed.
    ASSERT_EQ (blocksOf<CurrentRowBlock> (*page).size(), 1u);

    putInstaller (ilvo);
    // The file alone tells the page nothing; the notification starts the rebuild. That happens
    // through the message loop, so the test pumps for up to two seconds instead of looking at
    // once.
    model.notifyListeners();
    ASSERT_TRUE (pumpUntil ([&] { return blocksOf<CurrentRowBlock> (*page).size() == 2; }, 2000));
    EXPECT_EQ (page->breadcrumb(), "PLUGINS 0 / PACKS 1 / ORVO 1");

    // The way back takes the same route: with the file gone and listeners told, the count falls
    // from two rows to one.
    installerFileOf (ilvo).deleteFile();
    model.notifyListeners();
    ASSERT_TRUE (pumpUntil ([&] { return blocksOf<CurrentRowBlock> (*page).size() == 1; }, 2000));
}

TEST_F (UpdatesFixture, UpdateRowWordsAndTheVersionCell)
{
    // Three installed plug-ins that differ in one respect each: the first has no known version,
    // the second has its installer already on disk, the third has no source to download from.
    auto noVersion = installed (pluginCard ("braxo"), "");
    const auto update = installed (pluginCard ("glima"), "1.0.0");
    const auto noSource = withoutSource (installed (pluginCard ("toven"), "1.0.0"));
    putInstaller (update);
    model.setCardsForTesting ({ noVersion, update, noSource });

    struct Case { int index; const char* primary; bool enabled; };
    // An installer on disk turns the button into OPEN INSTALLER. Without a source the word stays
    // UPDATE but the button is disabled, so the row keeps its shape.
    const Case cases[] { { 0, "UPDATE", true }, { 1, "OPEN INSTALLER", true }, { 2, "UPDATE", false } };

    for (const auto& c : cases)
    {
        UpdateRow row (model, model.cards[(size_t) c.index]);
        row.setSize (1100, 60);
        EXPECT_EQ (row.primary.getButtonText(), c.primary) << c.index;
        EXPECT_EQ (row.primary.isEnabled(), c.enabled) << c.index;
        // The button must end flush with the fourth cell, so that it lines up with the table's
        // column at this width.
        EXPECT_EQ (row.primary.getRight(), row.cellBounds()[3].getRight());
        EXPECT_TRUE (row.uninstallWord.isVisible()) << "installed without an uninstaller: shown dimmed";
        EXPECT_FALSE (row.uninstallWord.isEnabled());
    }

    // "-" before the arrow, then the new version in cyan right after it.
    UpdateRow row (model, model.cards[0]);
    row.setSize (1100, 60);
    const auto image = paintToImage (row);
    const auto version = row.cellBounds()[1];
    // Measures where the leading dash and arrow end, using the font size the cell is expected to
    // draw with. The cell is then split at that point: no cyan to the left of it, some cyan to the
    // right.
    const auto before = juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (12.0f, 0.0f), "-" + arrowSeparator));
    EXPECT_FALSE (areaHasHue (image, version.withWidth (before), juce::Colour (0xff81e3ff)));
    EXPECT_TRUE (areaHasHue (image, version.withTrimmedLeft (before), juce::Colour (0xff81e3ff)));

    // A download of the product keeps UPDATE but hides the uninstall word.
    model.queue.push_back ({ "braxo", 2 });
    row.refresh();
    EXPECT_TRUE (row.primary.isVisible());
    EXPECT_FALSE (row.uninstallWord.isVisible());
}

TEST_F (UpdatesFixture, UpdateRowAsksBeforeItUninstalls)
{
    LogCapture log;
    // Registered before the row is built, so that its uninstall word is enabled; in the test above
    // no uninstaller exists and the word is dimmed.
    registerUninstaller ("Brisel GLIMA");
    model.setCardsForTesting ({ installed (pluginCard ("glima"), "1.0.0") });
    UpdateRow row (model, model.cards[0]);
    row.setSize (1100, 60);
    ASSERT_TRUE (row.uninstallWord.isEnabled());

    // triggerClick posts a message instead of calling the handler directly, so the result has to
    // be pumped for, here and for the second click.
    row.uninstallWord.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return row.confirming; }, 2000));
    // While the row asks, the question's two buttons replace the update button. The log is still
    // without an uninstall line, which proves that the first click starts nothing.
    EXPECT_FALSE (row.primary.isVisible());
    EXPECT_TRUE (row.keepIt.isVisible() && row.confirmUninstall.isVisible());
    EXPECT_FALSE (log.anyContaining ("[Uninstall]"));

    row.confirmUninstall.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[Uninstall] glima: launching"); }, 2000));
    // Once the uninstaller is being launched, the row has left its question state again.
    EXPECT_FALSE (row.confirming);
}

TEST_F (UpdatesFixture, SystemCurrentFollowsTheLoadingFlag)
{
    model.setCardsForTesting ({ installed (pluginCard ("braxo"), "1.2.0"), installed (pluginCard ("glima"), "1.2.0") });
    SystemCurrentBlock block (model);
    block.setSize (1100, 74);
    EXPECT_EQ (block.detailText(), "2 INSTALLED" + dotSeparator + "0 UPDATES PENDING");
    EXPECT_EQ (block.checkNow.getButtonText(), "CHECK NOW");
    EXPECT_EQ (block.checkNow.getY(), 21);
    // The button keeps 18 pixels to the right edge, so it ends at 1082 in a block 1100 wide. The
    // same figure is checked again below after its text has changed width.
    EXPECT_EQ (block.checkNow.getRight(), 1100 - 18);

    // The flag is set directly on the model without notifying anyone, hence the explicit refresh.
    // While loading, the text drops its counts, since they may be about to change.
    model.catalogueLoading = true;
    block.refresh();
    EXPECT_EQ (block.checkNow.getButtonText(), "CHECKING...");
    EXPECT_FALSE (block.checkNow.isEnabled());
    EXPECT_EQ (block.detailText(), "CHECKING...");
    EXPECT_EQ (block.checkNow.getRight(), 1100 - 18) << "laid out again for the longer text";
}

TEST_F (UpdatesFixture, CurrentRowsCarryThePluginAccent)
{
    auto own = installed (pluginCard ("nobody"), "1.0");
    own.accent = "#12ab34";
    auto none = installed (pluginCard ("nobody2"), "1.0");
    model.setCardsForTesting ({ own, none });
    auto page = makePage();
    const auto rows = blocksOf<CurrentRowBlock> (*page);
    // ORVO's own row comes first, then the two plug-ins in card order, so the indexes below rely
    // on this count.
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_FALSE (rows[0]->hasAccent);
    EXPECT_TRUE (rows[1]->hasAccent);
    // The card gives six hex digits without alpha, and the row must hold them as an opaque colour:
    // "#12ab34" becomes 0xff12ab34. The card without an accent gets none rather than a default.
    EXPECT_EQ (rows[1]->accent, juce::Colour (0xff12ab34));
    EXPECT_FALSE (rows[2]->hasAccent);

    const auto image = paintToImage (*rows[1]);
    // Looks at a strip two pixels wide at the left edge, from y 10 to 40, where the accent must
    // really be painted and not just stored.
    EXPECT_TRUE (areaHasColour (image, { 0, 10, 2, 30 }, juce::Colour (0xff12ab34), 4));
}

TEST_F (UpdatesFixture, BadInputGivesASoundPage)
{
    const juce::Colour background (0xff17181b);
    // One card with several extremes at once: no name, a latest version of 121 characters (sixty
    // times "9." and a last "9") and the largest size the field can hold.
    auto empty = installed (pluginCard ("braxo"), "1.0");
    empty.name = {};
    empty.latestVersion = juce::String::repeatedString ("9.", 60) + "9";
    empty.sizeBytes = std::numeric_limits<juce::int64>::max();

    model.setCardsForTesting ({ empty, installed (pluginCard ("glima", ""), "") });
    auto page = makePage (1100);
    // Only the first card counts as an update. The other has no installed version and an empty
    // string for its card, and must not produce a row.
    ASSERT_EQ (blocksOf<UpdateRow> (*page).size(), 1u);

    UpdateRow row (model, model.cards[0]);
    row.setSize (800, 60);
    // Painted by hand over a known background, so that text spilling out of a cell shows up as
    // pixels of another colour. The inner block ends the graphics context before the image is
    // read.
    juce::Image image (juce::Image::ARGB, 800, 60, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        row.paintEntireComponent (g, false);
    }
    const auto cells = row.cellBounds();
    // The eight pixels right after a cell must still be pure background. At a row width of 800 the
    // long version would run across them if it weren't cut off.
    EXPECT_TRUE (areaIsPlain (image, { cells[1].getRight(), 0, 8, 59 }, background)) << "the version stays in its cell";
    EXPECT_TRUE (areaIsPlain (image, { cells[2].getRight(), 0, 8, 59 }, background)) << "the size stays in its cell";

    std::vector<CatalogCard> many;

    // Even numbers are at 1.0 and so pending, odd ones at 1.2.0 are current. That gives 1000
    // update rows, and 2000 current rows plus ORVO's own make 2001.
    for (int i = 0; i < 2000; ++i)
        many.push_back (installed (pluginCard ("p" + juce::String (i)), i % 2 == 0 ? "1.0" : "1.2.0"));

    model.setCardsForTesting (many);
    page = makePage (1100);
    EXPECT_EQ (blocksOf<UpdateRow> (*page).size(), 1000u);
    EXPECT_EQ (blocksOf<CurrentRowBlock> (*page).size(), 2001u);
    EXPECT_EQ (page->subtitle(), "1000 UPDATES PENDING");

    // Going from two thousand cards to none rebuilds the existing page, which must fall back to a
    // single system current block. The limit is longer here because so many rows have to go.
    model.setCardsForTesting ({});
    model.notifyListeners();
    ASSERT_TRUE (pumpUntil ([&] { return blocksOf<UpdateRow> (*page).empty(); }, 5000));
    EXPECT_EQ (blocksOf<SystemCurrentBlock> (*page).size(), 1u);
}

} // namespace
} // namespace brisel::orvolite
