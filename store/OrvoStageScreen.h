#pragma once

#include "model/OrvoModel.h"
#include "store/OrvoPageComponent.h"
#include "store/StageFace.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

namespace brisel::orvolite::face
{

class StageRail;
class StagePlate;
class NotesPanel;
class RailGround;
class RailEdge;
class ShelfTile;

/** Pages 0 (library) and 1 (store) of the main view: the stage rail on the left, the product's face
    in the middle, its plate on the right and the shelf band along the bottom. Rebuilds are posted and
    coalesced, so a model notification never deletes a child inside its own click. Message thread. */
class OrvoStageScreen : public ui::OrvoPageComponent,
                        public OrvoModel::Listener,
                        public juce::ChangeListener
{
public:
    /** The model is not owned and must outlive the screen. */
    OrvoStageScreen (OrvoModel& model, bool storeMode);
    ~OrvoStageScreen() override;

    void resized() override;
    void modelChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Selects a rail row by id (a product id or "plan:all-access"); nothing when already selected. */
    void selectProduct (const juce::String& id);

    /** The height the host leaves above its dock band; 0 uses the screen's own height. */
    void setAvailableHeight (int height);

    /** Recomputes everything shown now, then lays out and repaints. */
    void rebuild();

    /** Asks for one rebuild on a later message-loop turn; repeated asks before it runs coalesce. */
    void postRebuild();

    OrvoModel& getModel() const noexcept { return model; }
    bool isStoreMode() const noexcept { return storeMode; }
    const juce::String& getSelectedId() const noexcept { return selectedId; }
    int getAvailableHeight() const noexcept { return availableHeight; }

    /** Called by the offer and plan tiles with a product id or "plan:all-access". */
    std::function<void (const juce::String&)> onOpenInStore;

    /** Called after selectedId changed, so the host can cross-fade its backdrop. */
    std::function<void (const juce::String&)> onSelectionChanged;

    StageRail& getRail() noexcept { return *rail; }
    StagePlate& getPlate() noexcept { return *plate; }
    StageFace& getStageFace() noexcept { return *stageFace; }
    NotesPanel& getNotesPanel() noexcept { return *notesPanel; }
    RailGround& getRailGround() noexcept { return *railGround; }
    juce::Component& getStageContent() noexcept { return *stageContent; }
    juce::Viewport& getStageViewport() noexcept { return stageViewport; }
    juce::Viewport& getRailViewport() noexcept { return railViewport; }
    const juce::OwnedArray<ShelfTile>& getTiles() const noexcept { return tiles; }

    /** How many rebuilds have run (tests check the coalescing). */
    int getRebuildCount() const noexcept { return rebuildCount; }

private:
    struct Builder;
    friend struct Builder;

    OrvoModel& model;
    const bool storeMode;
    juce::String selectedId;
    int availableHeight = 0;

    juce::Viewport stageViewport;
    juce::Viewport railViewport;
    std::unique_ptr<RailGround> railGround;
    std::unique_ptr<RailEdge> railEdge;
    std::unique_ptr<juce::Component> stageContent;
    std::unique_ptr<StageRail> rail;
    std::unique_ptr<StagePlate> plate;
    std::unique_ptr<StageFace> stageFace;
    juce::OwnedArray<ShelfTile> tiles;
    std::unique_ptr<NotesPanel> notesPanel;

    VideoHosts videoHosts;
    bool rebuildPending = false;
    int rebuildCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoStageScreen)
};

} // namespace brisel::orvolite::face
