#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

/** One text field of the sign-in card whose editor can be let go of and made again with the same
    text, place and state. Every live TextEditor keeps the framework's 10 Hz desktop mouse poll
    running, so the card lets go of its fields while the window sits in the tray. While released the
    field keeps answering with its text, visibility, bounds and enabled state. Message thread only. */
class CardField
{
public:
    /** setUp styles a new editor and wires its callbacks (called for every editor made). */
    explicit CardField (std::function<void (juce::TextEditor&)> setUp);
    ~CardField();

    /** Makes the editor and adds it to parent at the given child index. */
    void attach (juce::Component& parent, int childIndex);

    /** Deletes the editor, keeping what it held; nothing when already released. */
    void release();

    /** Makes the editor again with what it held before release; nothing when it exists. */
    void restore();

    bool isReleased() const noexcept                  { return editor == nullptr; }

    /** The editor, or nullptr while released. */
    juce::TextEditor* getEditor() const noexcept      { return editor.get(); }

    juce::String getText() const;
    bool isEmpty() const                              { return getText().isEmpty(); }
    void clear();

    void setEnabled (bool shouldBeEnabled);
    void setVisible (bool shouldBeVisible);
    bool isVisible() const noexcept                   { return visible; }
    void setBounds (juce::Rectangle<int> area);
    juce::Rectangle<int> getBounds() const noexcept   { return bounds; }
    void setAlpha (float newAlpha);

    /** Focuses the editor; nothing while released. */
    void grabKeyboardFocus();
    bool hasKeyboardFocus() const;

private:
    void make();

    std::function<void (juce::TextEditor&)> setUp;
    juce::Component* parent = nullptr;
    int childIndex = -1;
    std::unique_ptr<juce::TextEditor> editor;

    // What a released field keeps, and what a new editor starts with.
    juce::String text;
    int caret = 0;
    bool enabled = true;
    bool visible = true;
    juce::Rectangle<int> bounds;
    float alpha = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardField)
};
