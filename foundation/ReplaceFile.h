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

// Puts from in to's place (rename(2)) and makes the folder's entry durable (fsync of to's folder).
// 0, or the errno of the step that failed: a failed rename leaves both files as they were; a failed
// folder sync comes after the rename, which stands.
int renameOver(const std::string& from, const std::string& to);

// The folder of path ("." when it names none).
std::string folderOf(const std::string& path);

} // namespace Vorel
