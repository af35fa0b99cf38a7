/*
 * Works out the per-user folders from environment variables and the text of user-dirs.dirs, once,
 * when a LinuxFolders is built. Its accessors then hand out the stored paths, so later changes to
 * the environment go unseen. One process-wide instance sits behind a mutex: folders() makes it on
 * demand and installFolders() exchanges it.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <mutex>

namespace brisel::orvolite::platform
{

namespace
{
    juce::String environment (const char* name)
    {
        if (const char* value = std::getenv (name))
            return juce::String::fromUTF8 (value).trim();

        return {};
    }

    // The '/' test is needed besides the framework's own, which also accepts paths beginning with
    // "~".
    juce::File absoluteOr (const juce::String& path, const juce::File& fallback)
    {
        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
            return juce::File (path);

        return fallback;
    }

    std::mutex foldersLock;
    std::unique_ptr<Folders>& currentFolders()
    {
        static std::unique_ptr<Folders> current;
        return current;
    }
} // namespace

LinuxFolders::LinuxFolders()
{
    auto homePath = environment ("HOME");
    if (homePath.isEmpty())
        homePath = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    const juce::File homeDir (homePath);

    // JUCE 7 ignores XDG_CONFIG_HOME, so it is read here.
    const auto configHome = absoluteOr (environment ("XDG_CONFIG_HOME"), homeDir.getChildFile (".config"));
    data = configHome.getChildFile ("Brisel");
    home = absoluteOr (environment ("XDG_DATA_HOME"), homeDir.getChildFile (".local/share"));

    // A missing file loads as empty text, so each lookup below then takes its fallback name.
    const auto userDirs = configHome.getChildFile ("user-dirs.dirs").loadFileAsString();

    auto userDir = [&] (const char* key, const char* fallbackName)
    {
        const auto path = readUserDir (userDirs, key, homePath);
        return path.isNotEmpty() ? juce::File (path) : homeDir.getChildFile (fallbackName);
    };

    downloads = userDir ("XDG_DOWNLOAD_DIR", "Downloads");
    music     = userDir ("XDG_MUSIC_DIR", "Music");
    documents = userDir ("XDG_DOCUMENTS_DIR", "Documents");
}

juce::String LinuxFolders::readUserDir (const juce::String& userDirsText, const juce::String& key,
                                        const juce::String& homePath)
{
    juce::StringArray lines;
    lines.addLines (userDirsText);

    for (auto line : lines)
    {
        line = line.trim();

        // The "=" is part of the match, so a longer name that begins with the key is passed over.
        // The first matching line decides, even when its value is then rejected.
        if (line.startsWithChar ('#') || ! line.startsWith (key + "="))
            continue;

        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.startsWithChar ('"') && value.endsWithChar ('"') && value.length() >= 2)
            value = value.substring (1, value.length() - 1);

        const auto home = homePath.trimCharactersAtEnd ("/");

        // With homePath "/home/u/", home is "/home/u" and "$HOME/Tunes" becomes "/home/u/Tunes"; 5
        // is the length of "$HOME".
        if (value.startsWith ("$HOME"))
            value = home + value.substring (5);

        value = value.trimCharactersAtEnd ("/");

        // "$HOME/" alone means the folder is switched off; the fallback applies then.
        if (! value.startsWithChar ('/') || value == home)
            return {};

        return value;
    }

    return {};
}

const Folders& folders()
{
    const std::lock_guard<std::mutex> guard (foldersLock);
    auto& current = currentFolders();

    if (current == nullptr)
        current = std::make_unique<LinuxFolders>();

    // The reference outlives the lock, so a replaced instance must be kept by whoever swapped it
    // out while callers still use it.
    return *current;
}

std::unique_ptr<Folders> installFolders (std::unique_ptr<Folders> replacement)
{
    const std::lock_guard<std::mutex> guard (foldersLock);
    auto previous = std::move (currentFolders());
    // A null replacement makes the next folders() call build a new LinuxFolders from the
    // environment as it is then.
    currentFolders() = std::move (replacement);
    return previous;
}

} // namespace brisel::orvolite::platform
