#pragma once

#include "model/OrvoModel.h"
#include "store/OrvoPageComponent.h"
#include "store/Tween.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

namespace brisel::orvolite::face
{
class OrvoChromeBar;
class OrvoDock;
class OrvoStageScreen;
}

namespace brisel::orvolite
{

/** The signed-in half of the window: the page being shown, the download dock along the bottom and
    the product's scene picture behind the library and store stage. Page switches asked for by pages
    are posted, so a page is never deleted inside its own callback. Message thread. */
class OrvoMainView : public juce::Component,
                     public OrvoModel::Listener,
                     public juce::Timer
{
public:
    /** The model is owned by the application's root and must outlive the view. Shows page 0. */
    explicit OrvoMainView (OrvoModel& model);
    ~OrvoMainView() override;

    /** Called at once when a page asks to sign out. */
    std::function<void()> onSignOut;
    /** Called (posted) when the service refused the stored session. */
    std::function<void()> onSessionRenewed;

    void showPage (ui::Page page);
    /** showPage, then a catalogue refresh when refresh is true. */
    void showPageAndRefresh (ui::Page page, bool refresh);

    /** Not owned; may be null. Sets the bar's word for the current page. */
    void setChromeBar (face::OrvoChromeBar* bar);

    /** Hands the session to the model and shows page 0. */
    void signIn (const juce::String& email, const juce::String& token);
    void signOut();
    void stopDownloadsForSignOut();

    OrvoModel& getModel() noexcept { return model; }
    ui::Page getCurrentPage() const noexcept { return currentPage; }
    /** The page shown now (the framework's empty page when the factory had none); never null. */
    ui::OrvoPageComponent* getPage() const noexcept { return page.get(); }
    /** The stage screen on pages 0 and 1, else null. */
    face::OrvoStageScreen* getStageScreen() const noexcept;
    face::OrvoDock& getDock() noexcept { return *dock; }

    const juce::String& getBackdropId() const noexcept { return backdropId; }
    const juce::String& getPreviousBackdropId() const noexcept { return previousBackdropId; }
    float getBackdropFade() const noexcept { return backdropFade.value; }

    void modelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    void updateDownloadIndicator();
    void postDownloadIndicator();
    void backdropChanged();

    juce::String backdropId;
    juce::String previousBackdropId;
    face::Tween backdropFade;
    juce::uint32 lastTick = 0;
    OrvoModel& model;
    face::OrvoChromeBar* chromeBar = nullptr;
    std::unique_ptr<face::OrvoDock> dock;
    std::unique_ptr<ui::OrvoPageComponent> page;
    ui::Page currentPage = ui::Page::myProducts;
    bool indicatorPending = false;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoMainView)
};

namespace face
{

/** The stage backdrop: the picture filling area (cropped), the previous one over it at its opacity,
    the veil and the bottom and right fades, all within clip. */
void drawStageBackdrop (juce::Graphics& g, juce::Rectangle<int> clip, juce::Rectangle<int> area,
                        const juce::Image& picture, bool dockShown, const juce::Image& previousPicture,
                        float previousOpacity);

} // namespace face

} // namespace brisel::orvolite
