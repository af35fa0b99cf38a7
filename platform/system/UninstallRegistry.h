#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <memory>
#include <mutex>

namespace brisel::orvolite::platform
{

/** The uninstall registrations of installed programs, in three views: "HKLM" (machine, 64-bit),
    "HKLM32" (machine, 32-bit) and "HKCU" (the user). A key holds named values; a string value is a
    juce::var string, any other JSON value stands for another value type. Reads are blocking and
    safe on any thread. */
class UninstallRegistry
{
public:
    virtual ~UninstallRegistry() = default;

    /** The key names of a view in a stable order; empty when the view cannot be opened. */
    virtual juce::StringArray keyNames (const juce::String& view) const = 0;

    /** The values of one key as a JSON object; a void var when the key cannot be opened. */
    virtual juce::var readKey (const juce::String& view, const juce::String& keyName) const = 0;

    /** Creates or replaces a key (installers register themselves this way); false on failure or
        for a key name that is not a plain name. */
    virtual bool writeKey (const juce::String& view, const juce::String& keyName, const juce::var& values) = 0;

    virtual bool removeKey (const juce::String& view, const juce::String& keyName) = 0;
};

/** One folder per view under a root, one "<key>.json" file per key holding a JSON object. */
class FileUninstallRegistry final : public UninstallRegistry
{
public:
    explicit FileUninstallRegistry (juce::File rootToUse) : root (std::move (rootToUse)) {}

    juce::StringArray keyNames (const juce::String& view) const override;
    juce::var readKey (const juce::String& view, const juce::String& keyName) const override;
    bool writeKey (const juce::String& view, const juce::String& keyName, const juce::var& values) override;
    bool removeKey (const juce::String& view, const juce::String& keyName) override;

    const juce::File& rootFolder() const { return root; }

private:
    juce::File keyFile (const juce::String& view, const juce::String& keyName) const;

    juce::File root;
};

/** A registry in memory that also counts its reads; for tests. */
class MemoryUninstallRegistry final : public UninstallRegistry
{
public:
    juce::StringArray keyNames (const juce::String& view) const override;
    juce::var readKey (const juce::String& view, const juce::String& keyName) const override;
    bool writeKey (const juce::String& view, const juce::String& keyName, const juce::var& values) override;
    bool removeKey (const juce::String& view, const juce::String& keyName) override;

    int reads() const;

private:
    mutable std::mutex lock;
    std::map<juce::String, std::map<juce::String, juce::var>> views;
    mutable int readCount = 0;
};

/** The three views in the order they are searched. */
juce::StringArray uninstallRegistryViews();

/** True for a key name that can be a file name of its own (platform::isPlainFileName). */
bool isPlainKeyName (const juce::String& keyName);

/** The root of the file-backed registry: the environment variable "ORVO_UNINSTALL_REGISTRY" when
    it is an absolute path, else "uninstall-registry" in the data folder. */
juce::File defaultUninstallRegistryRoot();

/** The registry in use; a FileUninstallRegistry on defaultUninstallRegistryRoot() is made on first use. */
UninstallRegistry& uninstallRegistry();

/** Replaces the registry in use (start-up or tests). Returns the previous one. */
std::unique_ptr<UninstallRegistry> installUninstallRegistry (std::unique_ptr<UninstallRegistry> replacement);

} // namespace brisel::orvolite::platform
