/*
 * Adds a two-step uninstall to a table row: pressing UNINSTALL sets confirming, which swaps the
 * row's words for a question, and the second press calls the model. The handlers change confirming
 * and then call refresh(), where a derived row is expected to run readUninstallState,
 * showUninstallControls and layoutActions. That order matters: the first settles the state, the
 * second turns it into visibility, and the third places what is visible.
 */
#include "pages/UninstallableRow.h"

#include "pages/PageDrawing.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int actionHeight = 32;
    constexpr int mutedHeight = 15;
    constexpr int wordGap = 24;     // between UNINSTALL and the primary word
    constexpr int keepItGap = 12;
    constexpr float dimmed = 0.45f; // UNINSTALL while it cannot be done yet
}

void setUpMuted (brisel::ui::orvo::OrvoMutedTextButton& button)
{
    button.underline = true;
    button.justification = juce::Justification::centredLeft;
    button.hotColour = juce::Colours::white;
}

UninstallableRow::UninstallableRow (OrvoModel& m, const CatalogCard& c, std::vector<TableColumn> cols,
                                    const juce::String& primaryText)
    : TableRow (m, c.id, std::move (cols)), primary (2, primaryText, 10.0f)
{
    primary.setComponentID ("primary");
    uninstallWord.setComponentID ("uninstall");
    keepIt.setComponentID ("keepIt");
    confirmUninstall.setComponentID ("confirmUninstall");

    setUpMuted (keepIt);
    confirmUninstall.style = brisel::ui::orvo::OrvoActionButton::Danger;

    addAndMakeVisible (primary);
    // These three start hidden; showUninstallControls reveals them once the state has been read.
    addChildComponent (uninstallWord);
    addChildComponent (keepIt);
    addChildComponent (confirmUninstall);

    uninstallWord.onClick = [this] { confirming = true; refresh(); };
    keepIt.onClick = [this] { confirming = false; refresh(); };

    confirmUninstall.onClick = [this]
    {
        // The question closes and the row refreshes before the model is called, and nothing here
        // touches the row afterwards.
        confirming = false;
        refresh();
        model.uninstallProduct (productId);
    };
}

bool UninstallableRow::readUninstallState (bool busy, bool uninstallable)
{
    uninstallState = uninstallable ? model.uninstallState (productId) : 0;
    const bool uninstalling = model.uninstallingProductId.isNotEmpty() && model.uninstallingProductId == productId;

    // Without this, a question opened earlier would stay up after the row became busy.
    if (busy || uninstalling || uninstallState == 0)
        confirming = false;

    return uninstalling;
}

void UninstallableRow::showUninstallControls (bool offered)
{
    // State 0 hides the word, 1 enables it, and another value shows it dimmed and disabled.
    uninstallWord.setVisible (offered && uninstallState != 0 && ! confirming);
    uninstallWord.setEnabled (uninstallState == 1);
    uninstallWord.setAlpha (uninstallState == 1 ? 1.0f : dimmed);
    keepIt.setVisible (confirming);
    confirmUninstall.setVisible (confirming);
}

void UninstallableRow::layoutActions (juce::Rectangle<int> cell)
{
    const auto e = cell.getY() + cell.getHeight() / 2;

    if (confirming)
    {
        // For a cell at y 0 with height 59, e is 29, so this button spans 13 to 45 and KEEP IT 22
        // to 37.
        const auto w = juce::jmin (actionButtonWidth (confirmUninstall), cell.getWidth());
        confirmUninstall.setBounds (cell.getRight() - w, e - actionHeight / 2, w, actionHeight);
        const auto kw = brisel::ui::textButtonWidth (keepIt);
        keepIt.setBounds (confirmUninstall.getX() - kw - keepItGap, e - 7, kw, mutedHeight);
        return;
    }

    const auto w = primary.getIdealWidth();
    const auto h = primary.getIdealHeight();
    primary.setBounds (cell.getRight() - w, e - h / 2, w, h);

    // Visibility must be settled before layout, because a hidden word keeps its old bounds.
    if (uninstallWord.isVisible())
    {
        const auto uw = uninstallWord.getIdealWidth();
        const auto uh = uninstallWord.getIdealHeight();
        uninstallWord.setBounds (primary.getX() - uw - wordGap, e - uh / 2, uw, uh);
    }
}

void UninstallableRow::paintQuestion (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (const auto* c = card())
        drawFitted (g, brisel::ui::monoFont (12.0f, 0.0f), dangerColour,
                    "REMOVE " + c->name.toUpperCase() + " FROM THIS COMPUTER?", area, juce::Justification::centredLeft);
}

} // namespace brisel::orvolite::ui
