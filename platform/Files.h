#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace brisel::orvolite::platform
{

/** Moves source onto target with rename(2), replacing a target file in one step. Both must be on
    the same file system; false when the rename failed (the source is then left as it was). */
bool replaceFile (const juce::File& source, const juce::File& target);

/** Moves a folder to a new name on the same file system. A plain move: false when something already
    exists at the new name, which is never replaced. */
bool moveFolder (const juce::File& from, const juce::File& to);

/** Writes the bytes to a hidden temporary file in the target's folder (created when missing), flushes
    them to disk, gives the file the mode and renames it over the target. The target is either the old
    file or the whole new one, never a part; the temporary file is removed on every failure. */
bool writeFileAtomically (const juce::File& target, const void* data, size_t size, int mode = 0644);

/** Creates the folder and any missing parents; true when it exists afterwards, also when another
    process created it at the same moment. New folders get the mode (less the umask). */
bool createFolders (const juce::File& folder, int mode = 0777);

/** Tests may make renames fail: the function sees every rename of this file's helpers and returns
    true to make that one fail. Pass an empty function to restore real renames. */
void setRenameFaultForTesting (std::function<bool (const juce::File& from, const juce::File& to)> fault);

/** The bytes an unprivileged writer may still put on the file system of the path (the nearest
    existing folder above it is asked); -1 when it cannot be told. */
juce::int64 freeBytesOn (const juce::File& path);

/** Tests may pretend a file system is full: the function answers in place of the real free space.
    Pass an empty function to restore the real answer. */
void setFreeSpaceForTesting (std::function<juce::int64 (const juce::File& path)> answer);

/** Writes every byte to the descriptor, retrying short writes and EINTR; false on any error. */
bool writeAllToDescriptor (int fd, const void* data, size_t size);

} // namespace brisel::orvolite::platform
