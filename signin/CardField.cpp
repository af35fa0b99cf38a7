/*
 * Keeps a text editor's content and state in plain members so that the editor can be destroyed and
 * made again. The setters store a value first and then pass it to the editor if there is one,
 * while make applies all the stored values to a new editor. release copies back just the text and
 * the caret, which change inside the editor. The parent is a plain pointer set by attach; restore
 * does nothing before that, and release still uses it.
 */
#include "signin/CardField.h"

CardField::CardField (std::function<void (juce::TextEditor&)> setUpToUse)
    : setUp (std::move (setUpToUse))
{
}

// The editor takes itself out of its parent as it goes, without telling the parent, which may be
// going too.
CardField::~CardField() = default;

void CardField::attach (juce::Component& parentToUse, int index)
{
    parent = &parentToUse;
    childIndex = index;

    if (editor == nullptr)
        make();
}

void CardField::make()
{
    editor = std::make_unique<juce::TextEditor>();

    if (setUp != nullptr)
        setUp (*editor);

    // Follows setUp so that the text takes the new font and restrictions. No notification is sent,
    // so remaking the editor does not look like typing.
    editor->setText (text, juce::dontSendNotification);
    editor->setCaretPosition (caret);
    editor->setEnabled (enabled);
    editor->setBounds (bounds);
    editor->setAlpha (alpha);
    editor->setVisible (visible);

    // addChildComponent leaves the visibility set above alone, so a hidden field comes back
    // hidden.
    if (parent != nullptr)
        parent->addChildComponent (editor.get(), childIndex);
}

void CardField::release()
{
    if (editor == nullptr)
        return;

    text = editor->getText();
    caret = editor->getCaretPosition();

    // Taken out first, so nothing reaches it while it goes.
    auto going = std::move (editor);

    // The member is already null here, so isReleased is true during the removal; the editor is
    // deleted when going leaves scope.
    if (parent != nullptr)
        parent->removeChildComponent (going.get());
}

void CardField::restore()
{
    if (editor == nullptr && parent != nullptr)
        make();
}

juce::String CardField::getText() const
{
    return editor != nullptr ? editor->getText() : text;
}

void CardField::clear()
{
    text.clear();
    caret = 0;

    if (editor != nullptr)
        editor->clear();
}

void CardField::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;

    if (editor != nullptr)
        editor->setEnabled (enabled);
}

void CardField::setVisible (bool shouldBeVisible)
{
    visible = shouldBeVisible;

    if (editor != nullptr)
        editor->setVisible (visible);
}

void CardField::setBounds (juce::Rectangle<int> area)
{
    bounds = area;

    if (editor != nullptr)
        editor->setBounds (bounds);
}

void CardField::setAlpha (float newAlpha)
{
    alpha = newAlpha;

    if (editor != nullptr)
        editor->setAlpha (alpha);
}

void CardField::grabKeyboardFocus()
{
    if (editor != nullptr)
        editor->grabKeyboardFocus();
}

bool CardField::hasKeyboardFocus() const
{
    return editor != nullptr && editor->hasKeyboardFocus (false);
}
