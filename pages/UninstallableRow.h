#pragma once

#include "pages/TableRow.h"
#include "store/WordButton.h"
#include "toolkit/OrvoActionButton.h"
#include "toolkit/OrvoMutedTextButton.h"

namespace brisel::orvolite::ui
{

/** A table row whose product can be uninstalled from it: a primary word, an UNINSTALL word beside it
    and, once that is pressed, the question with KEEP IT / UNINSTALL in place of both. */
class UninstallableRow : public TableRow
{
public:
    UninstallableRow (OrvoModel& model, const CatalogCard& card, std::vector<TableColumn> columns,
                      const juce::String& primaryText);

    face::WordButton primary;
    face::WordButton uninstallWord { 0, "UNINSTALL", 10.0f };
    const juce::Colour dangerColour { 0xffff5252 };
    brisel::ui::orvo::OrvoMutedTextButton keepIt { "KEEP IT" };
    brisel::ui::orvo::OrvoActionButton confirmUninstall { "UNINSTALL" };
    bool confirming = false;
    int uninstallState = 0;

protected:
    /** Reads the uninstall state; the question closes while the product is busy, being uninstalled
        or cannot be uninstalled. Answers whether it is being uninstalled now. */
    bool readUninstallState (bool busy, bool uninstallable = true);

    /** The UNINSTALL word (when offered and not asking) and the question's buttons. */
    void showUninstallControls (bool offered);

    /** Lays out the question's buttons, or the primary word with UNINSTALL to its left, in the cell. */
    void layoutActions (juce::Rectangle<int> actionCell);

    /** The question in place of the cells it covers. */
    void paintQuestion (juce::Graphics& g, juce::Rectangle<int> area) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UninstallableRow)
};

/** A muted text button as the rows show it: underlined, left-aligned, white under the pointer. */
void setUpMuted (brisel::ui::orvo::OrvoMutedTextButton& button);

} // namespace brisel::orvolite::ui
