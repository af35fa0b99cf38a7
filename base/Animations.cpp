/*
 * Answers whether animations are switched off, cheaply enough to be asked on each step of a tween.
 * A value forced by a test wins at once. Otherwise a snapshot of the settings file's metadata and
 * the environment variable is compared with the one behind the cached answer, and the setting is
 * resolved again only when they differ.
 */
#include "base/Animations.h"

#include "base/Settings.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace brisel::orvolite
{

namespace
{
    // 0 follows the setting, 1 forced off, 2 forced on.
    std::atomic<int> forcedAnswer { 0 };

    /** What the cached answer was read from: the settings file as it was, and the environment. */
    struct Source
    {
        std::string path;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        std::string environment;
        bool environmentSet = false;

        bool operator== (const Source& other) const
        {
            return path == other.path && exists == other.exists && device == other.device && inode == other.inode
                && size == other.size && modified.tv_sec == other.modified.tv_sec
                && modified.tv_nsec == other.modified.tv_nsec && environment == other.environment
                && environmentSet == other.environmentSet;
        }
    };

    // Costs one stat and one getenv, without opening the file. When stat fails, the fields keep
    // their zero defaults, so a missing file equals itself on the next call and the cached answer
    // still holds.
    Source sourceNow()
    {
        Source source;
        source.path = config::configFile().getFullPathName().toStdString();

        struct stat info;
        if (::stat (source.path.c_str(), &info) == 0)
        {
            source.exists = true;
            source.device = info.st_dev;
            source.inode = info.st_ino;
            source.size = info.st_size;
            source.modified = info.st_mtim;
        }

        // The flag keeps an unset variable distinct from one set to an empty text.
        if (const auto* value = std::getenv ("ORVO_ANIMATIONS_OFF"))
        {
            source.environmentSet = true;
            source.environment = value;
        }

        return source;
    }

    // Guards the three values below, which must change together.
    std::mutex cacheLock;
    bool cached = false;
    Source cachedSource;
    bool cachedAnswer = false;
} // namespace

bool animationsOff()
{
    if (const auto forced = forcedAnswer.load(); forced != 0)
        return forced == 1;

    // Tweens ask on every step: the settings file is read again only once it has changed.
    auto source = sourceNow();
    const std::lock_guard<std::mutex> guard (cacheLock);

    if (cached && source == cachedSource)
        return cachedAnswer;

    // The snapshot was taken before this read. If the file changes in between, the stored snapshot
    // is the older one, so the next call sees a difference and reads again.
    const auto value = config::resolveSetting ("ORVO_ANIMATIONS_OFF", {}).value.trim().toLowerCase();
    // " Yes " arrives here as "yes" and gives true; an empty or unknown word gives false, so
    // animations run.
    cachedAnswer = value == "1" || value == "true" || value == "yes" || value == "on";
    cachedSource = std::move (source);
    cached = true;
    return cachedAnswer;
}

void setAnimationsOffForTesting (std::optional<bool> forced)
{
    forcedAnswer = ! forced.has_value() ? 0 : (*forced ? 1 : 2);
}

} // namespace brisel::orvolite
