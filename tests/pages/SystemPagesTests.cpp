/*
 * Tests the settings and support pages: their rows, facts and button effects, and the factory that
 * creates them. The fixture builds a page over the shared model and lays it out, and tests then
 * pick blocks by type and position and either click their buttons or send them mouse events.
 * Button clicks are posted and need pumping, whereas mouse events are handed straight to the block
 * and act at once. Effects are read from the model's status text, the recording shell and
 * clipboard, the preferences and the log, so nothing is really opened.
 */
#include "base/DeviceId.h"
#include "base/Prefs.h"
#include "pages/KeyValueBlock.h"
#include "pages/PageAddresses.h"
#include "pages/PageDrawing.h"
#include "pages/PageFactory.h"
#include "pages/PageServices.h"
#include "pages/SectionLabelBlock.h"
#include "pages/SystemPages.h"
#include "tests/pages/ManagePageSupport.h"

#include <sys/utsname.h>

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using ui::ButtonRowBlock;
using ui::IntroRowBlock;
using ui::SupportBlock;

struct SystemFixture : ManageFixture
{
    // Prepares the page before laying it out, since the blocks must exist to be placed. The caller
    // owns the result, which lets a test destroy the page from inside a callback.
    template <typename PageType>
    std::unique_ptr<PageType> makePage (int width = 1200)
    {
        auto page = std::make_unique<PageType> (model);
        page->prepare();
        showWhole (*page, width);
        return page;
    }

    // Turns the layout into one line per block, so a whole page compares as a list. A row with a
    // button reads "DEVICE ID [COPY] @16", where the number is the gap above it. A block of
    // another type leaves only its gap, which makes the comparison fail visibly.
    static juce::StringArray describe (const ui::PageBase& page)
    {
        juce::StringArray lines;

        for (const auto& e : page.getLayout())
        {
            juce::String what;

            if (auto* s = dynamic_cast<ui::SectionLabelBlock*> (e.block))   what = "label " + s->label;
            else if (auto* k = dynamic_cast<ui::KeyValueBlock*> (e.block))  what = k->label + (k->getButton() != nullptr ? " [" + k->getButton()->getButtonText() + "]" : juce::String());
            else if (auto* r = dynamic_cast<ButtonRowBlock*> (e.block))
            {
                for (auto& b : r->buttons)
                    what << "[" << b->getButtonText() << "]";

                if (r->trailingWord != nullptr)
                    what << " " << r->trailingWord->getButtonText();
            }
            else if (auto* i = dynamic_cast<IntroRowBlock*> (e.block))      what = "LAUNCH INTRO [" + i->button.getButtonText() + "]";
            else if (auto* p = dynamic_cast<SupportBlock*> (e.block))       what = p->title + " [" + p->buttonText + "]";

            lines.add (what + " @" + juce::String (e.gapBefore));
        }

        return lines;
    }

    /** A synthetic mouse event on the component at the position, pressed at pressedAt. */
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> position, juce::Point<int> pressedAt)
    {
        const auto now = juce::Time::getCurrentTime();
        // The component is passed as both the event's target and its origin, so the two positions
        // are in its own coordinates. They differ when a press is dragged elsewhere before
        // release.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), {}, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &c, &c, now, pressedAt.toFloat(), now, 1, false);
    }
};

// Goes through CharPointer_UTF8 because a plain char pointer given to juce::String is expected to
// hold ASCII only.
const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));

juce::StringArray lines (std::initializer_list<juce::String> items)
{
    juce::StringArray a;

    for (const auto& item : items)
        a.add (item);

    return a;
}

TEST_F (SystemFixture, SettingsShowsItsRowsInOrder)
{
    model.email = "ana@brisel.invalid";
    auto page = makePage<ui::SettingsPage>();

    // The row order and the gaps are both part of the expectation, so a moved or inserted block
    // fails here. "[EDIT ACCOUNT] SIGN OUT" is one block: a button followed by its trailing word.
    EXPECT_EQ (describe (*page), lines ({
        "label ACCOUNT @0", "EMAIL @0", "[EDIT ACCOUNT] SIGN OUT @0", "label ORVO @0", "VERSION @0",
        "DEVICE ID [COPY] @0", "SYSTEM @0", "LAUNCH INTRO [TURN OFF " + arrow + "] @0", "label DATA @0",
        "INSTALLER FOLDER [OPEN] @0", "CONTENT FOLDER [OPEN] @0", "ARTWORK CACHE [CLEAR] @0", "[CHECK UPDATES] @0" }));

    EXPECT_EQ (page->kicker(), "SYSTEM");
    EXPECT_EQ (page->subtitle(), "SETTINGS");
    EXPECT_EQ (page->title(), "SETTINGS");
    EXPECT_EQ (page->breadcrumb(), "ACCOUNT / ORVO / DATA");
    // The signature is a constant that holds no model state, which is why model changes leave this
    // page's blocks in place.
    EXPECT_EQ (page->stateSignature(), "settings");

    const std::pair<const char*, juce::String> facts[] {
        { "ORVO", "0.13.23" }, { "BUILD", "31" }, { "REQUIRES", "WINDOWS 10" },
        { "ARCHITECTURE", "WINDOWS 64-BIT" }, { "ACCOUNT", "ANA@BRISEL.INVALID" } };
    ASSERT_EQ (page->facts().size(), 5u);

    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (page->facts()[i].label, facts[i].first);
        EXPECT_EQ (page->facts()[i].value, facts[i].second);
    }

    // These indices count key and value rows only, skipping labels, button rows and the intro row:
    // 0 email, 1 version, 2 device id, 3 system, 4 installer folder, 5 content folder, 6 artwork
    // cache. Other tests here use the same numbers, so a new row shifts them.
    const auto rows = blocksOf<ui::KeyValueBlock> (*page);
    ASSERT_EQ (rows.size(), 7u);
    EXPECT_EQ (rows[0]->value(), "ANA@BRISEL.INVALID");
    EXPECT_EQ (rows[1]->value(), "0.13.23 (31)");
    EXPECT_EQ (rows[4]->value(), ui::downloadsFolder().getFullPathName().toUpperCase());
    EXPECT_EQ (rows[5]->value(), platform::dataFolder().getFullPathName().toUpperCase());
    EXPECT_EQ (rows[6]->value(), "-") << "an empty artwork cache";
}

// The program runs here on Linux: the system row says so, with the kernel's release.
TEST_F (SystemFixture, TheSystemRowNamesThisSystem)
{
    auto page = makePage<ui::SettingsPage>();
    const auto rows = blocksOf<ui::KeyValueBlock> (*page);
    ASSERT_EQ (rows[3]->label, "SYSTEM");

    // Asks the kernel directly, so the expected release does not come from the code under test. It
    // is put in upper case because the row shows its value that way.
    utsname names {};
    ASSERT_EQ (::uname (&names), 0);
    const auto value = rows[3]->value();
    EXPECT_TRUE (value.startsWith ("LINUX")) << value;
    EXPECT_TRUE (value.contains (juce::String (names.release).toUpperCase())) << value;
    EXPECT_FALSE (value.contains ("WINDOWS"));
}

TEST_F (SystemFixture, TheIntroSwitchWritesThePreferenceAndLogs)
{
    LogCapture log;
    auto page = makePage<ui::SettingsPage>();
    auto* intro = blocksOf<IntroRowBlock> (*page).front();
    EXPECT_EQ (intro->button.getButtonText(), "TURN OFF " + arrow) << "no key: the intro is on";
    EXPECT_EQ (intro->button.getTitle(), "Launch intro");

    intro->button.triggerClick();
    // The status of the switch is awaited through its log line; by then the preference and the
    // button text must both have changed.
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[Intro] settings switch -> OFF"); }, 2000));
    EXPECT_FALSE (prefs::isIntroEnabled());
    // The key must be stored as an explicit false, because a missing key counts as on.
    EXPECT_EQ (prefs::load()["intro_enabled"], juce::var (false));
    EXPECT_EQ (intro->button.getButtonText(), "TURN ON " + arrow);

    intro->button.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return log.anyContaining ("[Intro] settings switch -> ON"); }, 2000));
    EXPECT_TRUE (prefs::isIntroEnabled());
    EXPECT_EQ (intro->button.getButtonText(), "TURN OFF " + arrow);
}

TEST_F (SystemFixture, RowButtonsLineUpByWidth)
{
    // Both blocks stand alone without a page, so their width can be set freely, and two block
    // types are held to one alignment rule.
    IntroRowBlock intro;
    ui::KeyValueBlock copy ("DEVICE ID", [] { return juce::String ("ABC"); }, "COPY", [] {});

    struct Case { int width; const char* what; };
    const Case cases[] { { 1112, "wide: at 776" }, { 1400, "wider: still 776" }, { 1111, "narrow: flush right" },
                         { 900, "flush right" }, { 40, "narrower than the button: at 0" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        intro.setSize (c.width, 46);
        copy.setSize (c.width, 46);

        for (juce::Button* b : { (juce::Button*) &intro.button, (juce::Button*) copy.getButton() })
        {
            const auto w = b->getWidth();
            // With a button 90 wide, a row of 1112 gives min(1022, 776) = 776, a row of 1111 gives
            // 1021 at the right edge, and a row of 40 gives max(0, -50) = 0. The minimum keeps a
            // very wide button inside a wide row.
            const auto expected = c.width >= 1112 ? juce::jmin (c.width - w, 776) : juce::jmax (0, c.width - w);
            EXPECT_EQ (b->getX(), expected);
        }

        // At equal row heights the two buttons must also share a centre line, or stacked rows
        // would look uneven.
        EXPECT_EQ (intro.button.getBounds().getCentreY(), copy.getButton()->getBounds().getCentreY());
    }
}

TEST_F (SystemFixture, CopyUsesTheInstalledClipboardAndSaysWhenItRefuses)
{
    auto page = makePage<ui::SettingsPage>();
    auto* copy = blocksOf<ui::KeyValueBlock> (*page)[2];
    ASSERT_EQ (copy->label, "DEVICE ID");

    copy->getButton()->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return model.statusText.isNotEmpty(); }, 2000));

    // A machine may offer no device id. The copy then reports that, and the rest of the test has
    // nothing to compare.
    if (deviceId().isEmpty())
    {
        EXPECT_EQ (model.statusText, "DEVICE ID UNAVAILABLE");
        return;
    }

    EXPECT_EQ (model.statusText, "DEVICE ID COPIED");
    EXPECT_EQ (clip->texts(), juce::StringArray (deviceId()));

    // The notice line shows it without rebuilding the page.
    model.notifyListeners();
    pumpBriefly();
    EXPECT_EQ (page->notice(), "DEVICE ID COPIED");

    // Cleared so that the wait below cannot be satisfied by the message of the first copy.
    model.statusText = {};
    // This clipboard refuses the text, and the page must then give the same message as for an
    // absent id.
    installClipboard (std::make_unique<RecordingClipboard> (false));
    copy->getButton()->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return model.statusText.isNotEmpty(); }, 2000));
    EXPECT_EQ (model.statusText, "DEVICE ID UNAVAILABLE");
}

TEST_F (SystemFixture, AModelChangeNeverRebuildsTheSystemPages)
{
    auto settings = makePage<ui::SettingsPage>();
    auto support = makePage<ui::SupportPage>();
    // Safe pointers turn null when their block is deleted, so they catch a rebuild even if an
    // equal block takes the same place.
    juce::Component::SafePointer<juce::Component> a (settings->getLayout()[3].block), b (support->getLayout()[1].block);

    model.setCardsForTesting ({ pluginCard ("braxo") });
    model.catalogueLoading = true;
    model.notifyListeners();
    // Gives a posted rebuild the chance to run; without it the pointers would be valid whatever
    // the page had decided.
    pumpBriefly();
    EXPECT_NE (a.getComponent(), nullptr);
    EXPECT_NE (b.getComponent(), nullptr);

    // The cache row reads its size at every paint.
    auto* cache = blocksOf<ui::KeyValueBlock> (*settings)[6];
    const auto images = platform::dataFolder().getChildFile ("OrvoCache").getChildFile ("images");
    images.createDirectory();
    images.getChildFile ("a.jpg").replaceWithData (std::string (1500, 'x').data(), 1500);
    // No refresh or notification comes between writing the file and this read, so the value has to
    // be worked out on demand.
    EXPECT_EQ (cache->value(), OrvoModel::formatBytes (1500));
    cache->getButton()->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return model.statusText.startsWith ("ARTWORK CACHE CLEARED"); }, 2000));
    EXPECT_EQ (cache->value(), "-");
}

// N.B. the shell deletes the page when it signs out; the click must have returned by then.
TEST_F (SystemFixture, SignOutIsCalledAfterTheClickReturns)
{
    auto page = makePage<ui::SettingsPage>();
    int calls = 0;
    bool insideTheClick = false, calledInsideTheClick = false;
    // Destroys the page as the shell would, and records whether the wrapped click handler was
    // still running at that moment.
    page->onSignOut = [&] { ++calls; calledInsideTheClick = insideTheClick; page.reset(); };

    auto* row = blocksOf<ButtonRowBlock> (*page).front();
    ASSERT_NE (row->trailingWord, nullptr);
    auto click = row->trailingWord->onClick;
    // Wraps the page's own handler, copied beforehand because this assignment replaces it. The
    // flag is true only while that handler runs, so a direct call to onSignOut would be caught.
    row->trailingWord->onClick = [&, click] { insideTheClick = true; click(); insideTheClick = false; };
    EXPECT_EQ (row->trailingWord->getX(), row->buttons[0]->getRight() + 24);
    EXPECT_EQ (row->buttons[0]->getY(), 26);
    row->trailingWord->triggerClick();

    ASSERT_TRUE (pumpUntil ([&] { return calls == 1; }, 2000));
    EXPECT_FALSE (calledInsideTheClick);
    EXPECT_EQ (page, nullptr);
    // Pumps once more to show that no second sign-out was still waiting in the queue.
    pumpBriefly();
    EXPECT_EQ (calls, 1);
}

TEST_F (SystemFixture, SettingsButtonsOpenThroughTheSafeOpener)
{
    auto page = makePage<ui::SettingsPage>();
    auto rows = blocksOf<ButtonRowBlock> (*page);
    rows[0]->buttons[0]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return shell->calls().size() == 1; }, 2000));
    EXPECT_EQ (shell->calls()[0].kind, platform::RecordingShell::Kind::openAddress);
    EXPECT_EQ (shell->calls()[0].text, ui::addresses::accountPage());
    EXPECT_TRUE (ui::addresses::accountPage().contains (".invalid"));

    auto keys = blocksOf<ui::KeyValueBlock> (*page);
    // Both clicks are posted before any pumping, and the recorded calls must keep their order: the
    // installer folder at index 1, the content folder at index 2.
    keys[4]->getButton()->triggerClick();   // INSTALLER FOLDER
    keys[5]->getButton()->triggerClick();   // CONTENT FOLDER
    ASSERT_TRUE (pumpUntil ([&] { return shell->calls().size() == 3; }, 2000));
    EXPECT_EQ (shell->calls()[1].text, downloadsFolder().getFullPathName());
    EXPECT_EQ (shell->calls()[2].text, platform::dataFolder().getFullPathName());
    EXPECT_TRUE (downloadsFolder().isDirectory()) << "made before it is opened";
    EXPECT_TRUE (platform::dataFolder().isDirectory());

    // Set before the update check is clicked, so the round it starts goes to an address that
    // refuses it.
    ScopedEnv api ("API_BASE_URL", refusedAddress());
    // Remembers that loading was ever on. The flag can go on and off again between two looks of
    // the waiting loop, so testing the model there could miss it.
    struct Seen : OrvoModel::Listener
    {
        OrvoModel& m;
        bool loading = false;
        explicit Seen (OrvoModel& mm) : m (mm) {}
        void modelChanged() override { loading = loading || m.catalogueLoading; }
    } seen (model);
    model.addListener (&seen);
    rows[1]->buttons[0]->triggerClick();    // CHECK UPDATES
    EXPECT_TRUE (pumpUntil ([&] { return seen.loading; }, 2000));
    // The listener is a local object and the model belongs to the fixture, so it must be taken off
    // before the test returns.
    model.removeListener (&seen);
}

TEST_F (SystemFixture, SupportCardsAndTheirActions)
{
    // The first card has no gap above it and the following ones have 16.
    auto page = makePage<ui::SupportPage>();
    EXPECT_EQ (describe (*page), lines ({ "DOCUMENTATION / FAQ [" + arrow + "] @0", "EMAIL SUPPORT [" + arrow + "] @16",
                                                      "DEVICE ID [COPY] @16", "DIAGNOSTIC LOG [OPEN] @16" }));
    EXPECT_EQ (page->breadcrumb(), "DOCS / EMAIL / DEVICE");
    EXPECT_EQ (page->stateSignature(), "support");

    const auto facts = page->facts();
    ASSERT_EQ (facts.size(), 4u);
    EXPECT_EQ (facts[0].value, "SUPPORT.BRISEL.INVALID");
    EXPECT_EQ (facts[1].value, "SUPPORT@BRISEL.INVALID");
    EXPECT_EQ (facts[2].value, OrvoModel::deviceIdForDisplay());
    EXPECT_EQ (facts[3].value, "0.13.23 (31)");

    auto cards = blocksOf<SupportBlock> (*page);
    ASSERT_EQ (cards.size(), 4u);
    EXPECT_EQ (cards[0]->getHeight(), 112);

    // Pressed inside, released outside: nothing. Released inside: once.
    cards[0]->mouseUp (mouseAt (*cards[0], { cards[0]->getWidth() + 5, 20 }, { 30, 30 }));
    EXPECT_TRUE (shell->calls().empty());
    // The handler is called directly, so its effect can be checked on the next line without
    // pumping.
    cards[0]->mouseUp (mouseAt (*cards[0], { 40, 40 }, { 30, 30 }));
    ASSERT_EQ (shell->calls().size(), 1u);
    EXPECT_EQ (shell->calls()[0].text, ui::addresses::supportPage());

    cards[1]->mouseUp (mouseAt (*cards[1], { 40, 40 }, { 30, 30 }));
    ASSERT_EQ (shell->calls().size(), 2u);
    EXPECT_EQ (shell->calls()[1].text, "mailto:support@brisel.invalid");

    // No log file yet: OPEN does nothing. Once it exists it is shown selected.
    cards[3]->mouseUp (mouseAt (*cards[3], { 40, 40 }, { 30, 30 }));
    EXPECT_EQ (shell->calls().size(), 2u);
    // The folder has to exist before the log file can be written into it.
    ASSERT_TRUE (platform::dataFolder().createDirectory());
    ASSERT_TRUE (ui::logFileLocation().replaceWithText ("[Boot]\n"));
    cards[3]->mouseUp (mouseAt (*cards[3], { 40, 40 }, { 30, 30 }));
    ASSERT_EQ (shell->calls().size(), 3u);
    EXPECT_EQ (shell->calls()[2].kind, platform::RecordingShell::Kind::revealFile);
    EXPECT_EQ (shell->calls()[2].text, ui::logFileLocation().getFullPathName());
    EXPECT_EQ (cards[3]->value(), ui::logFileLocation().getFullPathName().toUpperCase());
    EXPECT_TRUE (ui::logFileLocation().getFullPathName().endsWith ("orvo-lite.log"));
}

TEST_F (SystemFixture, AddressesAreSettingsAndMailAddressesStayMailboxes)
{
    {
        ScopedEnv docs ("SUPPORT_PAGE_URL", "https://help.brisel.invalid/docs");
        ScopedEnv mail ("SUPPORT_EMAIL", "help@brisel.invalid?attach=/etc/passwd");
        auto page = makePage<ui::SupportPage>();
        // The shown address loses its scheme but keeps its path, in upper case.
        EXPECT_EQ (page->facts()[0].value, "HELP.BRISEL.INVALID/DOCS");

        auto cards = blocksOf<SupportBlock> (*page);
        cards[1]->mouseUp (mouseAt (*cards[1], { 40, 40 }, { 30, 30 }));
        EXPECT_TRUE (shell->calls().empty()) << "an address with a query is not a mailbox";
    }

    struct Case { const char* address; const char* mailto; };
    // Outer spaces are trimmed, and dots and a plus are allowed before the @. Two @ signs, an
    // empty side, an inner space, an & or an empty part in the domain, as in "a..b", give an empty
    // string, which stands for no mail link.
    const Case cases[] {
        { "team@brisel.invalid", "mailto:team@brisel.invalid" },
        { " a.b+c@sub.brisel.invalid ", "mailto:a.b+c@sub.brisel.invalid" },
        { "a@b@c", "" }, { "@brisel.invalid", "" }, { "team@", "" }, { "team@brisel.invalid&body=x", "" },
        { "te am@brisel.invalid", "" }, { "team@.invalid", "" }, { "team@a..b", "" }, { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ui::addresses::mailtoFor (c.address), c.mailto) << c.address;
}

TEST_F (SystemFixture, TheFactoryMakesBothSystemPagesWithTheirChips)
{
    // Both kinds must give the same two chips in the same order, so moving between the pages does
    // not shuffle them.
    for (auto kind : { ui::Page::settings, ui::Page::support })
    {
        auto page = ui::createPage (kind, model);
        auto* base = dynamic_cast<ui::PageBase*> (page.get());
        ASSERT_NE (base, nullptr);
        EXPECT_NE (base->getRefreshButton(), nullptr);
        ASSERT_EQ (base->getChips().size(), 2u);
        EXPECT_EQ (base->getChips()[0]->getButtonText(), "SETTINGS");
        EXPECT_EQ (base->getChips()[1]->getButtonText(), "SUPPORT");
        EXPECT_FALSE (base->getLayout().empty());
    }

    // These kinds, including two given as plain numbers, must yield null instead of some default
    // page, so callers have to be ready for null.
    for (auto kind : { ui::Page::myProducts, ui::Page::allProducts, ui::Page::samples, (ui::Page) 2, (ui::Page) 9 })
        EXPECT_EQ (ui::createPage (kind, model), nullptr) << (int) kind;
}

} // namespace
} // namespace brisel::orvolite
