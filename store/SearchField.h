#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brisel::orvolite::ui
{

/** A one-line search box: a magnifier on the left, the editor, and a clear cross on the right while
    there is text. Message thread. */
class SearchField : public juce::Component
{
public:
    SearchField();
    ~SearchField() override;

    /** Called with the new text after every edit, and with "" when the clear cross empties it. */
    std::function<void (const juce::String&)> onChange;
    /** Called when Escape is pressed in the editor. */
    std::function<void()> onEscape;

    /** Stores the placeholder and shows it in the editor while it is empty; nothing when unchanged. */
    void setPlaceholder (const juce::String& text, juce::Colour colour = juce::Colour (0xff9da1a9));

    juce::String getText() const { return editor.getText(); }

    /** The editor itself: owners empty it without a notification (then call resized and repaint)
        and name it. */
    juce::TextEditor& getEditor() { return editor; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** The width of the clear cross's live strip at the right edge. */
    static constexpr int clearZoneWidth = 35;

private:
    /** Draws no well and no outline: the field paints its own. */
    struct NoWell : public juce::LookAndFeel_V4
    {
        void fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&) override {}
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    };

    struct FieldEditor : public juce::TextEditor
    {
        std::function<void()> onFocusChange;

        void focusGained (FocusChangeType cause) override;
        void focusLost (FocusChangeType cause) override;
    };

    void textChanged();

    NoWell noWell;
    FieldEditor editor;
    juce::String placeholder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchField)
};

} // namespace brisel::orvolite::ui
