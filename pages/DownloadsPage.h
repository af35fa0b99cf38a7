#pragma once

#include "pages/PageBase.h"
#include "pages/TableRow.h"
#include "pages/UninstallableRow.h"
#include "store/WordButton.h"
#include "toolkit/OrvoActionButton.h"
#include "toolkit/OrvoMutedTextButton.h"

namespace brisel::orvolite::ui
{

/** The Downloads table's columns: PRODUCT, STATUS, VER, FILE, ACTION. */
const std::vector<TableColumn>& downloadsColumns();

/** A status word in regularFont (size), with an optional 5-px dot before it; returns the width used. */
int drawStatusText (juce::Graphics& g, int x, int y, int width, const juce::String& text,
                    juce::Colour colour, bool withDot, float size);

/** A plug-in installer or a pack file: idle (primary word, maybe UNINSTALL), downloading (PAUSE and
    the bar), queued (CANCEL and "QUEUED") or asking before it uninstalls (KEEP IT / UNINSTALL).
    Only the product's installer download (kind 2) counts as its own. */
class FileDownloadRow : public UninstallableRow
{
public:
    FileDownloadRow (OrvoModel& model, const CatalogCard& card);

    void refresh() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The status word and its colour now. */
    std::pair<juce::String, juce::Colour> statusWord() const;

    brisel::ui::orvo::OrvoMutedTextButton pause { "PAUSE" };
    bool queued = false;

private:
    bool isActive() const;
    void choosePrimary (const CatalogCard& card);
    void primaryClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDownloadRow)
};

/** A product's extra content (sound banks, a model file): its state, a summary line and one action.
    76 px high. */
class SoundsRow : public TableRow
{
public:
    SoundsRow (OrvoModel& model, const CatalogCard& card);

    int heightForWidth (int) const override { return 76; }
    void refresh() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The status word, its colour and whether it carries a dot. */
    struct Status { juce::String text; juce::Colour colour; bool dot = false; };
    Status status() const;

    /** The summary line below the cells and whether it is a failure. */
    std::pair<juce::String, bool> summary() const;

    brisel::ui::orvo::OrvoActionButton action { "DOWNLOAD" };
    brisel::ui::orvo::OrvoMutedTextButton pause { "PAUSE" };
    bool queued = false;

private:
    bool isContentComplete (const CatalogCard& card) const;
    void actionClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundsRow)
};

/** Page 3: the user's products in PLUGINS, PACKS and CONTENT sections. */
class DownloadsPage : public PageBase
{
public:
    explicit DownloadsPage (OrvoModel& model);

    juce::String subtitle() const override;
    juce::Colour accentColour() const override;
    juce::String breadcrumb() const override;
    std::vector<face::Fact> facts() const override;
    juce::String emptyText() const override;
    void buildBlocks() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadsPage)
};

} // namespace brisel::orvolite::ui
