/*
 * Hosts one page at a time above the download dock and paints the scene picture behind the library
 * and store pages. showPage() builds the new page, wires its callbacks and swaps it in. resized()
 * then splits the height between page and dock and ends in backdropChanged(), which compares the
 * stage's selected id with backdropId and starts the cross-fade that the timer advances and
 * paint() draws. Model notifications are folded into one posted refresh of the chrome bar's
 * download mark. Posted lambdas carry a weak copy of alive, since the view may be gone when they
 * run.
 */
#include "store/OrvoMainView.h"

#include "base/LogRedaction.h"
#include "base/Prefs.h"
#include "model/SceneCache.h"
#include "pages/PageBase.h"
#include "pages/PageFactory.h"
#include "platform/Clock.h"
#include "store/CanonButton.h"
#include "store/OrvoChromeBar.h"
#include "store/OrvoDock.h"
#include "store/OrvoStageScreen.h"
#include "store/ProductState.h"
#include "store/ShelfPicks.h"

namespace brisel::orvolite
{

namespace
{
    constexpr int dockBand = 84;
    constexpr int crossFadeMs = 220;
    constexpr int rotationCycle = 1000000;
    const juce::Colour ground (0xff17181b);

    bool isStagePage (ui::Page page)
    {
        return page == ui::Page::myProducts || page == ui::Page::allProducts;
    }

    /** What a page kind shows while the factory has nothing for it: the framework's header and its
        empty line, no blocks. */
    class EmptyPage final : public ui::PageBase
    {
    public:
        EmptyPage (OrvoModel& modelToUse, ui::Page kindToUse) : ui::PageBase (modelToUse, kindToUse, false) {}
        void buildBlocks() override {}
    };

    // Returns the stored rotation and stores its successor, wrapping at rotationCycle: 5 returns 5
    // and stores 6, 999999 returns 999999 and stores 0. A missing, zero or negative value counts
    // as 0.
    int advanceShelfRotation()
    {
        int rotation = 0;
        const auto prefs = prefs::load();

        if (auto* object = prefs.getDynamicObject(); object != nullptr && object->hasProperty ("shelf_rotation"))
        {
            // Reduced as 64 bits before the cast, so a stored number too big for int still lands
            // in range: 3000000007 gives 7.
            const auto v = (juce::int64) object->getProperty ("shelf_rotation");
            rotation = v >= 1 ? (int) (v % rotationCycle) : 0;
        }

        if (! prefs::setValue ("shelf_rotation", (rotation + 1) % rotationCycle))
            logRedacted ("[Shell] shelf_rotation could not be stored");

        return rotation;
    }
}

OrvoMainView::OrvoMainView (OrvoModel& modelToUse)
    : model (modelToUse), alive (std::make_shared<bool> (true))
{
    backdropFade.durationMs = 150;
    setOpaque (true);

    // The dock has to exist before showPage() below, because resized() reads it without a null
    // check.
    dock = std::make_unique<face::OrvoDock> (model);
    addChildComponent (*dock);
    dock->onLayoutChanged = [this] { resized(); };
    dock->onHelp = [this] { showPage (ui::Page::support); };

    shelfRotation = advanceShelfRotation();

    model.addListener (this);

    std::weak_ptr<bool> weak = alive;
    model.onSessionRefused = [this, weak]
    {
        juce::MessageManager::callAsync ([this, weak]
        {
            // The token is tested before this is touched. The destructor runs on the same thread,
            // so the view cannot vanish between the test and the call.
            if (weak.lock() != nullptr && onSessionRenewed)
                onSessionRenewed();
        });
    };

    model.feed.startFetch();
    showPage (ui::Page::myProducts);
}

OrvoMainView::~OrvoMainView()
{
    // Expiring the token first turns callbacks still waiting in the message queue into no-ops. The
    // model outlives the view, so the listener and the handler that captures this are both taken
    // back.
    alive.reset();
    stopTimer();
    model.removeListener (this);
    model.onSessionRefused = nullptr;
    page.reset();
    dock.reset();
}

face::OrvoStageScreen* OrvoMainView::getStageScreen() const noexcept
{
    // The cast also covers the middle of showPage(), where currentPage is already the new kind
    // while page is still the old object or, on the first call, null.
    return isStagePage (currentPage) ? dynamic_cast<face::OrvoStageScreen*> (page.get()) : nullptr;
}

void OrvoMainView::showPage (ui::Page pageToShow)
{
    currentPage = pageToShow;
    model.rescanInstalled();

    std::unique_ptr<ui::OrvoPageComponent> next;
    std::weak_ptr<bool> weak = alive;

    if (isStagePage (pageToShow))
    {
        auto stage = std::make_unique<face::OrvoStageScreen> (model, pageToShow == ui::Page::allProducts);

        stage->onOpenInStore = [this, weak] (const juce::String&)
        {
            // Posted because showPage() deletes the stage that is making this call.
            juce::MessageManager::callAsync ([this, weak]
            {
                if (weak.lock() != nullptr)
                    showPage (ui::Page::allProducts);
            });
        };

        // Runs directly, as it replaces no page. A selection made inside the stage's constructor
        // came before this hook and is picked up by resized() below.
        stage->onSelectionChanged = [this] (const juce::String&) { backdropChanged(); };
        next = std::move (stage);
    }
    else
    {
        next = ui::createPage (pageToShow, model);

        if (next == nullptr)
        {
            auto empty = std::make_unique<EmptyPage> (model, pageToShow);
            empty->prepare();
            next = std::move (empty);
        }
    }

    next->onSignOut = [this]
    {
        if (onSignOut)
            onSignOut();
    };

    next->onNavigate = [this, weak] (ui::Page target)
    {
        juce::MessageManager::callAsync ([this, weak, target]
        {
            if (weak.lock() != nullptr)
                showPage (target);
        });
    };

    // The old page goes only once its successor exists; the dock stays in front.
    page = std::move (next);
    // Z-order 0 is the back; the default would put each new page over the dock, which was added
    // once in the constructor.
    addAndMakeVisible (*page, 0);

    if (chromeBar != nullptr)
        chromeBar->setNav (ui::navForPage (pageToShow));

    updateDownloadIndicator();
    // The new page has no bounds yet, and this call also brings the backdrop in line with it.
    resized();
    repaint();

    logRedacted ("[Shell] page -> " + ui::pageTitle (pageToShow));
}

void OrvoMainView::showPageAndRefresh (ui::Page pageToShow, bool refresh)
{
    showPage (pageToShow);

    if (refresh)
        model.refreshCatalogue();
}

void OrvoMainView::setChromeBar (face::OrvoChromeBar* bar)
{
    chromeBar = bar;

    if (chromeBar != nullptr)
        chromeBar->setNav (ui::navForPage (currentPage));
}

void OrvoMainView::signIn (const juce::String& email, const juce::String& token)
{
    model.signIn (email, token);
    showPage (ui::Page::myProducts);
}

void OrvoMainView::signOut()
{
    model.signOut();
}

void OrvoMainView::stopDownloadsForSignOut()
{
    model.stopDownloadsForSignOut();
}

void OrvoMainView::modelChanged()
{
    postDownloadIndicator();
}

void OrvoMainView::postDownloadIndicator()
{
    if (indicatorPending)
        return;

    indicatorPending = true;
    std::weak_ptr<bool> weak = alive;

    juce::MessageManager::callAsync ([this, weak]
    {
        if (weak.lock() == nullptr)
            return;

        // Cleared before the update, so a notification raised during it can post another.
        indicatorPending = false;
        updateDownloadIndicator();
    });
}

// The colour comes from the first card in model order that has a download. If that card has no
// accent the mark stays neutral grey, and later cards are not looked at.
void OrvoMainView::updateDownloadIndicator()
{
    if (chromeBar == nullptr)
        return;

    auto colour = juce::Colour (face::neutralGrey);

    for (const auto& card : model.cards)
    {
        if (model.downloadKindOf (card.id) == 0)
            continue;

        bool found = false;
        const auto accent = face::productAccent (card, found);

        if (found)
            colour = accent;

        break;
    }

    chromeBar->setDownloads (model.activeDownloadCount(), colour);
}

// The dock takes its band first and the page gets the rest: 700 high leaves 616 with the dock
// shown. A view lower than the band gives it all to the dock and leaves the page 0.
void OrvoMainView::resized()
{
    auto area = getLocalBounds();

    if (dock->getView().visible)
        dock->setBounds (area.removeFromBottom (juce::jmin (dockBand, area.getHeight())));

    if (page != nullptr)
    {
        page->setBounds (area);

        if (auto* stage = getStageScreen())
            stage->setAvailableHeight (area.getHeight());
    }

    backdropChanged();
}

// Fades only from one scene to another. Entering or leaving the stage pages has an empty id on one
// side, so the picture changes at once.
void OrvoMainView::backdropChanged()
{
    auto* stage = getStageScreen();
    const auto sceneId = stage != nullptr ? stage->getSelectedId() : juce::String();

    if (sceneId == backdropId)
        return;

    if (stage != nullptr && backdropId.isNotEmpty() && sceneId.isNotEmpty())
    {
        previousBackdropId = backdropId;
        // Restarts from full opacity even if an earlier fade is still running, because the old
        // picture is now a different one.
        backdropFade.value = backdropFade.from = backdropFade.to = 1.0f;
        backdropFade.setTarget (0.0f, crossFadeMs);

        // A tween already at rest would get no timer to end it, so the old picture is dropped
        // here.
        if (! backdropFade.isMoving())
        {
            backdropFade.value = 0.0f;
            previousBackdropId.clear();
        }
        else
        {
            face::startTweenTimer (*this, backdropFade, lastTick);
        }
    }

    backdropId = sceneId;
    repaint();
}

// Clearing the previous id at the end is what stops paint() from drawing the old picture.
void OrvoMainView::timerCallback()
{
    if (face::advanceTween (backdropFade, lastTick))
    {
        repaint();
        return;
    }

    stopTimer();
    previousBackdropId.clear();
    repaint();
}

void OrvoMainView::paint (juce::Graphics& g)
{
    auto* stage = getStageScreen();

    if (stage == nullptr)
    {
        g.fillAll (ground);
        return;
    }

    auto& scenes = face::SceneCache::instance();
    const auto* top = getTopLevelComponent();
    // The picture is laid out over the whole window, not just this view. With the view 50 below
    // the window's top, area starts at y -50 and the clip cuts off the rest.
    const auto area = top == this ? getLocalBounds() : getLocalArea (top, top->getLocalBounds());
    const auto previous = previousBackdropId.isNotEmpty() ? scenes.picture (previousBackdropId) : juce::Image();

    face::drawStageBackdrop (g, getLocalBounds(), area, scenes.picture (stage->getSelectedId()),
                             dock->isVisible(), previous, backdropFade.value);
}

//==============================================================================
namespace face
{

// Draws back to front: ground, picture, fading picture, veils, bottom fade, right fade. An invalid
// picture leaves the plain ground, so area is covered in either case.
void drawStageBackdrop (juce::Graphics& g, juce::Rectangle<int> clip, juce::Rectangle<int> area,
                        const juce::Image& picture, bool dockShown, const juce::Image& previousPicture,
                        float previousOpacity)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (clip);

    const auto x = (float) area.getX();
    const auto y = (float) area.getY();
    const auto w = (float) area.getWidth();
    auto h = (float) area.getHeight();

    g.setColour (ground);
    g.fillRect (area);

    const juce::RectanglePlacement cover (juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (picture.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (picture, area.toFloat(), cover);
    }

    if (previousPicture.isValid() && previousOpacity > 0.001f)
    {
        g.setOpacity (juce::jlimit (0.0f, 1.0f, previousOpacity));
        g.drawImage (previousPicture, area.toFloat(), cover);
    }

    // The two veils multiply: 0.66 * 0.58 lets about 38% of the picture through.
    g.setColour (ground.withAlpha (0.34f));
    g.fillRect (area);
    g.setColour (ground.withAlpha (0.42f));
    g.fillRect (area);

    if (h > 0.0f)
    {
        // For a height of 1000 the fade starts 380 down, reaches alpha 0.72 at 721 and 0.97 at the
        // bottom edge.
        const auto top = y + 0.38f * h;
        juce::ColourGradient fade (ground.withAlpha (0.0f), 0.0f, top, ground.withAlpha (0.97f), 0.0f, y + h, false);
        fade.addColour (0.55, ground.withAlpha (0.72f));
        g.setGradientFill (fade);
        g.fillRect (juce::Rectangle<float> (x, top, w, y + h - top));
    }

    // Shortens only the right fade, as the bottom one is already drawn. An area no taller than the
    // band makes h zero or negative, and the test below skips the fade.
    if (dockShown)
        h -= (float) dockBand;

    if (h > 0.0f)
    {
        // The fade starts at the same share of any width: 620 of 1440, or 310 of 720.
        const auto left = x + w * 620.0f / 1440.0f;
        juce::ColourGradient fade (ground.withAlpha (0.0f), left, 0.0f, ground.withAlpha (0.93f), x + w, 0.0f, false);
        fade.addColour (0.42, ground.withAlpha (0.72f));
        g.setGradientFill (fade);
        g.fillRect (juce::Rectangle<float> (left, y, x + w - left, h));
    }
}

} // namespace face

} // namespace brisel::orvolite
