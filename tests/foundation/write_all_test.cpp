// Every byte of a buffer at its offset (or at the descriptor's position), or the count of those that
// reached the file with the failure's errno: a write cut short by the file size limit, a full device, a
// descriptor that cannot be written, a pipe that takes a large buffer in parts.
#include "foundation/WriteAll.h"

#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Vorel;

TEST(WriteAll, WritesTheWholeBufferAtItsOffset) {
    testkit::TempDir dir;
    const auto file = dir.file("out.bin");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> head = testkit::patternBytes(3 << 20, 7);
    const std::vector<uint8_t> tail = testkit::patternBytes(5000, 9);
    EXPECT_EQ(writeAllAt(fd, head.data(), head.size(), 0), head.size());
    EXPECT_EQ(writeAllAt(fd, tail.data(), tail.size(), 1000), tail.size());
    EXPECT_EQ(writeAllAt(fd, tail.data(), 0, 1 << 30), 0u); // nothing to write: no file growth
    ::close(fd);
    // The tail over the head from offset 1000.
    std::vector<uint8_t> expected = head;
    std::copy(tail.begin(), tail.end(), expected.begin() + 1000);
    EXPECT_TRUE(testkit::readFile(file) == expected);
}

TEST(WriteAll, ShortWriteThenFailureReturnsWhatReachedTheFile) {
    testkit::TempDir dir;
    const auto file = dir.file("limited.bin");
    // The file size limit cuts the write short, and the next write fails with EFBIG; a child process
    // carries the limit so the test's own files are not bound by it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            ::_exit(11);
        const std::vector<uint8_t> data = testkit::patternBytes(4096, 3);
        errno = 0;
        const std::size_t n = writeAllAt(fd, data.data(), data.size(), 600);
        ::_exit(n == 400 && errno == EFBIG ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<uint8_t> kept = testkit::readFile(file);
    ASSERT_EQ(kept.size(), 1000u);
    const std::vector<uint8_t> data = testkit::patternBytes(400, 3);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), kept.begin() + 600));
}

TEST(WriteAll, FailuresTellTheirErrno) {
    const std::vector<uint8_t> data(100, 1);
    struct Case {
        const char* what;
        const char* path;
        int flags;
        int error;
    } cases[] = {{"full device", "/dev/full", O_WRONLY, ENOSPC},
                 {"read-only descriptor", "/dev/zero", O_RDONLY, EBADF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::open(c.path, c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        errno = 0;
        EXPECT_EQ(writeAllAt(fd, data.data(), data.size(), 0), 0u);
        EXPECT_EQ(errno, c.error);
        ::close(fd);
    }
    errno = 0;
    EXPECT_EQ(writeAllAt(-1, data.data(), data.size(), 0), 0u);
    EXPECT_EQ(errno, EBADF);
}

TEST(WriteAll, AtThePositionIntoAPipeAndAFile) {
    // A pipe takes a buffer larger than its capacity only as the reader drains it; the position of a
    // file stands after each write.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::vector<uint8_t> data = testkit::patternBytes(1 << 20, 5);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t chunk[4096];
        ssize_t r;
        while ((r = ::read(ends[0], chunk, sizeof chunk)) > 0)
            got.insert(got.end(), chunk, chunk + r);
    });
    EXPECT_EQ(writeAll(ends[1], data.data(), data.size()), data.size());
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(got == data);

    testkit::TempDir dir;
    const auto file = dir.file("sequence.bin");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writeAll(fd, data.data(), 1000), 1000u);
    EXPECT_EQ(writeAll(fd, data.data() + 1000, 3000), 3000u);
    ::close(fd);
    EXPECT_TRUE(testkit::readFile(file) == std::vector<uint8_t>(data.begin(), data.begin() + 4000));

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_EQ(writeAll(full, data.data(), 100), 0u);
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
}
