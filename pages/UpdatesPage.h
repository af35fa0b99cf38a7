#pragma once

#include "pages/PageBase.h"
#include "pages/TableRow.h"
#include "pages/UninstallableRow.h"
#include "store/WordButton.h"
#include "toolkit/OrvoActionButton.h"
#include "toolkit/OrvoMutedTextButton.h"

namespace brisel::orvolite::ui
{

/** The PENDING table's columns: PRODUCT, VERSION, SIZE, ACTION. */
const std::vector<TableColumn>& updatesColumns();

/** The CURRENT table's columns: PRODUCT, INSTALLED, SOURCE. */
const std::vector<TableColumn>& currentColumns();

/** An installed plug-in with a newer version: UPDATE (or OPEN INSTALLER) and an inline uninstall. */
class UpdateRow : public UninstallableRow
{
public:
    UpdateRow (OrvoModel& model, const CatalogCard& card);

    void refresh() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateRow)
};

/** One line of the CURRENT table: what is on this computer and where it came from. 60 px high. */
class CurrentRowBlock : public Block
{
public:
    CurrentRowBlock (const juce::String& title, const juce::String& installed, const juce::String& source);

    int heightForWidth (int) const override { return 60; }
    void paint (juce::Graphics& g) override;

    /** The same texts and accent. */
    bool sameAs (const Block& other) const override;

    juce::String title;
    juce::Colour accent;
    bool hasAccent = false;
    juce::String installed;
    juce::String source;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurrentRowBlock)
};

/** The panel shown in place of the PENDING table when nothing is pending, with CHECK NOW. */
class SystemCurrentBlock : public Block
{
public:
    explicit SystemCurrentBlock (OrvoModel& model);

    int heightForWidth (int) const override { return 74; }
    void refresh() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The line under "SYSTEM CURRENT". */
    juce::String detailText() const;

    OrvoModel& model;
    brisel::ui::orvo::OrvoActionButton checkNow { "CHECK NOW" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemCurrentBlock)
};

/** Page 4: pending plug-in updates, then what is installed now. */
class UpdatesPage : public PageBase
{
public:
    explicit UpdatesPage (OrvoModel& model);

    juce::String subtitle() const override;
    juce::Colour accentColour() const override;
    juce::String breadcrumb() const override;
    std::vector<face::Fact> facts() const override;
    void buildBlocks() override;

    /** The catalogue signature and which packs are on disk, so a pack that lands or goes rebuilds. */
    juce::String stateSignature() const override;

private:
    int installedCount() const;
    int packsOnDisk() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatesPage)
};

} // namespace brisel::orvolite::ui
