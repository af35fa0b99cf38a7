#pragma once

#include "model/OrvoModel.h"
#include "pages/Block.h"
#include "store/CanonButton.h"
#include "store/ChipButton.h"
#include "store/FaceDrawing.h"
#include "store/OrvoPageComponent.h"

#include <functional>
#include <memory>
#include <vector>

namespace brisel::orvolite::ui
{

/** A manage page: header (kicker line, big title, facts, hairline), an optional REFRESH button, the
    tab chips of its group, a one-line notice and a vertically scrolling stack of blocks.

    The page listens to the model for its whole lifetime. A model change is answered by one posted
    call (pending calls coalesce) that rebuilds the blocks when stateSignature() changed and only
    refreshes them otherwise; a rebuild keeps every old block that is sameAs() its replacement. So
    no component is ever deleted inside its own click. A refresh reaches the blocks in view at once
    and every other block as soon as it scrolls into view, so a long page stays cheap to refresh
    while a download ticks. Message thread only. */
class PageBase : public OrvoPageComponent,
                 public OrvoModel::Listener
{
public:
    PageBase (OrvoModel& model, Page kind, bool withRefresh);
    ~PageBase() override;

    /** Stores the current signature and builds the blocks; the factory calls it once after
        construction, before the page is shown. */
    void prepare();

    /** Takes ownership of the block, shows it in the content and appends it to the layout.
        Pages call it only from buildBlocks. */
    Block* addBlock (Block* block, int gapBefore);

    /** Builds the blocks anew (keeping old ones that are sameAs their replacements), lays the page
        out and repaints. */
    void rebuild();

    /** Text "REFRESHING..." and disabled while the catalogue loads, else "REFRESH" and enabled;
        a changed text lays the page out again. Nothing without a REFRESH button. */
    void updateRefreshButton();

    void drawHeader (juce::Graphics& g, int x, int y, int width);

    void modelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    virtual bool hidesHeader() const;
    virtual juce::String summary() const;
    virtual juce::String emptyText() const;
    virtual void buildBlocks() = 0;
    virtual juce::String stateSignature() const;
    virtual int headerHeight() const;
    virtual juce::String kicker() const;
    virtual juce::String subtitle() const;
    virtual juce::Colour accentColour() const;
    virtual juce::String breadcrumb() const;
    virtual juce::String title() const;
    virtual std::vector<face::Fact> facts() const;
    virtual juce::String notice() const;

    /** True while the block is waiting for its refresh until it scrolls into view. */
    bool isWaitingForRefresh (const Block* block) const;

    /** The default signature: loading flag, card count and per card its id, installed state and
        version, ownership word, content state and count and missing-bytes flag. */
    static juce::String catalogueSignature (const OrvoModel& model);

    struct LayoutEntry
    {
        Block* block = nullptr;
        int gapBefore = 0;
    };

    // Reached by tests and the pages that derive from this one.
    Page getKind() const                              { return kind; }
    const juce::String& storedSignature() const       { return signature; }
    const std::vector<LayoutEntry>& getLayout() const { return layout; }
    juce::Viewport& getViewport()                     { return viewport; }
    juce::Component& getContent()                     { return *content; }
    face::CanonButton* getRefreshButton()             { return refreshButton.get(); }
    const std::vector<std::unique_ptr<face::ChipButton>>& getChips() const { return chips; }

protected:
    OrvoModel& model;

private:
    /** Tells the page when the part of the stack in view changes. */
    struct StackViewport : juce::Viewport
    {
        std::function<void()> onVisibleAreaChanged;
        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onVisibleAreaChanged != nullptr)
                onVisibleAreaChanged();
        }
    };

    void applyModelChange();
    void refreshBlocksInView();

    const Page kind;
    const bool withRefresh;
    juce::String signature;
    StackViewport viewport;
    std::unique_ptr<juce::Component> content;
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<LayoutEntry> layout;
    std::vector<bool> refreshWaiting;   // parallel to layout
    std::unique_ptr<face::CanonButton> refreshButton;
    std::vector<std::unique_ptr<face::ChipButton>> chips;
    bool changePending = false;
    bool building = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageBase)
};

} // namespace brisel::orvolite::ui
