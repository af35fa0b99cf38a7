#pragma once

#include "store/CanonButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite::face
{

/** The modal release-notes box over the whole stage screen: closed by CLOSE or a press outside its
    520 x 420 box. Message thread. */
class NotesPanel : public juce::Component
{
public:
    static constexpr int boxWidth = 520;
    static constexpr int boxHeight = 420;

    NotesPanel();

    /** Shows the panel in front with this title and one paragraph per note. */
    void open (const juce::String& newTitle, const juce::StringArray& newNotes);

    juce::Rectangle<int> box() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String title;
    juce::StringArray notes;
    CanonButton closeButton { CanonButton::secondary, "CLOSE" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotesPanel)
};

} // namespace brisel::orvolite::face
