#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <mutex>

namespace brisel::orvolite
{

/** The system clipboard as the services see it. The application installs one that reaches the
    desktop's clipboard; services never talk to the windowing layer themselves. */
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    /** Puts the text on the clipboard; false when it could not. Message thread. */
    virtual bool setText (const juce::String& text) = 0;
};

/** Hands the text to a function (the application passes one that writes the system clipboard). */
class FunctionClipboard final : public Clipboard
{
public:
    /** The writer answers whether the text is on the clipboard now. */
    explicit FunctionClipboard (std::function<bool (const juce::String&)> writerToUse)
        : writer (std::move (writerToUse)) {}

    bool setText (const juce::String& text) override;

private:
    std::function<bool (const juce::String&)> writer;
};

/** Keeps the text inside the process; the one in use until the application installs its own. */
class ProcessClipboard final : public Clipboard
{
public:
    bool setText (const juce::String& text) override;
    juce::String text() const;

private:
    mutable std::mutex lock;
    juce::String held;
};

/** A test double that records every text it was given and answers with a chosen result. */
class RecordingClipboard final : public Clipboard
{
public:
    explicit RecordingClipboard (bool resultToGive = true) : result (resultToGive) {}

    bool setText (const juce::String& text) override;
    juce::StringArray texts() const;

private:
    mutable std::mutex lock;
    juce::StringArray recorded;
    bool result;
};

/** The clipboard in use; a ProcessClipboard is made on first use. */
Clipboard& clipboard();

/** Replaces the clipboard in use (start-up or tests). Returns the previous one. */
std::unique_ptr<Clipboard> installClipboard (std::unique_ptr<Clipboard> replacement);

} // namespace brisel::orvolite
