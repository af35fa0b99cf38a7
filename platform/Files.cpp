/*
 * Holds the file operations that must either happen whole or not at all, along with name checks, a
 * free-space query and a clean-up of leftovers. Writes go to a temporary file beside the target,
 * are flushed, and then renamed over it, so a reader finds the old content or the new. A process
 * that dies midway leaves its temporary behind, which removeStaleTemporaries recognises by name
 * and age. Tests can make renames, writes and the free-space answer differ through hooks, each
 * behind its own mutex.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdio> // renameat2
#include <string>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brisel::orvolite::platform
{

namespace
{
    std::mutex faultLock;
    std::function<bool (const juce::File&, const juce::File&)>& renameFault()
    {
        static std::function<bool (const juce::File&, const juce::File&)> fault;
        return fault;
    }

    bool renameIsFaulted (const juce::File& from, const juce::File& to)
    {
        // The hook runs under this lock, so it must not call setRenameFaultForTesting itself.
        const std::lock_guard<std::mutex> guard (faultLock);

        auto& fault = renameFault();

        if (! fault || ! fault (from, to))
            return false;

        // Sets errno as a real failed rename would, for code that reads it.
        errno = EIO;
        return true;
    }

    bool renamePath (const juce::File& from, const juce::File& to, bool mayReplace)
    {
        if (renameIsFaulted (from, to))
            return false;

        const auto fromPath = from.getFullPathName().toRawUTF8();
        const auto toPath = to.getFullPathName().toRawUTF8();

        // POSIX rename swaps the target in one step, so there is no moment without a file under
        // that name.
        if (mayReplace)
            return ::rename (fromPath, toPath) == 0;

        if (::renameat2 (AT_FDCWD, fromPath, AT_FDCWD, toPath, RENAME_NOREPLACE) == 0)
            return true;

        // Some file systems cannot promise "no replacing"; check first there.
        if (errno != EINVAL && errno != ENOSYS)
            return false;

        struct stat existing;
        // lstat does not follow links, so a dangling link at the target also counts as taken.
        if (::lstat (toPath, &existing) == 0)
            return false;

        return ::rename (fromPath, toPath) == 0;
    }

    void syncFolder (const juce::File& folder)
    {
        // Makes the rename itself survive a power cut; a failure here does not undo the write.
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
} // namespace

bool writeAllToDescriptor (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    // write may accept less than it was given: if 4096 of 10000 bytes go out, the next round
    // starts at byte 4096 with 5904 left.
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;

        // Zero counts as failure too; otherwise the loop could spin without progress.
        if (written <= 0)
            return false;

        bytes += written;
        size -= static_cast<size_t> (written);
    }

    return true;
}

bool replaceFile (const juce::File& source, const juce::File& target)
{
    // rename cannot cross file systems, so source and target must be on the same one.
    return source.existsAsFile() && renamePath (source, target, true);
}

bool moveFolder (const juce::File& from, const juce::File& to)
{
    // Refuses a taken target, because a plain rename would silently replace an empty folder.
    return from.isDirectory() && renamePath (from, to, false);
}

bool createFolders (const juce::File& folder, int mode)
{
    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();

    // Parents are made first: for /a/b/c with just /a present, b is made and then c. The root is
    // its own parent, which ends the recursion.
    if (parent != folder && ! createFolders (parent, mode))
        return false;

    // EEXIST: someone else made it in between, which is as good.
    return ::mkdir (folder.getFullPathName().toRawUTF8(), static_cast<mode_t> (mode)) == 0
        || (errno == EEXIST && folder.isDirectory());
}

namespace
{
    std::mutex writeFaultLock;
    std::function<bool (const juce::File&)>& writeFault()
    {
        static std::function<bool (const juce::File&)> fault;
        return fault;
    }

    bool writeIsFaulted (const juce::File& target)
    {
        const std::lock_guard<std::mutex> guard (writeFaultLock);
        auto& fault = writeFault();

        if (! fault || ! fault (target))
            return false;

        // Looks like a full disk to the caller.
        errno = ENOSPC;
        return true;
    }
} // namespace

bool writeFileAtomicallyFrom (const juce::File& target, const std::function<bool (const BlockWriter& write)>& produce, int mode)
{
    if (! produce)
        return false;

    const auto folder = target.getParentDirectory();

    if (! createFolders (folder))
        return false;

    // mkstemp creates the file 0600, so the bytes are never readable by others while being written.
    auto pattern = folder.getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    // mkostemp writes the chosen name into pattern, which then serves for the rename and the
    // unlink. The file sits in the target's folder so that the rename stays within one file
    // system.
    const auto fd = ::mkostemp (pattern.data(), O_CLOEXEC);

    if (fd < 0)
        return false;

    const juce::File temporary (juce::String::fromUTF8 (pattern.c_str()));

    // The writer is usable just while produce runs, since the descriptor is closed straight
    // afterwards. The fault hook is asked per block, so a test can fail a write partway through.
    const BlockWriter write = [fd, &target] (const void* data, size_t size)
    {
        if (data == nullptr && size > 0)
            return false;

        return ! writeIsFaulted (target) && writeAllToDescriptor (fd, data, size);
    };

    // Every step is checked: a full disk can show at the write, the flush or the close.
    auto ok = produce (write)
           && ::fsync (fd) == 0
           && ::fchmod (fd, static_cast<mode_t> (mode)) == 0;

    // close comes first in the expression so that it runs even when an earlier step failed.
    ok = (::close (fd) == 0) && ok;
    // Renaming comes after the flush; the other way round, a power cut could leave the target's
    // name on incomplete content.
    ok = ok && renamePath (temporary, target, true);

    if (! ok)
    {
        ::unlink (pattern.c_str());
        return false;
    }

    syncFolder (folder);
    return true;
}

bool writeFileAtomically (const juce::File& target, const void* data, size_t size, int mode)
{
    if (data == nullptr && size > 0)
        return false;

    // Size 0 skips the writer and still produces an empty file.
    return writeFileAtomicallyFrom (target, [data, size] (const BlockWriter& write) { return size == 0 || write (data, size); }, mode);
}

bool writeTextAtomically (const juce::File& target, const juce::String& text, int mode)
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), mode);
}

void setWriteFaultForTesting (std::function<bool (const juce::File& target)> fault)
{
    const std::lock_guard<std::mutex> guard (writeFaultLock);
    writeFault() = std::move (fault);
}

bool isPlainFileName (const juce::String& name)
{
    // The dots test refuses "." and "..", and the tilde test refuses names that juce::File could
    // expand to a home folder. The trim comparison refuses leading or trailing white space, while
    // "a b.txt" passes.
    if (name.isEmpty() || name.containsOnly (".") || name.containsAnyOf ("/\\") || name.startsWithChar ('~')
        || name.trim() != name)
        return false;

    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

juce::File confinedFile (const juce::File& folder, const juce::String& relativePath)
{
    if (folder == juce::File() || relativePath.startsWithChar ('/') || relativePath.containsChar ('\\'))
        return {};

    auto result = folder;
    juce::StringArray segments;
    segments.addTokens (relativePath, "/", {});

    for (const auto& segment : segments)
    {
        // Doubled or trailing slashes are ignored, so "a//b/" means a/b.
        if (segment.isEmpty())
            continue;

        if (! isPlainFileName (segment) || segment.containsChar (':'))
            return {};

        result = result.getChildFile (segment);
    }

    // An empty path or "/"-free nothing would name the folder itself, which is refused: the result
    // must lie below it.
    if (result == folder || ! result.isAChildOf (folder))
        return {};

    return result;
}

namespace
{
    std::mutex freeSpaceLock;
    std::function<juce::int64 (const juce::File&)>& freeSpaceAnswer()
    {
        static std::function<juce::int64 (const juce::File&)> answer;
        return answer;
    }
} // namespace

juce::int64 freeBytesOn (const juce::File& path)
{
    {
        const std::lock_guard<std::mutex> guard (freeSpaceLock);

        if (auto& answer = freeSpaceAnswer())
            return answer (path);
    }

    auto folder = path;

    // statvfs needs an existing path, so a folder not made yet is answered for by its nearest
    // existing parent.
    while (! folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    struct statvfs info;

    // -1 means the question failed, which differs from 0 for a full disk.
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;

    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. Casting first keeps the product in 64 bits.
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}

void setFreeSpaceForTesting (std::function<juce::int64 (const juce::File& path)> answer)
{
    const std::lock_guard<std::mutex> guard (freeSpaceLock);
    freeSpaceAnswer() = std::move (answer);
}

void setRenameFaultForTesting (std::function<bool (const juce::File& from, const juce::File& to)> fault)
{
    const std::lock_guard<std::mutex> guard (faultLock);
    renameFault() = std::move (fault);
}

namespace
{
    bool isWriterTemporaryName (const juce::String& name)
    {
        // ".<name>.XXXXXX" as mkostemp fills it in
        if (name.length() < 9 || ! name.startsWithChar ('.'))
            return false;

        // The shortest match has nine characters, as in ".a.Ab3xY9"; its last seven are the dot
        // and the six filled-in characters.
        const auto suffix = name.getLastCharacters (7);
        return suffix[0] == '.' && suffix.substring (1).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    }

    bool isUuidPartName (const juce::String& name)
    {
        // "." + 8-4-4-4-12 hex + ".part"
        if (name.length() != 1 + 36 + 5 || ! name.startsWithChar ('.') || ! name.endsWith (".part"))
            return false;

        const auto uuid = name.substring (1, 37);
        for (int i = 0; i < 36; ++i)
        {
            // The dashes follow from the group lengths: 8, then 8+1+4 = 13, 18 and 23.
            const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
            if (dash ? uuid[i] != '-' : juce::CharacterFunctions::getHexDigitValue (uuid[i]) < 0)
                return false;
        }

        return true;
    }
} // namespace

int removeStaleTemporaries (const juce::File& folder, juce::int64 olderThanMs)
{
    int removed = 0;
    const auto now = juce::Time::currentTimeMillis();

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".*",
                                                   juce::File::FollowSymlinks::no))
    {
        const auto name = file.getFileName();

        if (! isWriterTemporaryName (name) && ! isUuidPartName (name))
            continue;

        struct stat info;
        // Leaves alone links, folders and files owned by another user, even when the name matches.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
            continue;

        const auto changedMs = (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
        // The age limit spares a file still being written: with a limit of 3600000, one changed 59
        // minutes ago stays. A time in the future gives a negative age, which a limit of zero or
        // more also keeps.
        if (now - changedMs < olderThanMs)
            continue;

        // Counts just the files that were really removed; a failed unlink is passed over and the
        // loop goes on.
        if (::unlink (file.getFullPathName().toRawUTF8()) == 0)
            ++removed;
    }

    return removed;
}

} // namespace brisel::orvolite::platform
