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

/** Receives the bytes of a file being written; returns false when they could not be written. */
using BlockWriter = std::function<bool (const void* data, size_t size)>;

/** As writeFileAtomically, with the bytes produced by `produce`, which writes them through the
    writer it is handed and returns false to abandon the file (the old one then stays). */
bool writeFileAtomicallyFrom (const juce::File& target, const std::function<bool (const BlockWriter& write)>& produce,
                              int mode = 0644);

/** writeFileAtomically of the text's UTF-8 bytes, exactly as they are (no line ending change). */
bool writeTextAtomically (const juce::File& target, const juce::String& text, int mode = 0644);

/** Tests may make the atomic writers' writes fail as on a full disk (ENOSPC): the function sees the
    target of every write and returns true to make it fail. Pass an empty function to restore. */
void setWriteFaultForTesting (std::function<bool (const juce::File& target)> fault);

/** The one test of a name from outside data that must stay a file of its own inside its folder:
    not empty, not only dots ("." and ".." among them), no "/" or "\", no control character, not
    beginning with "~" (a home folder to the path functions) and no blank at either end. */
bool isPlainFileName (const juce::String& name);

/** The file a relative path from outside data names inside the folder, segment by segment ("/"
    separates; empty segments are skipped); the empty File when a segment is not a plain file name,
    holds ":", the path is absolute, or the result would not be inside the folder. */
juce::File confinedFile (const juce::File& folder, const juce::String& relativePath);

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

/** Removes what a killed write left behind in one folder (not below it): our own temporary files,
    "." + a name + "." + six letters or digits (the atomic writer's) or "." + a dashed UUID + ".part",
    that are plain files of ours last changed more than olderThanMs ago. Returns how many went. */
int removeStaleTemporaries (const juce::File& folder, juce::int64 olderThanMs = 60 * 1000);

} // namespace brisel::orvolite::platform
