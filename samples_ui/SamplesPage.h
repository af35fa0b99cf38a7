#pragma once

#include "model/OrvoModel.h"
#include "samples/Player.h"
#include "samples/SamplesModel.h"
#include "samples_ui/BridgeBand.h"
#include "samples_ui/BrowseViews.h"
#include "samples_ui/CardGrid.h"
#include "samples_ui/FilterPanels.h"
#include "samples_ui/PlayerDock.h"
#include "samples_ui/SampleFilter.h"
#include "samples_ui/SampleTable.h"
#include "samples_ui/ViewState.h"
#include "store/CanonButton.h"
#include "store/FaceDrawing.h"
#include "store/OrvoPageComponent.h"
#include "store/SearchField.h"

#include <memory>
#include <set>
#include <optional>

namespace brisel::orvolite::samples
{
class SampleServices;
}

namespace brisel::orvolite::ui
{

/** The SORT button (a tooltip client through the framework's button): the word, the label of the
    order in force and two chevrons. Never takes focus. */
class SortControl : public juce::Button
{
public:
    SortControl();

    juce::String label { "#" };

    /** The width the page gives it: both texts' widths and 60. */
    int idealWidth() const;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SortControl)
};

/** Page 7, the sample browser: tabs, search, the card grid or the sample table, the pack rail and
    the player dock, recomputed from its view state by rebuild. Message thread only; the services
    and the catalogue model outlive it. */
class SamplesPage : public OrvoPageComponent,
                    public SampleTable::Owner,
                    public OrvoModel::Listener,
                    public samples::SamplesModel::Listener,
                    public samples::Player::Listener,
                    private juce::Timer
{
public:
    SamplesPage (OrvoModel& model, samples::SampleServices& services);
    ~SamplesPage() override;

    /** Re-reads the bridge offer while its download is queued, running or paused. */
    class BridgeTicker : public juce::Timer
    {
    public:
        std::function<void()> onTick;
        void timerCallback() override
        {
            if (onTick)
                onTick();
        }
    };

    BridgeTicker bridgeTicker;
    bool bridgeScanned = false, bridgeOnDisk = false, bridgeShown = false;
    juce::uint32 bridgeScanTime = 0;

    const CatalogCard* findBridgeCard() const;
    bridgeband::State bridgeState();
    void refreshBridge();
    void runBridgeAction (bridgeband::Action action);
    const bridgeband::State& gridBridgeState() const { return gridBridge; }

    // The view state (its transitions end with rebuild).
    ViewState state;

    void setTab (browse::Tab tab);
    void openCategory (int category);
    void openPack (const juce::String& packId);
    void setSort (int key);
    bool handleEscape();
    void applyRailChip (const juce::String& group, const juce::String& value);
    void clearAllFromRail();

    /** Recomputes everything shown from the view state. */
    void rebuild();
    /** Posts one rebuild that does nothing once the page is gone. */
    void scheduleRebuild();

    void updateRefreshButton();
    void updateDockPack();

    // What rebuild computed, kept for painting (the header never asks the disk while painting).
    const std::vector<face::Fact>& headerFacts() const { return facts; }
    const juce::String& headerStatusText() const { return statusText; }
    const juce::String& scopeTitle() const { return titleText; }
    const juce::String& emptyTitle() const { return emptyText; }
    const juce::String& packStatusLineText() const { return packLineText; }
    juce::Colour packStatusLineColour() const { return packLineColour; }
    std::vector<std::pair<juce::String, int>> tagFacet() const;
    int rebuildCount() const { return rebuilds; }

    /** The page timer at 20 Hz (playback and fetch progress). */
    void startProgressTimer();
    bool isProgressTimerRunning() const { return isTimerRunning(); }

    void showRowMenu (const samples::Row& row, juce::Rectangle<int> screenArea);
    /** The row menu's actions by result id, with the values captured when it opened. */
    void runRowMenuResult (int result, const juce::String& rowId, const juce::String& packId, const juce::String& file,
                           const juce::String& name, const juce::File& library);
    std::optional<int> columnAt (juce::Point<int> p) const;

    // Components, reachable by tests.
    face::CanonButton refreshButton { face::CanonButton::primary, "REFRESH" };
    face::CanonButton openFolderButton { face::CanonButton::secondary, "OPEN FOLDER" };
    SortControl sortControl;
    SearchField search;
    juce::Viewport railViewport;
    juce::Viewport gridViewport;
    NotifyingViewport tableViewport;
    RailView rail;
    SampleTable table;
    MenuView menu;
    TabRowView tabRow;
    CardGrid grid;
    FilterBand band;
    BpmPanel bpmPanel;
    KeyPanel keyPanel;
    TypePanel typePanel;
    CategoryPanel categoryPanel;
    samples::FilterPanelKind openPanel = samples::FilterPanelKind::None;
    juce::Rectangle<int> openPanelAnchor;
    PlayerDock dock;

    void syncFilterPanels();
    void placeOpenPanel();
    void togglePanel (samples::FilterPanelKind kind, juce::Rectangle<int> chipBounds);
    void closePanel();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void repaintTable() override;
    bool canDownloadFiles (const samples::Row& row) override { return downloadablePacks.count (row.packId) > 0; }
    void modelChanged() override;
    void samplesModelChanged() override;
    void playerChanged() override;

private:
    void timerCallback() override;
    void emptySearchField();
    void rebuildCards (const RowList& scope);
    void addPackCard (std::vector<CardGrid::Card>& cards, const samples::Pack& pack);
    void rebuildRail();
    void rebuildHeader (const RowList& scope);
    void startDownload (const samples::Row& row);
    void showSortMenu();
    void showCategoryMenu();
    void paintHeaderCell (juce::Graphics& g, const juce::String& label, int x, int width, int key, bool sortable);
    void paintPackCard (juce::Graphics& g, juce::Rectangle<int> r);
    bool tableMode() const;
    bool isOnDisk (const samples::Row& row) const;
    juce::String packFormatText() const;

    OrvoModel& model;
    samples::SampleServices& services;
    samples::SamplesModel& samples;
    samples::Player& player;
    ModelLibrary library;
    std::set<juce::String> downloadablePacks;
    int headerButtonsLeft = 0;
    int builtRowsVersion = -1;
    int rebuilds = 0;
    juce::Rectangle<int> titleArea;
    bridgeband::State gridBridge { bridgeband::NotInstalled, -1.0f, {}, false, true };

    void setGridBridgeState (const bridgeband::State& s);

    // Header texts, computed by rebuild.
    juce::String statusText, subtitleText, titleText, emptyText, packLineText;
    juce::Colour statusColour, packLineColour;
    std::vector<face::Fact> facts;

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplesPage)
};

/** Page 7 on the catalogue model and the sample services, which must outlive the page. */
std::unique_ptr<OrvoPageComponent> createSamplesPage (OrvoModel& model, samples::SampleServices& services);

/** "LOADING", "IN STORE", "DOWNLOADED", "RE-DOWNLOAD", "NOT DOWNLOADED"; empty for other values. */
juce::String packStatusWord (int status);

/** The hint under an empty-state title; empty when it has none. */
juce::String emptyHint (const juce::String& title);

/** The store web site's address (a setting) and its upper-cased host name. */
juce::String storeSiteAddress();
juce::String storeSiteHost();

} // namespace brisel::orvolite::ui
