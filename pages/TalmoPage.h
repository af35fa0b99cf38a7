#pragma once

#include "pages/PageBase.h"
#include "store/CanonButton.h"
#include "store/ProductState.h"

#include <memory>
#include <vector>

namespace brisel::orvolite::ui
{

/** The text laid out as one run in the font and colour, top-left, with extra line spacing in px,
    word-wrapped to max (1, width). Callers use its height (rounded up) and draw it into a box. */
juce::TextLayout layoutParagraph (const juce::String& text, const juce::Font& font, juce::Colour colour,
                                  float width, float lineSpacing);

/** The Talmo card: the catalogue's own card when the manifest lists Talmo, else the one the model
    keeps beside the catalogue; null before a round produced either. */
const CatalogCard* findTalmoCard (const OrvoModel& model);

/** The Talmo install panel: a status word, a bar while the installer downloads, where the
    application lives, and the buttons of its state. Its buttons are made once; the page makes a new
    panel whenever the state they depend on changes. UNINSTALL asks first (KEEP IT / UNINSTALL). */
class TalmoActionPanel : public juce::Component
{
public:
    explicit TalmoActionPanel (OrvoModel& model);

    void paint (juce::Graphics& g) override;
    void resized() override;

    void rebuildButtons();
    face::CanonButton& addButton (int kind, const juce::String& text, std::function<void()> action);

    juce::String statusText() const;
    juce::Colour statusColour() const;
    bool isBusy() const;
    int preferredHeight (int width) const;

    /** The question is shown in place of the state's buttons. */
    bool isConfirming() const { return confirming; }

    OrvoModel& model;
    std::vector<std::unique_ptr<face::CanonButton>> buttons;
    face::CanonButton keepIt { face::CanonButton::secondary, "KEEP IT" };
    face::CanonButton confirmUninstall { face::CanonButton::danger, "UNINSTALL" };

    static constexpr juce::uint32 talmoAccent = 0xff4dd6e8;

private:
    juce::String description() const;
    void setConfirming (bool shouldConfirm);

    bool confirming = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoActionPanel)
};

class TalmoAboutBlock;
class TalmoFilmBlock;

/** Page 8: the long product page of the Talmo assistant, with its install panel. */
class TalmoPage : public PageBase
{
public:
    explicit TalmoPage (OrvoModel& model);

    bool hidesHeader() const override { return true; }
    int headerHeight() const override { return 0; }
    juce::String kicker() const override { return "TALMO"; }
    juce::String subtitle() const override;
    juce::Colour accentColour() const override;
    juce::String breadcrumb() const override;
    std::vector<face::Fact> facts() const override;
    juce::String stateSignature() const override;
    void buildBlocks() override;

    /** Logs the press and opens the product video's embed address in the browser. */
    static void openTalmoVideo();

    /** The panel of the current about block; null before the first build. */
    TalmoActionPanel* getPanel() const;

private:
    TalmoAboutBlock* aboutBlock = nullptr;
    TalmoFilmBlock* filmBlock = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalmoPage)
};

/** The bytes of an embedded picture found by its file name, decoded; null when missing or damaged. */
juce::Image embeddedPicture (const juce::String& fileName);

} // namespace brisel::orvolite::ui
