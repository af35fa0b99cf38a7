/*
 * Fills the settings and support pages with rows that pair a value with an action. Most values are
 * passed as functions rather than finished texts, so a row can ask for the current one whenever it
 * needs it. Clicks go to the model, the desktop shell or the configured addresses; only signing
 * out is posted, because it replaces the page. The launch intro row keeps no copy of its switch
 * and reads the stored setting each time.
 */
#include "pages/SystemPages.h"

#include "account/VersionText.h"
#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "base/Prefs.h"
#include "model/InstallerFile.h"
#include "pages/KeyValueBlock.h"
#include "pages/PageAddresses.h"
#include "pages/PageDrawing.h"
#include "pages/PageServices.h"
#include "pages/SectionLabelBlock.h"
#include "platform/Folders.h"
#include "platform/Shell.h"
#include "toolkit/BuildNumber.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int buttonTop = 26;
    constexpr int buttonHeight = 40;
    constexpr int buttonGap = 24;
    constexpr int labelWidth = 284;
    constexpr int valueLeft = 296;
    constexpr int wideRow = 1112;           // the same button geometry as a KeyValueBlock
    constexpr int wideButtonRight = 776;
    constexpr int supportGap = 16;

    const juce::Colour grey (0xff9da1a9);
    const juce::Colour light (0xffe8e9ec);
    const juce::Colour rule (0xff26282e);
    const juce::Colour cyan (0xff81e3ff);
    const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));   // U+2192

    // The text names what a click will do, not the present state: while the intro is on it reads
    // "TURN OFF" and the arrow.
    juce::String introButtonText()
    {
        return (prefs::isIntroEnabled() ? "TURN OFF" : "TURN ON") + juce::String (" ") + arrow;
    }

    juce::String buildText()
    {
        // A version without a build number above 0 shows the placeholder text instead of "0".
        const auto build = buildNumberOf (appVersion);
        return build > 0 ? juce::String (build) : noValueText;
    }

    /** Calls the page's onSignOut after the click that asked for it has returned: signing out
        replaces the page, which must not happen inside its own button's callback. */
    void postSignOut (PageBase& page)
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PageBase> (&page)]
        {
            if (auto* p = safe.getComponent())
                if (p->onSignOut != nullptr)
                    p->onSignOut();
        });
    }
} // namespace

juce::File logFileLocation()
{
    // Only names the place; the file need not exist yet, so callers check before they open it.
    return platform::dataFolder().getChildFile (logFileName);
}

void openFolderCreating (const juce::File& folder)
{
    // createDirectory() also makes missing parent folders, so the button works before anything has
    // been stored there.
    if (! folder.isDirectory())
        folder.createDirectory();

    platform::shell().openFolder (folder);
}

//==============================================================================
face::CanonButton& ButtonRowBlock::addButton (const juce::String& text, std::function<void()> action)
{
    auto button = std::make_unique<face::CanonButton> (face::CanonButton::secondary, text);
    button->setComponentID (text);
    button->onClick = std::move (action);
    addAndMakeVisible (*button);
    // The buttons are held by pointer, so the returned reference stays valid when the vector
    // grows. Nothing is placed here: resized() does that once the block gets its bounds, which is
    // why pages add the buttons before they hand the block to addBlock().
    buttons.push_back (std::move (button));
    return *buttons.back();
}

void ButtonRowBlock::setTrailingWord (std::unique_ptr<face::WordButton> word)
{
    // Takes ownership and deletes an earlier word; null simply removes it.
    trailingWord = std::move (word);

    if (trailingWord != nullptr)
        addAndMakeVisible (*trailingWord);
}

void ButtonRowBlock::resized()
{
    int x = 0;

    for (auto& button : buttons)
    {
        const auto w = button->getIdealWidth();
        button->setBounds (x, buttonTop, w, buttonHeight);
        x += w + buttonGap;
    }

    if (trailingWord != nullptr)
    {
        const auto ww = trailingWord->getIdealWidth();
        const auto wh = trailingWord->getIdealHeight();
        // The word follows the last button after the usual gap and is centred on the button row: a
        // word 14 high starts at 26 + (40 - 14) / 2 = 39.
        trailingWord->setBounds (x, buttonTop + (buttonHeight - wh) / 2, ww, wh);
    }
}

//==============================================================================
IntroRowBlock::IntroRowBlock()
{
    button.setComponentID ("introSwitch");
    button.setTitle ("Launch intro");
    button.onClick = [this] { toggle(); };
    addAndMakeVisible (button);
    button.setButtonText (introButtonText());
    resized();
}

void IntroRowBlock::toggle()
{
    const bool wasOn = prefs::isIntroEnabled();
    prefs::setValue ("intro_enabled", ! wasOn);
    // The log names the new state, so wasOn being true gives "OFF". The refresh() after it reads
    // the setting back, so the row shows what is stored rather than what was asked for.
    logRedacted (juce::String ("[Intro] settings switch -> ") + (wasOn ? "OFF" : "ON"));
    refresh();
}

void IntroRowBlock::refresh()
{
    button.setButtonText (introButtonText());
    // The two button texts differ in length and the button is placed by its width, so it must be
    // laid out again before the repaint.
    resized();
    repaint();
}

void IntroRowBlock::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto bw = button.getIdealWidth();
    const auto bh = button.getIdealHeight();
    // In a row of 1112 or more the button's left edge stands at 776, unless the button would then
    // run over the end: a width of 90 gives min (1022, 776) = 776. A narrower row puts it at the
    // right end, so 1000 gives 910.
    const auto x = w >= wideRow ? juce::jmin (w - bw, wideButtonRight) : juce::jmax (0, w - bw);
    button.setBounds (x, (h - 1) / 2 - bh / 2, bw, bh);
}

void IntroRowBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The lowest pixel line belongs to the rule, so the texts are centred in the height above it,
    // as the button is in resized().
    const auto r = juce::jmax (0, h - 1);

    drawFitted (g, brisel::ui::monoFont (10.0f, 1.2f), grey, "LAUNCH INTRO", { 0, 0, labelWidth, r },
                juce::Justification::centredLeft);

    // The value may run from 296 to 12 px before the button: with the button at 776 that leaves
    // 776 - 12 - 296 = 468. This relies on resized() having placed the button. The clamps keep the
    // width from going negative in a narrow row.
    const auto valueWidth = juce::jmax (0, w - juce::jmax (0, w - button.getX() + 12) - valueLeft);
    drawFitted (g, brisel::ui::monoFont (13.0f, 0.26f), light, prefs::isIntroEnabled() ? "ON" : "OFF",
                { valueLeft, 0, valueWidth, r }, juce::Justification::centredLeft);

    g.setColour (rule);
    g.fillRect (0, h - 1, w, 1);
}

//==============================================================================
SupportBlock::SupportBlock (const juce::String& t, std::function<juce::String()> v,
                            const juce::String& b, std::function<void()> a)
    : title (t), value (std::move (v)), buttonText (b), action (std::move (a))
{
    setComponentID (t);
}

void SupportBlock::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SupportBlock::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SupportBlock::mouseUp (const juce::MouseEvent& e)
{
    // The whole block acts as the button. The action runs on release and only inside the block, so
    // a user can press, drag out and let go without triggering it.
    if (action != nullptr && getLocalBounds().contains (e.getPosition()))
        action();
}

void SupportBlock::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // 26 px of padding on each side.
    const auto iw = juce::jmax (0, w - 52);
    const auto lx = 26;

    if (hovered)
        g.fillAll (juce::Colour (0xff1e2024));

    g.setColour (rule);
    g.drawRect (getLocalBounds(), 1);

    const auto titleFont = brisel::ui::monoFont (13.0f, 0.26f);
    const auto valueFont = brisel::ui::monoFont (10.0f, 1.2f);
    // The arrow is a single sign, so it gets a larger font and no letter spacing; words get the
    // smaller, spaced one.
    const auto buttonFont = buttonText == arrow ? brisel::ui::monoFont (13.0f, 0.0f)
                                                : brisel::ui::monoFont (11.0f, 1.54f);

    const auto bw = juce::roundToInt (brisel::ui::textWidth (buttonFont, buttonText));
    // The title and value stop 18 px before the button text, which is measured first for that
    // reason.
    const auto tw = juce::jmax (0, iw - bw - 18);
    const auto th = juce::roundToInt (titleFont.getHeight());
    const auto vh = juce::roundToInt (valueFont.getHeight());
    // Centres title, gap of 8 and value as one group: for h 80, th 17 and vh 13 the title starts
    // at 21, the value at 46 and ends at 59, leaving 21 below.
    const auto ty = (h - vh - th - 8) / 2;

    drawFitted (g, titleFont, juce::Colours::white, title, { lx, ty, tw, th }, juce::Justification::centredLeft);
    // The value is asked for on every paint, so a repaint is enough to show a change. A block
    // without a value function leaves the line blank.
    drawFitted (g, valueFont, grey, value != nullptr ? value() : juce::String(), { lx, ty + th + 8, tw, vh },
                juce::Justification::centredLeft);
    drawFitted (g, buttonFont, cyan, buttonText, { lx, 0, iw, h }, juce::Justification::centredRight);
}

//==============================================================================
SettingsPage::SettingsPage (OrvoModel& m) : PageBase (m, Page::settings, true) {}

std::vector<face::Fact> SettingsPage::facts() const
{
    // The header asks for these facts on every paint, so the account follows the model without a
    // rebuild.
    return { { "ORVO", versionToThreeParts (appVersion) },
             { "BUILD", buildText() },
             { "REQUIRES", "WINDOWS 10" },
             { "ARCHITECTURE", "WINDOWS 64-BIT" },
             { "ACCOUNT", model.email.toUpperCase() } };
}

void SettingsPage::buildBlocks()
{
    // The callbacks capture the model through this reference and not the page. The model outlives
    // the page, so the reference holds as long as the blocks do.
    auto& m = model;

    // All gaps on this page are 0, because a section label brings its own 30 px of space above the
    // text.
    addBlock (new SectionLabelBlock ("ACCOUNT"), 0);
    addBlock (new KeyValueBlock ("EMAIL", [&m] { return m.email.toUpperCase(); }, {}, {}), 0);

    // Filled through the raw pointer first; addBlock() then takes ownership.
    auto* account = new ButtonRowBlock();
    account->addButton ("EDIT ACCOUNT", [] { openWebLink (addresses::accountPage()); });
    auto signOut = std::make_unique<face::WordButton> (0, "SIGN OUT", 11.0f);
    signOut->setComponentID ("SIGN OUT");
    // Capturing the page is fine here because the word belongs to one of its blocks and goes with
    // it.
    signOut->onClick = [this] { postSignOut (*this); };
    account->setTrailingWord (std::move (signOut));
    addBlock (account, 0);

    addBlock (new SectionLabelBlock ("ORVO"), 0);
    addBlock (new KeyValueBlock ("VERSION", [] { return versionWithBuild (appVersion); }, {}, {}), 0);
    addBlock (new KeyValueBlock ("DEVICE ID", [] { return OrvoModel::deviceIdForDisplay(); }, "COPY",
                                 [&m] { m.copyDeviceId(); }), 0);
    // The system as the platform names it, not a fixed word of another system.
    addBlock (new KeyValueBlock ("SYSTEM", [] { return systemNameText(); }, {}, {}), 0);
    addBlock (new IntroRowBlock(), 0);

    addBlock (new SectionLabelBlock ("DATA"), 0);
    // The upper case is for display only; opening works out the folder anew with its real
    // spelling.
    addBlock (new KeyValueBlock ("INSTALLER FOLDER", [] { return downloadsFolder().getFullPathName().toUpperCase(); },
                                 "OPEN", [] { openDownloadsFolder(); }), 0);
    addBlock (new KeyValueBlock ("CONTENT FOLDER", [] { return platform::dataFolder().getFullPathName().toUpperCase(); },
                                 "OPEN", [] { openFolderCreating (platform::dataFolder()); }), 0);
    addBlock (new KeyValueBlock ("ARTWORK CACHE", [] { return OrvoModel::formatBytes (ArtworkCache::diskUsage()); },
                                 "CLEAR", [&m] { m.clearArtworkCache(); }), 0);

    auto* check = new ButtonRowBlock();
    // Does the same as the REFRESH button, so both texts and this row follow the one loading flag
    // of the model.
    check->addButton ("CHECK UPDATES", [&m] { m.refreshCatalogue(); });
    addBlock (check, 0);
}

//==============================================================================
SupportPage::SupportPage (OrvoModel& m) : PageBase (m, Page::support, true) {}

std::vector<face::Fact> SupportPage::facts() const
{
    // The addresses are read from their settings on each call, so a changed setting appears at the
    // next repaint.
    return { { "DOCS", addresses::withoutScheme (addresses::supportPage()) },
             { "EMAIL", addresses::supportEmail().toUpperCase() },
             { "DEVICE ID", OrvoModel::deviceIdForDisplay().toUpperCase() },
             { "ORVO", versionWithBuild (appVersion) } };
}

void SupportPage::buildBlocks()
{
    auto& m = model;

    addBlock (new SupportBlock ("DOCUMENTATION / FAQ", [] { return juce::String ("GUIDES, SETUP, TROUBLESHOOTING"); },
                                arrow, [] { openWebLink (addresses::supportPage()); }), 0);
    // From the second block on, 16 px separate the frames; the first sits directly at the top of
    // the stack.
    addBlock (new SupportBlock ("EMAIL SUPPORT", [] { return addresses::supportEmail().toUpperCase(); },
                                arrow, [] { addresses::openMail (addresses::supportEmail()); }), supportGap);
    addBlock (new SupportBlock ("DEVICE ID", [] { return OrvoModel::deviceIdForDisplay(); },
                                "COPY", [&m] { m.copyDeviceId(); }), supportGap);
    addBlock (new SupportBlock ("DIAGNOSTIC LOG", [] { return logFileLocation().getFullPathName().toUpperCase(); },
                                "OPEN", []
                                {
                                    const auto log = logFileLocation();

                                    // The location is worked out at the click and revealed only if
                                    // the log has been written; otherwise the click does nothing.
                                    if (log.existsAsFile())
                                        platform::shell().revealFile (log);
                                }), supportGap);
}

} // namespace brisel::orvolite::ui
