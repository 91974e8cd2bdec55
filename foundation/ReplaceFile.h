#pragma once

// A file that takes the place of another only when it is whole: it is written under a temporary name in
// the target's folder (so that the final rename stays on one file system) and renamed over the target at
// the end. Until then the target, if any, is untouched; a failure or a cancel removes only the temporary.

#include <string>

namespace Vorel {

// A name for the temporary file beside target: "<folder>/.<name>.<pid>-<n>.part", or the short
// "<folder>/.export.<pid>-<n>.part" when the long form would pass the longest name a folder entry may
// have (255 bytes), so a target whose own name fits always gets a temporary that fits too. Not
// reserved: the caller creates it with O_EXCL and asks again on EEXIST.
std::string temporarySibling(const std::string& target);

// What a replace did: which step failed, with its errno.
struct ReplaceResult {
    enum Step {
        done,            // the new file is in place and its folder's entry is durable
        renameFailed,    // nothing changed: both files are as they were
        folderSyncFailed // the new file is in place; its folder could not be made durable (open or fsync)
    };
    Step step = done;
    int error = 0;
    // The new file has taken the target's place (whether or not its folder was made durable).
    bool replaced() const { return step != renameFailed; }
};

// Puts from in to's place (rename(2)) and makes the folder's entry durable (fsync of to's folder).
ReplaceResult renameOver(const std::string& from, const std::string& to);

// The folder of path ("." when it names none).
std::string folderOf(const std::string& path);

} // namespace Vorel
