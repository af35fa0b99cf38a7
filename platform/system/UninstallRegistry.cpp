/*
 * Stores uninstall registrations as JSON objects under a view and a key name, either as files
 * below a root folder or in memory. In the file version keyFile turns view and name into a path,
 * and readKey, writeKey and removeKey rely on its checks before they touch the disk.
 * uninstallRegistry() makes the file version on first use and installUninstallRegistry swaps it;
 * both share one process-wide pointer behind registryLock.
 */
#include "platform/system/UninstallRegistry.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"

#include <cstdlib>

namespace brisel::orvolite::platform
{

namespace
{
    // This is 1,048,576 bytes. A file of exactly this size is still read; a larger one gives a
    // void var without being loaded.
    static constexpr int maxKeyFileBytes = 1 << 20; // a registration is a few hundred bytes

    bool isKnownView (const juce::String& view)
    {
        return uninstallRegistryViews().contains (view);
    }

    std::mutex registryLock;
    std::unique_ptr<UninstallRegistry>& currentRegistry()
    {
        static std::unique_ptr<UninstallRegistry> current;
        return current;
    }
} // namespace

juce::StringArray uninstallRegistryViews()
{
    return { "HKLM", "HKLM32", "HKCU" };
}

bool isPlainKeyName (const juce::String& keyName)
{
    return isPlainFileName (keyName);
}

juce::File FileUninstallRegistry::keyFile (const juce::String& view, const juce::String& keyName) const
{
    if (! isKnownView (view) || ! isPlainKeyName (keyName))
        return {};

    return root.getChildFile (view).getChildFile (keyName + ".json");
}

juce::StringArray FileUninstallRegistry::keyNames (const juce::String& view) const
{
    juce::StringArray names;

    if (! isKnownView (view))
        return names;

    const auto folder = root.getChildFile (view);

    // Names come from the file names alone, without opening the files, so a listed key can still
    // read as void. Only the last extension is dropped: "Tool.2.json" is the key "Tool.2".
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        names.add (file.getFileNameWithoutExtension());

    names.sortNatural();
    return names;
}

juce::var FileUninstallRegistry::readKey (const juce::String& view, const juce::String& keyName) const
{
    const auto file = keyFile (view, keyName);

    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxKeyFileBytes)
        return {};

    auto parsed = parseJsonAnswer (file.loadFileAsString());
    return isJsonObject (parsed) ? parsed : juce::var();
}

bool FileUninstallRegistry::writeKey (const juce::String& view, const juce::String& keyName, const juce::var& values)
{
    const auto file = keyFile (view, keyName);

    if (file == juce::File() || ! values.isObject())
        return false;

    const auto text = juce::JSON::toString (values, false).toStdString();
    return writeFileAtomically (file, text.data(), text.size());
}

bool FileUninstallRegistry::removeKey (const juce::String& view, const juce::String& keyName)
{
    const auto file = keyFile (view, keyName);
    // File::deleteFile also succeeds when there is nothing to delete; the existence test makes
    // removing a missing key return false, as the memory version does.
    return file != juce::File() && file.existsAsFile() && file.deleteFile();
}

juce::StringArray MemoryUninstallRegistry::keyNames (const juce::String& view) const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::StringArray names;

    if (const auto found = views.find (view); found != views.end())
        for (const auto& [name, values] : found->second)
            names.add (name);

    // The map is already in plain order, but natural order puts "App 2" before "App 10", as the
    // file version does.
    names.sortNatural();
    return names;
}

juce::var MemoryUninstallRegistry::readKey (const juce::String& view, const juce::String& keyName) const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Counted before the lookup, so a read of a missing key counts too.
    ++readCount;

    if (const auto found = views.find (view); found != views.end())
        if (const auto key = found->second.find (keyName); key != found->second.end())
            return key->second;

    return {};
}

bool MemoryUninstallRegistry::writeKey (const juce::String& view, const juce::String& keyName, const juce::var& values)
{
    if (! isKnownView (view) || ! isPlainKeyName (keyName) || ! values.isObject())
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    // Only known views get past the check above, so the lookups in the other methods need no view
    // test of their own.
    views[view][keyName] = values;
    return true;
}

bool MemoryUninstallRegistry::removeKey (const juce::String& view, const juce::String& keyName)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = views.find (view); found != views.end())
        return found->second.erase (keyName) > 0;

    return false;
}

int MemoryUninstallRegistry::reads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return readCount;
}

juce::File defaultUninstallRegistryRoot()
{
    if (const char* value = std::getenv ("ORVO_UNINSTALL_REGISTRY"))
    {
        const auto path = juce::String (value).trim();

        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return dataFolder().getChildFile ("uninstall-registry");
}

UninstallRegistry& uninstallRegistry()
{
    const std::lock_guard<std::mutex> guard (registryLock);
    auto& current = currentRegistry();

    if (current == nullptr)
        current = std::make_unique<FileUninstallRegistry> (defaultUninstallRegistryRoot());

    return *current;
}

std::unique_ptr<UninstallRegistry> installUninstallRegistry (std::unique_ptr<UninstallRegistry> replacement)
{
    const std::lock_guard<std::mutex> guard (registryLock);
    auto previous = std::move (currentRegistry());
    // A null replacement makes the next uninstallRegistry() call build the default again.
    // References handed out earlier still point to the previous registry, so it must be kept while
    // they are in use.
    currentRegistry() = std::move (replacement);
    return previous;
}

} // namespace brisel::orvolite::platform
