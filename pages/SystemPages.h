#pragma once

#include "pages/PageBase.h"
#include "store/CanonButton.h"
#include "store/WordButton.h"

#include <functional>
#include <memory>

namespace brisel::orvolite::ui
{

/** A row of secondary CanonButtons with an optional trailing word button. 66 px high; draws nothing. */
class ButtonRowBlock : public Block
{
public:
    ButtonRowBlock() = default;

    int heightForWidth (int) const override { return 66; }
    void resized() override;

    /** Appends a secondary button with that text and click action. */
    face::CanonButton& addButton (const juce::String& text, std::function<void()> action);

    /** Makes the word the row's trailing button (owned, shown after the others). */
    void setTrailingWord (std::unique_ptr<face::WordButton> word);

    std::vector<std::unique_ptr<face::CanonButton>> buttons;
    std::unique_ptr<face::WordButton> trailingWord;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonRowBlock)
};

/** The launch-intro switch: LAUNCH INTRO, ON or OFF, and TURN OFF → / TURN ON →, which writes
    "intro_enabled". It keeps no copy of the preference. 46 px high. */
class IntroRowBlock : public Block
{
public:
    IntroRowBlock();

    int heightForWidth (int) const override { return 46; }
    void paint (juce::Graphics& g) override;
    void resized() override;
    void refresh() override;

    face::WordButton button { 1, {}, 11.0f };

private:
    void toggle();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntroRowBlock)
};

/** A clickable support card: title, value and a drawn button text; a release inside runs the action.
    112 px high. */
class SupportBlock : public Block
{
public:
    SupportBlock (const juce::String& title, std::function<juce::String()> value,
                  const juce::String& buttonText, std::function<void()> action);

    int heightForWidth (int) const override { return 112; }
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    const juce::String title;
    const std::function<juce::String()> value;
    const juce::String buttonText;
    const std::function<void()> action;
    bool hovered = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SupportBlock)
};

/** Page 5: the account, the program, the launch intro and the program's folders. Never rebuilt by a
    model change: its rows read what they show while they paint. */
class SettingsPage : public PageBase
{
public:
    explicit SettingsPage (OrvoModel& model);

    void buildBlocks() override;
    juce::String stateSignature() const override { return "settings"; }
    juce::String kicker() const override         { return "SYSTEM"; }
    juce::String subtitle() const override       { return "SETTINGS"; }
    juce::String breadcrumb() const override     { return "ACCOUNT / ORVO / DATA"; }
    std::vector<face::Fact> facts() const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};

/** Page 6: documentation, e-mail support, the device id and the diagnostic log. */
class SupportPage : public PageBase
{
public:
    explicit SupportPage (OrvoModel& model);

    void buildBlocks() override;
    juce::String stateSignature() const override { return "support"; }
    juce::String kicker() const override         { return "SYSTEM"; }
    juce::String subtitle() const override       { return "SUPPORT"; }
    juce::String breadcrumb() const override     { return "DOCS / EMAIL / DEVICE"; }
    std::vector<face::Fact> facts() const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SupportPage)
};

/** The full path of the program's log file in the per-user data folder. */
juce::File logFileLocation();

/** Opens the folder in the file manager, creating it (with its parents) when it is not a folder. */
void openFolderCreating (const juce::File& folder);

} // namespace brisel::orvolite::ui
