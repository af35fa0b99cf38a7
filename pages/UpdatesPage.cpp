/*
 * Builds the updates page from the model's cards: plug-ins with an update become rows with
 * actions, or a single panel when there are none, followed by a list of what is present now. The
 * page's texts, counts and colour are worked out from the model on request, so there is no
 * separate copy to keep in step. Rows look their card up through the base class and tolerate its
 * absence. Changes reach a row or the panel through refresh(), which updates the controls, lays
 * them out again and repaints.
 */
#include "pages/UpdatesPage.h"

#include "base/Constants.h"
#include "model/InstallerFile.h"
#include "pages/PageAddresses.h"
#include "pages/PageDrawing.h"
#include "pages/PageServices.h"
#include "pages/SectionLabelBlock.h"
#include "pages/TableHeaderBlock.h"
#include "store/FaceFonts.h"
#include "store/ProductState.h"
#include "toolkit/Fonts.h"

#include <typeinfo>

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int cellInset = 14;
    constexpr int cellGap = 8;

    const juce::Colour white (0xffffffff);
    const juce::Colour grey (0xff9da1a9);
    const juce::Colour light (0xffe8e9ec);
    const juce::Colour cyan (0xff81e3ff);
    const juce::Colour green (0xff3ddc84);
    const juce::Colour rule (0xff26282e);

    juce::Rectangle<int> cellArea (const juce::Component& c)
    {
        // Leaves 14 px on the left and the bottom pixel for the rule: a 600 by 60 block gives x
        // 14, width 586, height 59. The clamps keep a block that has no size yet from giving
        // negative sizes.
        return { cellInset, 0, juce::jmax (0, c.getWidth() - cellInset), juce::jmax (0, c.getHeight() - 1) };
    }
} // namespace

const std::vector<TableColumn>& updatesColumns()
{
    // The heading and the rows take their columns from the same list, so they line up. UpdateRow
    // addresses cells by position (1 is VERSION, 3 is ACTION), so reordering entries means
    // changing its resized() and paint() too.
    static const std::vector<TableColumn> columns {
        { "PRODUCT", 0, 140, 0, 2.0f, false },
        { "VERSION", 0, 120, 180, 1.0f, false },
        { "SIZE", 0, 44, 90, 0.0f, false },
        { "ACTION", 210, 0, 0, 0.0f, true },
    };
    return columns;
}

const std::vector<TableColumn>& currentColumns()
{
    static const std::vector<TableColumn> columns {
        { "PRODUCT", 0, 140, 0, 2.0f, false },
        { "INSTALLED", 200, 0, 0, 0.0f, false },
        { "SOURCE", 200, 0, 0, 0.0f, true },
    };
    return columns;
}

//==============================================================================
UpdateRow::UpdateRow (OrvoModel& m, const CatalogCard& c)
    : UninstallableRow (m, c, updatesColumns(), "UPDATE")
{
    primary.onClick = [this] { model.runPrimaryAction (productId); };
    // Called here because a virtual call made in the base constructor would not reach this class's
    // refresh().
    refresh();
}

void UpdateRow::refresh()
{
    if (card() != nullptr)
    {
        const auto step = model.installStep (productId);
        // Step 2 offers the installer, step 0 disables the button, and other steps leave UPDATE
        // enabled. If the card is gone, the button keeps its last text and state.
        primary.setButtonText (step == 2 ? "OPEN INSTALLER" : "UPDATE");
        primary.setEnabled (step != 0);
    }

    const bool busy = model.downloadKindOf (productId) != 0 || model.isQueued (productId);
    // Must come before the visibility calls below, since it may clear confirming. Done later, the
    // primary word could stay hidden for a question that has just closed.
    const bool uninstalling = readUninstallState (busy);

    primary.setVisible (! confirming);
    showUninstallControls (! uninstalling && ! busy);

    // Visibility and text can change while the row's size does not, so the layout is run by hand.
    resized();
    repaint();
}

void UpdateRow::resized()
{
    const auto cells = cellBounds();

    if (cells.size() >= 4)
        layoutActions (cells[3]);
}

void UpdateRow::paint (juce::Graphics& g)
{
    const auto* c = paintGround (g);

    if (c == nullptr)
        return;

    const auto cells = cellBounds();

    if (cells.size() < 4)
        return;

    const auto left = juce::Justification::centredLeft;
    const auto small = brisel::ui::monoFont (12.0f, 0.0f);

    if (confirming)
    {
        // The question spans from the left of PRODUCT to the right of SIZE, leaving the ACTION
        // cell to its two buttons.
        paintQuestion (g, { cells[0].getX(), cells[0].getY(), cells[2].getRight() - cells[0].getX(), cells[0].getHeight() });
        return;
    }

    drawFitted (g, face::boldFont (14.0f, 0.28f), white.withMultipliedAlpha (alpha),
                face::displayName (c->id, c->name), cells[0], left);

    const auto before = (c->installedVersion.isEmpty() ? noValueText : c->installedVersion) + arrowSeparator;
    const auto v = cells[1];
    // The cell is split so that the two versions can have different colours. In a 120 px cell, a
    // grey part measuring 70.4 px takes 70 and the new version gets the remaining 50; a grey part
    // of 130 px is capped at 120 and leaves nothing.
    const auto beforeWidth = juce::jmin (v.getWidth(), juce::roundToInt (brisel::ui::textWidth (small, before)));
    drawFitted (g, small, grey, before, v.withWidth (beforeWidth), left);
    drawFitted (g, small, cyan, c->latestVersion, v.withTrimmedLeft (beforeWidth), left);

    drawFitted (g, small, grey.withMultipliedAlpha (alpha), productSizeText (c->sizeBytes), cells[2], left);
}

//==============================================================================
CurrentRowBlock::CurrentRowBlock (const juce::String& t, const juce::String& i, const juce::String& s)
    : title (t), installed (i), source (s)
{
}

bool CurrentRowBlock::sameAs (const Block& other) const
{
    // The exact type check is what makes the static_cast below valid.
    if (typeid (other) != typeid (*this))
        return false;

    const auto& row = static_cast<const CurrentRowBlock&> (other);
    return row.title == title && row.installed == installed && row.source == source
           && row.hasAccent == hasAccent && row.accent == accent;
}

void CurrentRowBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (hasAccent)
    {
        g.setColour (accent);
        // The accent strip stops one pixel short so that the rule runs unbroken: in a 60 px row it
        // covers 0 to 58 and the rule is at 59.
        g.fillRect (0, 0, 2, h - 1);
    }

    g.setColour (rule);
    g.fillRect (0, h - 1, w, 1);

    const auto cells = layoutColumns (currentColumns(), cellArea (*this), cellGap);

    if (cells.size() < 3)
        return;

    drawFitted (g, face::boldFont (14.0f, 0.28f), white, title, cells[0], juce::Justification::centredLeft);
    drawFitted (g, brisel::ui::monoFont (13.0f, 0.26f), light, installed, cells[1], juce::Justification::centredLeft);
    drawFitted (g, brisel::ui::monoFont (10.0f, 1.2f), grey, source, cells[2], juce::Justification::centredRight);
}

//==============================================================================
SystemCurrentBlock::SystemCurrentBlock (OrvoModel& m) : model (m)
{
    checkNow.setComponentID ("checkNow");
    checkNow.style = brisel::ui::orvo::OrvoActionButton::Secondary;
    checkNow.onClick = [this] { model.refreshCatalogue(); };
    addAndMakeVisible (checkNow);
    refresh();
}

void SystemCurrentBlock::refresh()
{
    const juce::String wanted (model.catalogueLoading ? "CHECKING..." : "CHECK NOW");

    // The button's width depends on its text, so a new text needs a new layout. An unchanged text
    // skips that work.
    if (checkNow.getButtonText() != wanted)
    {
        checkNow.setButtonText (wanted);
        resized();
    }

    // Disabled while the catalogue loads, so a second check cannot be started from here.
    checkNow.setEnabled (! model.catalogueLoading);
    repaint();
}

void SystemCurrentBlock::resized()
{
    const auto w = actionButtonWidth (checkNow);
    // At the block's height of 74 this gives y 21, leaving 21 px above and below the 32 px button.
    checkNow.setBounds (getWidth() - 18 - w, juce::jmax (0, getHeight() - 36) / 2 + 2, w, 32);
}

juce::String SystemCurrentBlock::detailText() const
{
    if (model.catalogueLoading)
        return "CHECKING...";

    int plugins = 0;

    for (const auto& card : model.cards)
        if (card.isPlugin() && card.installed)
            ++plugins;

    // The zero can be fixed because buildBlocks adds this panel only when no plug-in has an
    // update.
    return juce::String (plugins) + " INSTALLED" + dotSeparator + "0" + " UPDATES PENDING";
}

void SystemCurrentBlock::paint (juce::Graphics& g)
{
    g.setColour (rule);
    g.drawRect (getLocalBounds(), 1);

    // Ends the text where the button begins: with a width of 600 and a 120 px button, 444 px
    // starting at 18 reaches 462, the button's left edge.
    const auto textWidth = juce::jmax (0, juce::jmax (0, getWidth() - 36) - checkNow.getWidth());
    drawFitted (g, brisel::ui::monoFont (13.0f, 0.0f), white, "SYSTEM CURRENT", { 18, 18, textWidth, 17 },
                juce::Justification::centredLeft);
    drawFitted (g, brisel::ui::monoFont (11.0f, 0.0f), grey, detailText(), { 18, 41, textWidth, 15 },
                juce::Justification::centredLeft);
}

//==============================================================================
UpdatesPage::UpdatesPage (OrvoModel& m) : PageBase (m, Page::updates, true) {}

int UpdatesPage::installedCount() const
{
    int n = 0;

    for (const auto& card : model.cards)
        if (card.installed)
            ++n;

    return n;
}

int UpdatesPage::packsOnDisk() const
{
    int n = 0;

    // A pack counts by its installer file being on disk; its installed flag plays no part.
    for (const auto& card : model.cards)
        if (! card.isPlugin() && isInstallerOnDisk (card))
            ++n;

    return n;
}

juce::String UpdatesPage::subtitle() const
{
    const auto n = model.countPluginUpdates();

    if (n <= 0)
        return "SYSTEM CURRENT";

    return n == 1 ? juce::String ("1 UPDATE PENDING") : juce::String (n) + " UPDATES PENDING";
}

juce::Colour UpdatesPage::accentColour() const
{
    // Uses the same threshold as subtitle(), so green goes with SYSTEM CURRENT and cyan with
    // pending updates.
    return model.countPluginUpdates() <= 0 ? green : cyan;
}

juce::String UpdatesPage::breadcrumb() const
{
    return "PLUGINS " + juce::String (installedCount()) + " / PACKS " + juce::String (packsOnDisk()) + " / ORVO 1";
}

std::vector<face::Fact> UpdatesPage::facts() const
{
    return { { "PENDING", juce::String (model.countPluginUpdates()) },
             { "INSTALLED", juce::String (installedCount()) },
             { "PACKS", juce::String (packsOnDisk()) },
             { "ORVO", versionWithBuild (appVersion) } };
}

juce::String UpdatesPage::stateSignature() const
{
    auto s = catalogueSignature (model);
    s << "|packs:";

    // Adds one digit per pack in card order, so three packs with just the second on disk give
    // "010". A plain count would miss one pack arriving as another goes.
    for (const auto& card : model.cards)
        if (! card.isPlugin())
            s << (isInstallerOnDisk (card) ? "1" : "0");

    return s;
}

void UpdatesPage::buildBlocks()
{
    // These pointers lead into model.cards and are used just within this function, while the list
    // is left alone.
    std::vector<const CatalogCard*> pending;

    for (const auto& card : model.cards)
        if (card.isPlugin() && card.hasUpdate())
            pending.push_back (&card);

    if (pending.empty())
    {
        addBlock (new SystemCurrentBlock (model), 10);
    }
    else
    {
        addBlock (new SectionLabelBlock ("PENDING"), 0);
        addBlock (new TableHeaderBlock (updatesColumns()), 6);

        for (const auto* card : pending)
            addBlock (new UpdateRow (model, *card), 0);
    }

    addBlock (new SectionLabelBlock ("CURRENT"), 10);
    addBlock (new TableHeaderBlock (currentColumns()), 6);
    addBlock (new CurrentRowBlock ("BRISEL ORVO", versionWithBuild (appVersion),
                                   addresses::orvoWebAddress().toUpperCase()), 0);

    // A plug-in with a pending update is listed here as well, with the version it has now.
    for (const auto& card : model.cards)
    {
        if (! card.isPlugin() || ! card.installed)
            continue;

        auto* row = new CurrentRowBlock (face::displayName (card.id, card.name), card.installedVersion,
                                         "INSTALLED BUNDLE");
        // Set before the row is handed over, because sameAs compares the accent along with the
        // texts.
        row->accent = rowAccent (card, row->hasAccent);
        addBlock (row, 0);
    }

    // Packs come last, with an empty INSTALLED cell.
    for (const auto& card : model.cards)
        if (! card.isPlugin() && isInstallerOnDisk (card))
            addBlock (new CurrentRowBlock (face::displayName (card.id, card.name), {}, "NO VERSION ON DISK"), 0);
}

} // namespace brisel::orvolite::ui
