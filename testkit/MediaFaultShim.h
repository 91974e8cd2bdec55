#pragma once
// A failing medium under real files. Reads: while armed, every pread of one file (by its device and inode,
// through any descriptor) that touches the armed byte range fails with the armed errno, as a disk's
// unreadable sectors do; the file keeps its size and every other byte reads. Folders: while armed, fsync
// of any folder fails with the armed errno. The shim replaces pread, pread64 and fsync of the whole test
// program once this file's functions are linked in (a test that calls them).

#include <cstdint>
#include <string>

namespace Vorel::testkit {

// Reads of path's bytes [from, from + length) fail with error from now on; false when path does not stat.
bool failReads(const std::string& path, uint64_t from, uint64_t length, int error);
void stopFailingReads();
// Reads the shim failed since it was last armed.
uint64_t failedReads();

// fsync of a folder fails with error from now on (0: folders sync again).
void failFolderSyncs(int error);

// Reads of path that reach its bytes from `from` on, by any thread but the caller's, wait inside pread
// until releaseReads, so that a test changes the file (cuts it) while the program's readers are known not
// to have read past that point yet.
bool holdReads(const std::string& path, uint64_t from);
void releaseReads();

} // namespace Vorel::testkit
