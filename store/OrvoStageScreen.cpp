/*
 * Lays out the stage's rail, plate, face and shelf tiles and decides when they are rebuilt. Model
 * and feed changes and new selections set rebuildPending and post one rebuild, while a scene
 * picture change only repaints. resized() works in unscaled units and, on large store pages,
 * enlarges the result with a transform shared by the two viewports and the rail's ground and edge.
 * The host supplies the height through setAvailableHeight().
 */
#include "store/OrvoStageScreen.h"

#include "model/SceneCache.h"
#include "store/NotesPanel.h"
#include "store/RailGround.h"
#include "store/ShelfTile.h"
#include "store/StagePlate.h"
#include "store/StageRail.h"

namespace brisel::orvolite::face
{

namespace
{
    constexpr int wideStage = 1998;         // store pages wider than this grow
    constexpr int tallStage = 920;
    constexpr float largestScale = 1.6f;
    constexpr int widestContent = 1440;
    constexpr int compactBelow = 900;
    constexpr int compactShelf = 88;
    constexpr int fullShelf = 176;
    constexpr int plateHeight = 608;
    constexpr int shelfTop = 652;           // the shelf band's top below the stage top
    constexpr int railWidth = 272;
    constexpr int faceLeft = 336;           // the face and the shelf band start here
    constexpr int smallestFace = 200;

    void setUpViewport (juce::Viewport& viewport)
    {
        // Hides both bars but still lets the content scroll vertically.
        viewport.setScrollBarsShown (false, false, true, false);
    }
}

OrvoStageScreen::OrvoStageScreen (OrvoModel& modelToUse, bool storeModeToUse)
    : model (modelToUse), storeMode (storeModeToUse), videoHosts (videoHostsFromSettings())
{
    setOpaque (false);
    setUpViewport (stageViewport);
    setUpViewport (railViewport);

    stageContent = std::make_unique<juce::Component>();
    // Blank parts of the content let clicks through, while its children still receive them.
    stageContent->setInterceptsMouseClicks (false, true);
    rail = std::make_unique<StageRail>();
    plate = std::make_unique<StagePlate>();
    stageFace = std::make_unique<StageFace> (model, videoHosts);
    railGround = std::make_unique<RailGround>();
    railEdge = std::make_unique<RailEdge>();
    notesPanel = std::make_unique<NotesPanel>();

    // The false leaves ownership with the unique_ptr members; the viewports must not delete their
    // content.
    stageViewport.setViewedComponent (stageContent.get(), false);
    railViewport.setViewedComponent (rail.get(), false);
    rail->onLayoutChanged = [this] { resized(); };

    // The order added is the stacking order: stage, rail ground, rail, rail edge, then the hidden
    // notes panel on top.
    addAndMakeVisible (stageViewport);
    addAndMakeVisible (*railGround);
    addAndMakeVisible (railViewport);
    addAndMakeVisible (*railEdge);
    addChildComponent (*notesPanel);
    stageContent->addAndMakeVisible (*plate);

    model.addListener (this);
    SceneCache::instance().changes.addChangeListener (this);
    model.feed.addChangeListener (this);

    rebuild();
}

OrvoStageScreen::~OrvoStageScreen()
{
    // Listeners go first so no callback meets half-destroyed children. The viewports then let go
    // of their content before it is deleted.
    model.feed.removeChangeListener (this);
    SceneCache::instance().changes.removeChangeListener (this);
    model.removeListener (this);

    railViewport.setViewedComponent (nullptr, false);
    stageViewport.setViewedComponent (nullptr, false);
    notesPanel.reset();
    tiles.clear();
    stageFace.reset();
    plate.reset();
    rail.reset();
    stageContent.reset();
    railEdge.reset();
    railGround.reset();
}

void OrvoStageScreen::modelChanged()
{
    postRebuild();
}

void OrvoStageScreen::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &model.feed)
        postRebuild();
    else
        repaint();
}

void OrvoStageScreen::postRebuild()
{
    if (rebuildPending)
        return;

    rebuildPending = true;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<OrvoStageScreen> (this)]
    {
        // The pointer is null once the screen is deleted, and a flag cleared in the meantime makes
        // this call do nothing.
        if (safe != nullptr && safe->rebuildPending)
            safe->rebuild();
    });
}

void OrvoStageScreen::selectProduct (const juce::String& id)
{
    if (id == selectedId)
        return;

    selectedId = id;

    if (onSelectionChanged != nullptr)
        onSelectionChanged (selectedId);

    // The rail row that called this is still on the stack: the rebuild waits for the next turn.
    postRebuild();
}

void OrvoStageScreen::setAvailableHeight (int height)
{
    if (height == availableHeight)
        return;

    availableHeight = height;
    resized();
}

void OrvoStageScreen::resized()
{
    if (stageContent == nullptr)
        return;

    notesPanel->setBounds (getLocalBounds());

    const int width = getWidth();
    const int h0 = availableHeight > 0 ? availableHeight : getHeight();

    float s = 1.0f;
    // The tighter direction decides: 2400 by 1200 gives min(1.201, 1.304) = 1.201, so the layout
    // is done at 1998 by 999 and scaled back up.
    if (storeMode && width > wideStage && h0 > 0)
        s = juce::jlimit (1.0f, largestScale, juce::jmin ((float) width / (float) wideStage, (float) h0 / (float) tallStage));

    const int w = juce::roundToInt ((float) width / s);
    const int hs = juce::roundToInt ((float) getHeight() / s);
    const int hv = juce::roundToInt ((float) h0 / s);
    stageViewport.setBounds (0, 0, w, hs);

    const int contentW = juce::jmin (w, widestContent);
    const int margin = juce::roundToInt ((float) (w - contentW) / 2.0f);

    const bool compact = hv > 0 && hv < compactBelow;
    const int shelfH = compact ? compactShelf : fullShelf;
    // 852 with the full shelf, 764 with the compact one. A lower viewport scrolls; a higher one
    // centres the stage, so 999 puts top at 73.
    const int stageH = shelfH + shelfTop + 24;

    stageContent->setBounds (0, 0, width, juce::jmax (stageH, hv));
    const int top = juce::jmax (0, hv - stageH) / 2;

    const int railTop = top + 24;
    int room = juce::jmax (0, juce::jmin (hv, hs) - 24 - railTop);
    // When scaled, the rail stops level with the shelf's bottom edge: 24 + 628 equals shelfTop.
    if (s > 1.0f)
        room = juce::jmax (0, juce::jmin (room, shelfH + 628));

    if (rail->getWidth() != railWidth)
        rail->setSize (railWidth, rail->getHeight());
    // Keeps the current y, because the viewport scrolls by moving the rail and resetting it would
    // jump to the top.
    rail->setBounds (0, rail->getY(), railWidth, rail->getContentHeight());
    const juce::Rectangle<int> railArea (margin + 24, railTop, railWidth, juce::jmin (room, rail->getHeight()));
    railViewport.setBounds (railArea);
    railGround->setBounds (railArea);
    railEdge->setBounds (railArea);

    const int plateW = juce::jlimit (440, 600, contentW - 840);
    plate->setBounds (margin + contentW - 28 - plateW, top, plateW, plateHeight);

    // Content 1440 wide gives 430 and 1200 gives 350. Below 1050 less than smallestFace is left,
    // so the face is hidden.
    const int faceW = juce::jmin (contentW - 28 - plateW - 46 - faceLeft, 430);
    if (faceW >= smallestFace)
    {
        // The face joins the content the first time it fits; later layouts only switch its
        // visibility.
        if (stageFace->getParentComponent() == nullptr)
            stageContent->addChildComponent (*stageFace);

        stageFace->setBounds (margin + faceLeft, top, faceW, plateHeight);
        stageFace->setVisible (true);
    }
    else
    {
        stageFace->setVisible (false);
    }

    // Sized for two tiles: at 1440 each is 530, and the second ends at 1412, level with the
    // plate's right edge.
    const int tileW = juce::jlimit (0, 530, (contentW - 28 - faceLeft - 16) / 2);
    for (int i = 0; i < tiles.size(); ++i)
    {
        tiles[i]->setBounds (margin + faceLeft + i * (tileW + 16), top + shelfTop, tileW, shelfH);
        tiles[i]->setCompact (compact);
    }

    // The identity transform matters too: it undoes the scale when the window shrinks again.
    const auto transform = s > 1.0f ? juce::AffineTransform::scale (s) : juce::AffineTransform();
    for (auto* c : { (juce::Component*) &stageViewport, (juce::Component*) &railViewport,
                     (juce::Component*) railGround.get(), (juce::Component*) railEdge.get() })
        c->setTransform (transform);
}

} // namespace brisel::orvolite::face
