/*
 * Shows the user's products as table rows and runs their download, install and content actions.
 * buildBlocks turns the product list into headings and rows, and a product with extra content gets
 * a content row beside its file row. A row's refresh reads the model and sets button words and
 * visibility, resized places the visible buttons, and paint asks the model again for status and
 * progress. The button word doubles as state: a click reads it back to pick the action, so the
 * words and the click handlers must change together.
 */
#include "pages/DownloadsPage.h"

#include "base/LogRedaction.h"
#include "model/InstallerFile.h"
#include "model/ProductContent.h"
#include "pages/CategoryBlock.h"
#include "pages/PageDrawing.h"
#include "pages/TableHeaderBlock.h"
#include "platform/Shell.h"
#include "store/FaceFonts.h"
#include "store/ProductState.h"
#include "toolkit/Fonts.h"
#include "toolkit/ProgressBar.h"

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int cellInset = 14;
    constexpr int cellGap = 8;
    constexpr int soundsLineHeight = 16;    // the summary line under a content row's cells
    // Must equal the height SoundsRow::heightForWidth returns, because paint places the summary
    // line from this value and not from the real height.
    constexpr int soundsRowHeight = 76;
    constexpr int actionHeight = 32;
    constexpr int mutedHeight = 15;
    constexpr int barHeight = 20;
    constexpr float dimmed = 0.45f;         // a row or button that cannot do anything now

    const juce::Colour white (0xffffffff);
    const juce::Colour grey (0xff9da1a9);
    const juce::Colour light (0xffbbbbbb);
    const juce::Colour green (0xff3ddc84);
    const juce::Colour cyan (0xff81e3ff);
    const juce::Colour amber (0xffffb020);

    /** PAUSE while the row's download runs, CANCEL while it waits in the queue. */
    void setUpPause (TableRow& row, brisel::ui::orvo::OrvoMutedTextButton& pause, const bool& queued)
    {
        pause.setComponentID ("pause");
        setUpMuted (pause);
        row.addChildComponent (pause);

        // Both references are kept for the button's lifetime, so queued has to be a member of the
        // row that owns the button, not a local. The click then sees the value of the latest
        // refresh, the same one that chose between CANCEL and PAUSE.
        pause.onClick = [&row, &queued]
        {
            if (queued)
                row.model.removeFromQueue (row.productId);
            else
                row.model.pauseDownload();
        };
    }

    /** Where the ACTION cell's right edge and vertical centre are. */
    struct ActionCell
    {
        juce::Rectangle<int> cell;
        int right() const { return cell.getRight(); }
        int centre() const { return cell.getY() + cell.getHeight() / 2; }
    };

    // Fills the part of the ACTION cell left of the pause button, keeping 8 px between them. In a
    // 210 px cell with a 50 px button, the bar or the word gets 210 - 50 - 8 = 152 px. A cell
    // narrower than the button gives width 0.
    void paintBusyAction (juce::Graphics& g, juce::Rectangle<int> c, int pauseWidth, bool queued, float fraction)
    {
        if (queued)
        {
            drawFitted (g, brisel::ui::monoFont (12.0f, 0.0f), grey, "QUEUED",
                        { c.getX(), c.getY(), juce::jmax (0, c.getWidth() - (pauseWidth + 8)), c.getHeight() },
                        juce::Justification::centredRight);
            return;
        }

        paintProgressBar (g, { c.getX(), c.getY() + (c.getHeight() - barHeight) / 2,
                               juce::jmax (0, c.getWidth() - pauseWidth - 8), barHeight }, fraction);
    }
} // namespace

const std::vector<TableColumn>& downloadsColumns()
{
    // The rows address their cells by position, 0 for PRODUCT to 4 for ACTION, and skip layout and
    // painting when they get fewer than five. Reordering or removing a column means changing the
    // indices in both row classes.
    static const std::vector<TableColumn> columns {
        { "PRODUCT", 0, 140, 0, 2.0f, false },
        { "STATUS", 0, 128, 170, 1.0f, false },
        { "VER", 0, 44, 80, 0.0f, false },
        { "FILE", 0, 40, 70, 0.0f, false },
        { "ACTION", 210, 0, 0, 0.0f, true },
    };
    return columns;
}

int drawStatusText (juce::Graphics& g, int x, int y, int width, const juce::String& text,
                    juce::Colour colour, bool withDot, float size)
{
    const auto font = brisel::ui::regularFont (size, 0.0f);
    auto start = x;

    if (withDot)
    {
        g.setColour (colour);
        // Centres the 5 px dot on half the font size: at size 12 its top is y + 6 - 2.5 = y + 3.5.
        // The text then starts 11 px after x, which leaves a 6 px gap.
        g.fillEllipse ((float) x, (float) y + size / 2.0f - 2.5f, 5.0f, 5.0f);
        start = x + 11;
    }

    const auto height = juce::roundToInt (font.getHeight() * 1.35f);
    drawFitted (g, font, colour, text, { start, y, juce::jmax (0, x + width - start), height },
                juce::Justification::centredLeft);

    // This is the full measured width of the text, so it can be larger than the width passed in
    // when the text had to be fitted.
    return juce::roundToInt (brisel::ui::textWidth (font, text)) + (withDot ? 11 : 0);
}

//==============================================================================
FileDownloadRow::FileDownloadRow (OrvoModel& m, const CatalogCard& c)
    : UninstallableRow (m, c, downloadsColumns(), "DOWNLOAD")
{
    setUpPause (*this, pause, queued);
    primary.onClick = [this] { primaryClicked(); };

    // Comes last because it sets the words and visibility of the buttons prepared above.
    refresh();
}

bool FileDownloadRow::isActive() const
{
    // A content download of the same product belongs to its SoundsRow, not to the installer.
    return model.downloadKindOf (productId) == 2;
}

void FileDownloadRow::refresh()
{
    const auto* c = card();

    // With the card gone from the model, the row keeps its last state, and paint and the click
    // handler return early as well.
    if (c == nullptr)
        return;

    const bool active = isActive();
    // Stored in the member because the pause button's click handler and paint read it later.
    queued = model.isQueued (productId);
    const bool busy = active || queued;

    // Dims the row only when nothing is running or waiting, there is no install source and the
    // product is not installed.
    alpha = busy || c->hasInstallSource() || c->installed ? 1.0f : dimmed;

    const bool uninstalling = readUninstallState (busy, c->isPlugin());

    pause.setButtonText (queued ? "CANCEL" : "PAUSE");
    pause.setVisible (busy);

    primary.setVisible (! busy && ! confirming);
    primary.setAlpha (alpha);

    showUninstallControls (c->isPlugin() && c->installed && ! busy && ! uninstalling);

    // The primary button is hidden while busy, so its word is left alone until the row is idle
    // again.
    if (! busy)
        choosePrimary (*c);

    // Called directly because a new word or a newly visible button changes the layout although the
    // row's own size stays the same, and JUCE calls resized only on a size change.
    resized();
    repaint();
}

void FileDownloadRow::choosePrimary (const CatalogCard& c)
{
    juce::String text;
    bool enabled = false;

    // A recorded error outranks the other cases, so a failed update reads RETRY and not UPDATE. It
    // can be pressed only while the card still has an install source.
    if (model.downloadErrorOf (productId).isNotEmpty())
    {
        text = "RETRY";
        enabled = c.hasInstallSource();
    }
    else if (c.isPlugin())
    {
        const auto step = model.installStep (productId);

        // Step 2 changes the word only when a fresh install or an update is pending. An installed
        // plug-in without an update reads REINSTALL at either step, while one with an update reads
        // OPEN INSTALLER at step 2 and UPDATE otherwise.
        if (step == 2)
            text = c.installed && ! c.hasUpdate() ? "REINSTALL" : "OPEN INSTALLER";
        else
            text = c.hasUpdate() ? "UPDATE" : (c.installed ? "REINSTALL" : "INSTALL");

        // Step 0 leaves the word readable but the button disabled.
        enabled = step != 0;
    }
    else if (isInstallerOnDisk (c))
    {
        text = "OPEN FOLDER";
        enabled = true;
    }
    else
    {
        // Reached by packs whose installer is not on disk; a partial file changes only the word,
        // since both words lead to the same request in primaryClicked.
        text = hasPartialInstaller (c) ? "RESUME" : "DOWNLOAD";
        enabled = c.hasInstallSource();
    }

    primary.setButtonText (text);
    primary.setEnabled (enabled);
}

void FileDownloadRow::primaryClicked()
{
    const auto* c = card();

    if (c == nullptr)
        return;

    // The word on the button is the command. OPEN FOLDER is set only in the pack branch of
    // choosePrimary, so it is tested first; the other words differ by product type, and RETRY
    // takes the same route as the first attempt.
    const auto text = primary.getButtonText();
    logRedacted ("[DownloadsAction] product=" + productId + " action=" + text.toLowerCase());

    if (text == "OPEN FOLDER")
        model.revealCardInstaller (*c);
    else if (c->isPlugin())
        model.runPrimaryAction (productId);
    else
        model.requestInstall (productId);
}

// The first match wins, from the most current state to the most general. A running or queued
// download hides an earlier error, and an installed plug-in shows its install state even when its
// installer file is also on disk.
std::pair<juce::String, juce::Colour> FileDownloadRow::statusWord() const
{
    const auto* c = card();

    if (c == nullptr)
        return {};

    if (isActive())                                     return { "DOWNLOADING", light };
    if (model.isQueued (productId))                     return { "QUEUED", grey };
    if (model.downloadErrorOf (productId).isNotEmpty()) return { "FAILED", amber };

    // A pack skips this test even when it is marked installed, and is described by its files
    // below.
    if (c->isPlugin() && c->installed)
        return c->hasUpdate() ? std::pair<juce::String, juce::Colour> { "UPDATE AVAILABLE", cyan }
                              : std::pair<juce::String, juce::Colour> { "INSTALLED", green };

    if (isInstallerOnDisk (*c))   return { "DOWNLOADED", green };
    if (hasPartialInstaller (*c)) return { "PAUSED", grey };
    if (c->hasInstallSource())    return { "AVAILABLE", light };

    return { "NOT AVAILABLE YET", grey };
}

void FileDownloadRow::resized()
{
    const auto cells = cellBounds();

    if (cells.size() < 5)
        return;

    const ActionCell a { cells[4] };
    const auto e = a.centre();

    if (pause.isVisible())
    {
        // The width follows the current word, CANCEL or PAUSE, so refresh has to set the text
        // before it calls resized.
        const auto w = brisel::ui::textButtonWidth (pause);
        // The button is 15 px high, so starting 7 px above the centre puts its middle within half
        // a pixel of the cell's centre.
        pause.setBounds (a.right() - w, e - 7, w, mutedHeight);
    }
    else
    {
        layoutActions (a.cell);
    }
}

void FileDownloadRow::paint (juce::Graphics& g)
{
    const auto* c = paintGround (g);

    if (c == nullptr)
        return;

    const auto cells = cellBounds();

    if (cells.size() < 5)
        return;

    if (confirming)
    {
        // The question spans the first four cells and leaves the ACTION cell to the buttons.
        // Returning here keeps the normal cell texts from being drawn over it.
        paintQuestion (g, { cells[0].getX(), cells[0].getY(), cells[3].getRight() - cells[0].getX(), cells[0].getHeight() });
        return;
    }

    const auto left = juce::Justification::centredLeft;
    const auto [word, wordColour] = statusWord();

    drawFitted (g, face::boldFont (14.0f, 0.28f), white.withMultipliedAlpha (alpha),
                face::displayName (c->id, c->name), cells[0], left);
    drawFitted (g, brisel::ui::monoFont (10.0f, 1.2f), wordColour.withMultipliedAlpha (alpha), word, cells[1], left);

    // An installed plug-in shows the version the user has, not the one on offer: with 1.2
    // installed and 1.3 released the cell reads 1.2. If the installed version is unknown, or the
    // card is a pack, the latest one is shown.
    auto version = c->isPlugin() && c->installed && c->installedVersion.isNotEmpty() ? c->installedVersion
                                                                                    : c->latestVersion;
    if (version.isEmpty())
        version = "-";

    const auto small = brisel::ui::monoFont (12.0f, 0.0f);
    drawFitted (g, small, grey.withMultipliedAlpha (alpha), version, cells[2], left);
    drawFitted (g, small, grey.withMultipliedAlpha (alpha), c->isPlugin() ? productSizeText (c->sizeBytes) : juce::String(),
                cells[3], left);

    // The button's visibility stands for the busy state found by the last refresh. The fraction is
    // read at each paint, so a repaint is enough to move the bar.
    if (pause.isVisible())
        paintBusyAction (g, cells[4], pause.getWidth(), queued, model.downloadFraction());
}

//==============================================================================
SoundsRow::SoundsRow (OrvoModel& m, const CatalogCard& c)
    : TableRow (m, c.id, downloadsColumns())
{
    action.setComponentID ("action");
    addAndMakeVisible (action);
    setUpPause (*this, pause, queued);
    action.onClick = [this] { actionClicked(); };

    refresh();
}

bool SoundsRow::isContentComplete (const CatalogCard& c) const
{
    // The empty test is needed because an empty list has nothing missing and would otherwise count
    // as complete.
    return c.contentApplies && c.contentLoaded && ! c.contentItems.empty() && missingContentItems (c).empty();
}

void SoundsRow::refresh()
{
    const auto* c = card();

    if (c == nullptr)
        return;

    queued = model.isQueued (productId);
    // Kind 1 is the content download; an installer download of the same product does not make this
    // row busy.
    const bool busy = queued || model.downloadKindOf (productId) == 1;

    pause.setButtonText (queued ? "CANCEL" : "PAUSE");
    pause.setVisible (busy);
    action.setVisible (! busy);

    if (! busy)
    {
        using Style = brisel::ui::orvo::OrvoActionButton::Style;
        juce::String text ("DOWNLOAD");
        int style = Style::Primary;
        bool enabled = true;

        // The order matters: an error comes first, then a message from the catalogue, then content
        // that was not loaded. Only after these are the items worth checking for completeness.
        if (model.downloadErrorOf (productId).isNotEmpty())
        {
            text = "RETRY";
            style = Style::Secondary;
        }
        else if (c->contentMessage.isNotEmpty())
        {
            // The word stays DOWNLOAD, but the button is disabled; the message itself appears in
            // the summary line.
            enabled = false;
        }
        else if (! c->contentLoaded)
        {
            text = "RELOAD";
            style = Style::Secondary;
        }
        else if (isContentComplete (*c))
        {
            text = "OPEN FOLDER";
            style = Style::Secondary;
        }

        action.setButtonText (text);
        action.setEnabled (enabled);

        // The style is a plain field that does not redraw the button by itself, so the repaint is
        // asked for here, and only on a real change.
        if (action.style != style)
        {
            action.style = style;
            action.repaint();
        }
    }

    resized();
    repaint();
}

void SoundsRow::actionClicked()
{
    if (card() == nullptr)
        return;

    const auto text = action.getButtonText();

    if (text == "OPEN FOLDER")
    {
        const auto folder = contentFolderOf (productId);

        // An empty File means there is no folder to open. Otherwise a missing folder is created
        // first, and nothing opens if that fails.
        if (folder != juce::File() && (folder.isDirectory() || folder.createDirectory()))
            platform::shell().openFolder (folder);
    }
    else if (text == "RELOAD")
    {
        model.refreshCatalogue();
    }
    else
    {
        // DOWNLOAD and RETRY both end up here, so a new button word needs its own branch above
        // unless it should also start a download.
        model.startContentDownload (productId);
    }
}

SoundsRow::Status SoundsRow::status() const
{
    const auto* c = card();

    if (c == nullptr)
        return {};

    // Apart from the running and queued states, the tests follow the order refresh uses for the
    // button, which keeps word and button in step: UNKNOWN goes with RELOAD, and READY with OPEN
    // FOLDER. Only READY carries a dot.
    if (model.downloadKindOf (productId) == 1)            return { "DOWNLOADING", light };
    if (model.isQueued (productId))                       return { "QUEUED", grey };
    if (model.downloadErrorOf (productId).isNotEmpty())   return { "FAILED", amber };
    if (c->contentMessage.isNotEmpty())                   return { "UNAVAILABLE", grey };
    if (! c->contentLoaded)                               return { "UNKNOWN", grey };
    if (isContentComplete (*c))                           return { "READY", cyan, true };

    return { "AVAILABLE", light };
}

std::pair<juce::String, bool> SoundsRow::summary() const
{
    const auto* c = card();

    if (c == nullptr)
        return {};

    const auto failure = model.downloadErrorOf (productId);

    if (failure.isNotEmpty())                    return { failure.toUpperCase(), true };
    if (model.downloadKindOf (productId) == 1)   return { model.downloadProgressText(), false };
    if (c->contentMessage.isNotEmpty())          return { c->contentMessage.toUpperCase(), false };
    if (! c->contentLoaded)                      return { "CONTENT UNKNOWN", false };
    if (c->contentItems.empty())                 return { "NO EXTRA CONTENT", false };

    // The tilde marks the byte counts below as estimates when the sizes are not exact.
    const juce::String approx (c->contentSizesExact ? "" : "~");
    const auto items = juce::String ((int) c->contentItems.size());

    // With 9 of 12 items complete and inexact sizes, this reads "9/12 READY - ~", then the missing
    // size and "TO DOWNLOAD". When no bytes are missing, the line below gives the file count, the
    // total size and the folder instead.
    if (c->contentBytesMissing > 0)
        return { juce::String (c->contentItemsComplete) + "/" + items + " READY " + "-" + " " + approx
                     + OrvoModel::formatBytes (c->contentBytesMissing) + " TO DOWNLOAD", false };

    return { items + " FILE(S) " + approx + OrvoModel::formatBytes (c->contentBytesTotal) + " IN "
                 + contentFolderOf (productId).getFullPathName().toUpperCase(), false };
}

void SoundsRow::resized()
{
    // Keeps the cells clear of the summary line: of 76 px, 16 go to that line and 1 to the bottom
    // edge, which leaves 59. The cell centre is then at 29, and a 32 px button starts at 13.
    const auto cells = layoutColumns (columns, { cellInset, 0, juce::jmax (0, getWidth() - cellInset),
                                                 juce::jmax (0, getHeight() - soundsLineHeight - 1) }, cellGap);
    if (cells.size() < 5)
        return;

    const ActionCell a { cells[4] };

    if (pause.isVisible())
    {
        const auto w = brisel::ui::textButtonWidth (pause);
        pause.setBounds (a.right() - w, a.centre() - 7, w, mutedHeight);
    }
    else
    {
        // A long word cannot push the button out of its cell, because the width is capped at the
        // cell's.
        const auto w = juce::jmin (actionButtonWidth (action), a.cell.getWidth());
        action.setBounds (a.right() - w, a.centre() - actionHeight / 2, w, actionHeight);
    }
}

void SoundsRow::paint (juce::Graphics& g)
{
    const auto* c = paintGround (g);

    if (c == nullptr)
        return;

    // Must be the same rectangle as in resized, or the texts and the progress bar would no longer
    // line up with the buttons.
    const auto cells = layoutColumns (columns, { cellInset, 0, juce::jmax (0, getWidth() - cellInset),
                                                 juce::jmax (0, getHeight() - soundsLineHeight - 1) }, cellGap);
    if (cells.size() < 5)
        return;

    const auto left = juce::Justification::centredLeft;
    const auto small = brisel::ui::monoFont (12.0f, 0.0f);

    drawFitted (g, face::boldFont (14.0f, 1.5f), white.withMultipliedAlpha (alpha),
                c->name.toUpperCase() + " CONTENT", cells[0], left);

    const auto s = status();
    drawStatusText (g, cells[1].getX(), cells[1].getY() + cells[1].getHeight() / 2 - 8, cells[1].getWidth(),
                    s.text, s.colour.withMultipliedAlpha (alpha), s.dot, 12.0f);

    drawFitted (g, small, grey.withMultipliedAlpha (alpha), model.downloadKindOf (productId) == 1 ? "LIVE" : "-",
                cells[2], left);
    drawFitted (g, small, grey.withMultipliedAlpha (alpha), OrvoModel::formatBytes (c->contentBytesTotal),
                cells[3], left);

    if (pause.isVisible())
        paintBusyAction (g, cells[4], pause.getWidth(), queued, model.downloadFraction());

    // The line starts at 76 - 24 = 52 and ends at 68. It is not dimmed with alpha, unlike the
    // cells.
    const auto [line, failed] = summary();
    drawFitted (g, brisel::ui::monoFont (10.0f, 0.8f), failed ? amber : grey, line,
                { cellInset, soundsRowHeight - 24, juce::jmax (0, getWidth() - cellInset), soundsLineHeight }, left);
}

//==============================================================================
DownloadsPage::DownloadsPage (OrvoModel& m) : PageBase (m, Page::downloads, true) {}

juce::String DownloadsPage::subtitle() const
{
    const auto n = model.activeDownloadCount();
    return n > 0 ? juce::String (n) + " ACTIVE" : juce::String ("NONE ACTIVE");
}

juce::Colour DownloadsPage::accentColour() const
{
    return model.activeDownloadCount() > 0 ? green : grey;
}

juce::String DownloadsPage::breadcrumb() const
{
    return "PLUGINS / PACKS / CONTENT";
}

std::vector<face::Fact> DownloadsPage::facts() const
{
    int installed = 0, ready = 0;

    for (const auto& card : model.cards)
    {
        // An installed product is not counted as ready even if it has a source, so the two numbers
        // never overlap. A card with neither adds only to ITEMS.
        if (card.installed)
            ++installed;
        else if (card.hasInstallSource())
            ++ready;
    }

    return { { "ITEMS", juce::String ((int) model.cards.size()) },
             { "ACTIVE", juce::String (model.activeDownloadCount()) },
             { "INSTALLED", juce::String (installed) },
             { "READY", juce::String (ready) },
             { "DELIVERY", "BRISEL ORVO" } };
}

juce::String DownloadsPage::emptyText() const
{
    return model.catalogueLoading ? "LOADING..." : "NO DOWNLOADS";
}

void DownloadsPage::buildBlocks()
{
    bool first = true;
    // The rows come from the user's own products, whereas the counts in facts run over all cards
    // of the model.
    const auto mine = model.myProducts();

    // Adds one section. The heading is created at the first matching card, so a section without
    // matches leaves no trace on the page.
    auto section = [&] (const juce::String& label, bool withHeader, auto wanted, auto makeRow)
    {
        bool started = false;

        for (const auto* card : mine)
        {
            if (! wanted (*card))
                continue;

            if (! started)
            {
                // first is shared by the sections, so whichever one comes first on the page starts
                // without a gap and later headings get 12 px above them.
                addBlock (new CategoryBlock (label), first ? 0 : 12);

                if (withHeader)
                    addBlock (new TableHeaderBlock (downloadsColumns()), 12);

                started = true;
                first = false;
            }

            addBlock (makeRow (*card), 0);
        }
    };

    auto fileRow = [this] (const CatalogCard& c) -> Block* { return new FileDownloadRow (model, c); };

    section ("PLUGINS", true, [] (const CatalogCard& c) { return c.isPlugin(); }, fileRow);
    section ("PACKS", false, [] (const CatalogCard& c) { return ! c.isPlugin(); }, fileRow);
    // This test is independent of the product type, so a plug-in or a pack listed above can appear
    // here again with its content.
    section ("CONTENT", false, [] (const CatalogCard& c) { return c.contentApplies; },
             [this] (const CatalogCard& c) -> Block* { return new SoundsRow (model, c); });
}

} // namespace brisel::orvolite::ui
