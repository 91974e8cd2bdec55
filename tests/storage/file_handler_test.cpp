// Host files on disk and in memory.

#include "storage/host/FileHandler.h"
#include "storage/host/FileIoError.h"
#include "storage/host/MappedFileHandler.h"
#include "storage/host/MemFileHandler.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/ClipImage.h"
#include "testkit/MediaFaultShim.h"
#include "testkit/ReelcastTestImage.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

// A disk that only carries a path and a writable flag, for opening handlers directly.
class PathDisk : public IDisk {
public:
    PathDisk(std::string path, bool writable) {
        path_ = std::move(path);
        writable_ = writable;
    }
    bool locate(std::string_view, uint32_t&, uint64_t&) override { return false; }
};

struct Lines : FileLogSink {
    std::vector<std::string> lines;
    void log(int level, const std::string& text) override {
        EXPECT_EQ(level, 1);
        lines.push_back(text);
    }
};

TEST(FileHandlerTest, OpeningNeverCreatesAFile) {
    TempDir dir;
    for (bool writable : {false, true}) {
        const auto p = dir.file("missing.zvd");
        PathDisk disk(p.string(), writable);
        FileHandler h;
        EXPECT_FALSE(h.open(disk, {}, 0));
        EXPECT_FALSE(h.open(disk, {}, 4096));
        EXPECT_FALSE(std::filesystem::exists(p));
        EXPECT_EQ(h.lastError(), ENOENT);
    }
}

TEST(FileHandlerTest, SizesOnOpen) {
    TempDir dir;
    writeFile(dir.file("full"), patternBytes(5000));
    writeFile(dir.file("empty"), {});
    struct Case {
        const char* file;
        bool writable;
        uint64_t requested;
        bool ok;
        uint64_t size;
    } cases[] = {
        {"full", false, 0, true, 5000},
        {"full", true, 0, true, 5000},
        {"full", true, 99, true, 5000}, // an existing size is kept
        {"empty", false, 0, true, 0},
        {"empty", true, 0, false, 0},        // nothing to write into
        {"empty", true, 65536, true, 65536}, // pre-sized
        {"empty", true, uint64_t{1} << 31, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file << " w" << c.writable << " " << c.requested);
        writeFile(dir.file("empty"), {});
        PathDisk disk(dir.file(c.file).string(), c.writable);
        FileHandler h;
        EXPECT_EQ(h.open(disk, {}, c.requested), c.ok);
        EXPECT_EQ(h.size(), c.ok ? c.size : 0);
        if (c.ok) {
            EXPECT_EQ(std::filesystem::file_size(dir.file(c.file)), c.size);
        }
    }
}

TEST(FileHandlerTest, NameIsJoinedToTheDiskPathAndLongPathsAreKept) {
    TempDir dir;
    // A path far longer than any fixed buffer would hold.
    std::filesystem::path deep = dir.path();
    for (int i = 0; i < 6; ++i)
        deep /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    writeFile(deep / "image.zvd", patternBytes(100));
    ASSERT_GT((deep / "image.zvd").string().size(), 600u);
    PathDisk disk(deep.string(), false);
    FileHandler h;
    ASSERT_TRUE(h.open(disk, "image.zvd", 0));
    EXPECT_EQ(h.size(), 100u);
}

TEST(FileHandlerTest, ReadsAndWritesAtOffsets) {
    TempDir dir;
    const auto p = dir.file("host");
    writeFile(p, patternBytes(10000));
    PathDisk disk(p.string(), true);
    FileHandler h;
    ASSERT_TRUE(h.open(disk, {}, 0));
    std::vector<uint8_t> buf(100);
    // A read that ends past the end of the file returns what was there.
    EXPECT_EQ(h.readAt(buf.data(), 9950, 100), 50u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 50, patternBytes(10000).begin() + 9950));
    EXPECT_EQ(h.readAt(buf.data(), 20000, 100), 0u);
    EXPECT_EQ(h.readAt(nullptr, 0, 100), 0u);
    const auto data = patternBytes(100, 50);
    EXPECT_EQ(h.writeAt(data.data(), 1234, 100), 100u);
    h.close();
    const auto bytes = readFile(p);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 1234));
}

// The first read that fails (a media error under a file that keeps its size) or ends before the bytes the
// file had when it was opened (cut meanwhile) is kept with its errno and offset until cleared; a read past
// the opened size is a request outside the file, not a fault. A mapped host answers as pread does (cut at
// page boundaries: the rest of a page a cut leaves reads as zeros); media errors are injected into pread
// only.
TEST(FileHandlerTest, TheFirstFailedOrShortReadIsKept) {
    TempDir dir;
    const auto p = dir.file("host");
    const auto bytes = patternBytes(100000);
    writeFile(p, bytes);
    std::vector<uint8_t> buf(1000);
    struct Case {
        const char* name;
        uint64_t failFrom; // a media error on [failFrom, failFrom + 4096); 0: none
        uint64_t cutTo;    // the file cut to this size after opening; 0: not cut
        uint64_t readAt;
        uint32_t got; // what the read returns
        bool fault;
        int error;
        uint64_t faultAt;
    };
    const Case cases[] = {
        {"whole read", 0, 0, 5000, 1000, false, 0, 0},
        {"past the opened end", 0, 0, 99500, 500, false, 0, 0},
        {"wholly past the opened end", 0, 0, 200000, 0, false, 0, 0},
        {"media error", 40960, 0, 40000, 0, true, EIO, 40000},
        {"media error beside the read", 40960, 0, 30000, 1000, false, 0, 0},
        {"cut inside the read", 0, 61440, 61000, 440, true, 0, 61440},
        {"cut before the read", 0, 50000, 60000, 0, true, 0, 60000},
    };
    for (const bool mapped : {false, true}) {
        for (const Case& c : cases) {
            if (mapped && c.failFrom != 0)
                continue;
            SCOPED_TRACE(std::string(c.name) + (mapped ? ", mapped" : ", pread"));
            writeFile(p, bytes);
            PathDisk disk(p.string(), false);
            std::unique_ptr<FileHandler> made =
                mapped ? std::make_unique<MappedFileHandler>() : std::make_unique<FileHandler>();
            FileHandler& h = *made;
            ASSERT_TRUE(h.open(disk, {}, 0));
#if !defined(__SANITIZE_THREAD__) // mapped hosts read with pread under the race checker
            EXPECT_EQ(h.readsFromMemory(), mapped);
#endif
            EXPECT_FALSE(h.readFault().happened);
            if (c.failFrom != 0) {
                ASSERT_TRUE(failReads(p.string(), c.failFrom, 4096, EIO));
            }
            if (c.cutTo != 0)
                std::filesystem::resize_file(p, c.cutTo);
            std::fill(buf.begin(), buf.end(), 0);
            EXPECT_EQ(h.readAt(buf.data(), c.readAt, 1000), c.got);
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.got, bytes.begin() + long(c.readAt)));
            // A second fault does not replace the first.
            if (c.fault) {
                EXPECT_EQ(h.readAt(buf.data(), c.failFrom != 0 ? c.failFrom + 100 : 70000, 10), 0u);
            }
            stopFailingReads();
            const ReadFault f = h.readFault();
            EXPECT_EQ(f.happened, c.fault);
            EXPECT_EQ(f.error, c.error);
            EXPECT_EQ(f.offset, c.faultAt);
            if (c.fault) {
                // Sticky until cleared; the bytes read once the medium reads again.
                EXPECT_EQ(h.readAt(buf.data(), 0, 1000), 1000u);
                EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin()));
                EXPECT_TRUE(h.readFault().happened);
                h.clearReadFault();
                EXPECT_FALSE(h.readFault().happened);
            }
        }
    }
}

// A cut inside a page, against pread: a read that reaches past the page the cut lies in delivers the
// bytes up to the cut and notes the cut, as pread does; one inside that page after the cut reads zeros
// with success from a mapping, where pread reads nothing and notes the read's offset.
TEST(FileHandlerTest, ACutInsideAPageReadsAsEachHostSays) {
    TempDir dir;
    const auto p = dir.file("host");
    const auto bytes = patternBytes(100000);
    constexpr uint64_t cut = 61000; // inside the page at 57344
    struct Case {
        uint64_t readAt;
        uint32_t n;
        bool mapped;
        uint32_t got;     // the file's bytes up to the cut, then zeros up to got
        uint64_t faultAt; // 0: no fault
    };
    const Case cases[] = {
        {60500, 1000, false, 500, cut}, {60500, 1000, true, 500, cut}, // on into the next page
        {61100, 200, false, 0, 61100},  {61100, 200, true, 200, 0},    // inside the cut's page
        {57344, 3656, false, 3656, 0},  {57344, 3656, true, 3656, 0},  // up to the cut
        {65536, 100, false, 0, 65536},  {65536, 100, true, 0, 65536},  // a page past it
    };
    std::vector<uint8_t> buf(4096);
    for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__) // mapped hosts read with pread under the race checker: the pread rows hold
        if (c.mapped)
            continue;
#endif
        SCOPED_TRACE(std::to_string(c.readAt) + " + " + std::to_string(c.n) +
                     (c.mapped ? ", mapped" : ", pread"));
        writeFile(p, bytes);
        PathDisk disk(p.string(), false);
        std::unique_ptr<FileHandler> made =
            c.mapped ? std::make_unique<MappedFileHandler>() : std::make_unique<FileHandler>();
        ASSERT_TRUE(made->open(disk, {}, 0));
        // The pages mapped and read before the cut.
        ASSERT_EQ(made->readAt(buf.data(), 57344, 4096), 4096u);
        std::filesystem::resize_file(p, cut);
        std::fill(buf.begin(), buf.end(), 0xEE);
        EXPECT_EQ(made->readAt(buf.data(), c.readAt, c.n), c.got);
        const uint64_t filed = std::min<uint64_t>(c.got, cut > c.readAt ? cut - c.readAt : 0);
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + long(filed), bytes.begin() + long(c.readAt)));
        EXPECT_TRUE(
            std::all_of(buf.begin() + long(filed), buf.begin() + c.got, [](uint8_t b) { return b == 0; }));
        const ReadFault f = made->readFault();
        EXPECT_EQ(f.happened, c.faultAt != 0);
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(f.offset, c.faultAt);
    }
}

// A mapped host only reads: a disk opened for writing does not open it, and it writes nothing.
TEST(FileHandlerTest, AMappedHostOnlyReads) {
    TempDir dir;
    const auto p = dir.file("host");
    writeFile(p, patternBytes(5000));
    PathDisk writable(p.string(), true);
    MappedFileHandler h;
    EXPECT_FALSE(h.open(writable, {}, 0));
    PathDisk readable(p.string(), false);
    ASSERT_TRUE(h.open(readable, {}, 0));
    const auto data = patternBytes(10, 7);
    EXPECT_EQ(h.writeAt(data.data(), 0, 10), 0u);
    h.close();
    EXPECT_EQ(readFile(p), patternBytes(5000));
}

// A mapped host keeps only a few pieces of the file mapped: reads anywhere, across the pieces' bounds and
// back to pieces mapped earlier, deliver the file's bytes.
TEST(FileHandlerTest, AMappedHostReadsAcrossItsPieces) {
    TempDir dir;
    const auto p = dir.file("host");
    const uint64_t piece = MappedFileHandler::pieceBytes;
    const auto bytes = patternBytes(std::size_t(piece * (MappedFileHandler::pieceCount + 2) + 1000));
    writeFile(p, bytes);
    PathDisk disk(p.string(), false);
    MappedFileHandler h;
    ASSERT_TRUE(h.open(disk, {}, 0));
    const uint64_t reads[][2] = {
        {0, 100},               // the first piece
        {piece - 10, 40},       // across the first bound
        {piece * 6 + 500, 700}, // the last piece, to past the end
        {piece * 2, 32},        // others, in turn, so that the first ones go
        {piece * 3, 32},
        {piece * 4 - 16, 64},
        {0, 100},                             // mapped again
        {piece * 2 - 3, uint64_t(piece) + 6}, // one read over three pieces
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(std::to_string(r[0]) + " + " + std::to_string(r[1]));
        std::vector<uint8_t> buf(std::size_t(r[1]), 0);
        const uint64_t want = std::min<uint64_t>(r[1], bytes.size() - r[0]);
        ASSERT_EQ(h.readAt(buf.data(), r[0], uint32_t(r[1])), want);
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + long(want), bytes.begin() + long(r[0])));
    }
    EXPECT_FALSE(h.readFault().happened);
}

// Only the mapped host's own copies are guarded: a bus error anywhere else still ends the program.
TEST(FileHandlerDeathTest, ABusErrorElsewhereStillEndsTheProgram) {
    TempDir dir;
    const auto p = dir.file("host");
    writeFile(p, patternBytes(3 * 4096));
    PathDisk disk(p.string(), false);
    MappedFileHandler h; // installs the guard
    ASSERT_TRUE(h.open(disk, {}, 0));
    EXPECT_DEATH(
        {
            const int fd = ::open(p.c_str(), O_RDONLY);
            auto* at =
                static_cast<volatile const uint8_t*>(::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
            std::filesystem::resize_file(p, 0);
            std::printf("%d\n", at[2 * 4096]);
        },
        "");
}

namespace sentBusErrors {

std::atomic<int> taken{0};

// The program's own handling of SIGBUS, installed before the mapped host's: it counts what is sent and
// ends the program with code 3 on a fault the kernel raised, which the mapped host should have kept.
void onBusError(int, siginfo_t* info, void*) {
    if (info->si_code > 0)
        ::_exit(3);
    taken.fetch_add(1);
}

// Reads the mapped host over and over on one thread while another sends that thread SIGBUS, each signal
// waited for until the program's own handler took it; then a cut file's read. Exit code 0 when every read
// delivered the file's bytes, every signal reached the program's handler, and the cut failed the read.
int readThroughSentSignals(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct sigaction own {};
    own.sa_sigaction = onBusError;
    own.sa_flags = SA_SIGINFO;
    sigemptyset(&own.sa_mask);
    ::sigaction(SIGBUS, &own, nullptr);
    PathDisk disk(path, false);
    MappedFileHandler h; // its handler comes after the program's
    if (!h.open(disk, {}, 0))
        return 10;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<pthread_t> reader{};
    std::atomic<bool> started{false};
    std::thread reads([&] {
        reader.store(::pthread_self());
        started.store(true);
        std::vector<uint8_t> buf(256 * 1024);
        for (uint64_t at = 0; !done.load(); at = (at + 4096 * 7) % (bytes.size() - buf.size())) {
            if (h.readAt(buf.data(), at, uint32_t(buf.size())) != buf.size() ||
                !std::equal(buf.begin(), buf.end(), bytes.begin() + long(at)))
                wrong.fetch_add(1);
        }
    });
    while (!started.load())
        std::this_thread::yield();
    constexpr int kSent = 300;
    for (int i = 0; i < kSent; ++i) {
        ::pthread_kill(reader.load(), SIGBUS);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (taken.load() <= i && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (taken.load() <= i)
            break; // never reached the program's handler
    }
    done.store(true);
    reads.join();
    if (wrong.load() != 0)
        return 11;
    if (taken.load() != kSent || h.readFault().happened)
        return 12;
    // The host's own handling still stands: a page past a cut fails its read.
    std::filesystem::resize_file(path, 8192);
    std::vector<uint8_t> buf(100);
    if (h.readAt(buf.data(), uint64_t(bytes.size()) - 1000, 100) != 0 || !h.readFault().happened)
        return 13;
    return 0;
}

} // namespace sentBusErrors

// A SIGBUS sent to a thread that reads a mapped host, inside its copies or between them, is the
// program's: the read delivers the file's bytes, the handling installed before is called for each, and
// stays so for the next; a real fault is still the host's. In a child of its own, whose first mapped host
// installs the guard after the program's handler.
TEST(FileHandlerDeathTest, ASentBusErrorIsNotAReadFault) {
    TempDir dir;
    const auto p = dir.file("host");
    const auto bytes = patternBytes(8u << 20);
    writeFile(p, bytes);
    // A fresh process: one that ran other tests first has the mapped host's handler installed already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(::_exit(sentBusErrors::readThroughSentSignals(p.string(), bytes)),
                ::testing::ExitedWithCode(0), "");
}

// The group tells the fault of its storage's host with that host's path, and clears it.
TEST(FileHandlerTest, TheStorageGroupTellsItsHostsReadFault) {
    ReelcastTestImage img;
    for (int i = 0; i < 4; ++i) {
        OwnedFrame f = makeFrame(i == 0 ? 0 : 1, 0, spotAt(uint32_t(i)), 3000, uint32_t(i));
        ASSERT_TRUE(img.writeFrame(f.frame)) << i;
    }
    ASSERT_TRUE(img.finish());
    TempDir dir;
    const std::string path = dir.file("clip.zvd").string();
    writeFile(path, img.bytes());
    ClipImage clip;
    ASSERT_EQ(clip.open(path), ClipOpened) << clip.reason();
    StorageGroup& group = clip.group();
    EXPECT_FALSE(group.readFault().happened);
    CoreFileHandler* host = clip.storage().disk()->fileManager().hostHandler();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(failReads(path, 0x200000, 0x4000, EIO));
    std::vector<uint8_t> buf(100);
    EXPECT_EQ(host->readAt(buf.data(), 0x200010, 100), 0u);
    stopFailingReads();
    const GroupReadFault f = group.readFault();
    EXPECT_TRUE(f.happened);
    EXPECT_EQ(f.error, EIO);
    EXPECT_EQ(f.offset, 0x200010u);
    EXPECT_EQ(f.path, path);
    EXPECT_EQ(readFaultText(f), std::string(std::strerror(EIO)) + " at byte 2097168");
    group.clearReadFaults();
    EXPECT_FALSE(group.readFault().happened);
}

TEST(FileHandlerTest, AWriterIsAloneReadersShare) {
    TempDir dir;
    const auto p = dir.file("host");
    writeFile(p, patternBytes(100));
    PathDisk reader(p.string(), false), writer(p.string(), true);
    FileHandler r1, r2, w;
    ASSERT_TRUE(r1.open(reader, {}, 0));
    ASSERT_TRUE(r2.open(reader, {}, 0));
    EXPECT_FALSE(w.open(writer, {}, 0));
    EXPECT_TRUE(w.wasBusy());
    r1.close();
    r2.close();
    ASSERT_TRUE(w.open(writer, {}, 0));
    FileHandler r3;
    EXPECT_FALSE(r3.open(reader, {}, 0));
    EXPECT_TRUE(r3.wasBusy());
}

TEST(FileHandlerTest, DirectoriesAreRefused) {
    TempDir dir;
    PathDisk disk(dir.path().string(), false);
    FileHandler h;
    EXPECT_FALSE(h.open(disk, {}, 0));
    EXPECT_FALSE(h.isOpen());
}

// What is neither a file nor a disk is refused at once with the reason the window shows, without waiting
// for a peer: a FIFO without a writer, a socket, a character device. Each open runs beside the test, which
// opens the FIFO's writing end should the open still wait at the deadline, so that a fault fails the test
// instead of hanging it.
TEST(FileHandlerTest, SpecialFilesAreRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.file("clip.zvd").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("socket.zvd").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    for (const std::string& path : {fifo, socketPath, std::string("/dev/zero")}) {
        for (const auto reads : {ClipImage::Reads::calls, ClipImage::Reads::mapped}) {
            SCOPED_TRACE(path);
            auto opened = std::async(std::launch::async, [&path, reads] {
                ClipImage clip(reads);
                const ClipOpenResult result = clip.open(path);
                return std::make_pair(result, clip.reason());
            });
            const bool ended = opened.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            if (!ended) {
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                opened.wait();
                if (writer >= 0)
                    ::close(writer);
            }
            EXPECT_TRUE(ended) << "the open waited";
            const auto [result, reason] = opened.get();
            EXPECT_EQ(result, FailedToOpenDataFile);
            EXPECT_EQ(reason, "it is not a regular file");
        }
    }
    ::close(listener);
}

TEST(FileHandlerTest, FailuresAreLoggedAndRaisedOnlyWhenAsked) {
    TempDir dir;
    const auto p = dir.file("missing");
    Lines sink;
    setFileLogSink(&sink);
    PathDisk disk(p.string(), false);
    FileHandler h;
    EXPECT_FALSE(h.open(disk, {}, 0));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].rfind("CreateFile failed, file : " + p.string() +
                                      ", offSet 0, rwSize 0, "
                                      "Vorel::FileHandler::openFile(",
                                  0),
              0u)
        << sink.lines[0];

    // Retries: one line per attempt.
    sink.lines.clear();
    h.setRetry(2, 0);
    uint64_t size = 0;
    EXPECT_FALSE(h.openFile(p.string(), size, false));
    EXPECT_EQ(sink.lines.size(), 3u);

    EXPECT_EQ(h.lastError(), ENOENT);
    setFileLogSink(nullptr);
    // close() restores the defaults.
    h.close();
    EXPECT_FALSE(h.openFile(p.string(), size, false));
}

TEST(FileHandlerTest, BlockDeviceSizeQueryFailsSafely) {
    TempDir dir;
    writeFile(dir.file("f"), patternBytes(777));
    PathDisk disk(dir.file("f").string(), false);
    FileHandler h;
    ASSERT_TRUE(h.open(disk, {}, 0));
    EXPECT_FALSE(h.isRaw());
    // The device query on a regular file fails and reports 0 rather than garbage.
    EXPECT_EQ(queryFileSize(-1, true), 0u);
    EXPECT_EQ(queryFileSize(-1, false), 0u);
}

struct MemFiles : ::testing::Test {
    void TearDown() override { MemFileHandler::clearRegistry(); }
};

TEST_F(MemFiles, OpenNeedsARegisteredFreeIdGivenExactly) {
    MemFileHandler::registerData(7, patternBytes(300));
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {{"memfile_7", true},       {"memfile_8", false}, {"memfile_", false},  {"memfile_7x", false},
                 {"/tmp/memfile_7", false}, {"memfile_07", true}, {"memfile_-7", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PathDisk disk(c.path, false);
        MemFileHandler h;
        EXPECT_EQ(h.open(disk, {}, 0), c.ok);
        EXPECT_EQ(h.size(), c.ok ? 300u : 0u);
        EXPECT_EQ(MemFileHandler::isFree(7), !c.ok);
    }
    EXPECT_TRUE(MemFileHandler::isFree(7));
}

TEST_F(MemFiles, SecondOpenFailsUntilClosedAndTransfersStayInside) {
    MemFileHandler::registerData(1, patternBytes(300));
    PathDisk disk("memfile_1", true);
    MemFileHandler a, b;
    ASSERT_TRUE(a.open(disk, {}, 1 << 20));
    EXPECT_EQ(a.size(), 300u); // the requested size is ignored
    EXPECT_FALSE(b.open(disk, {}, 0));
    EXPECT_FALSE(MemFileHandler::unregisterData(1));

    uint8_t buf[16] = {};
    EXPECT_EQ(a.readAt(buf, 290, 10), 10u);
    EXPECT_EQ(a.readAt(buf, 291, 10), 0u); // one byte past the array: nothing
    EXPECT_EQ(buf[0], patternBytes(300)[290]);
    EXPECT_EQ(a.readAt(buf, ~uint64_t{0} - 2, 10), 0u);
    EXPECT_EQ(a.writeAt(buf, 0, 10), 10u);
    EXPECT_EQ(a.writeAt(buf, 295, 10), 0u);
    a.close();
    EXPECT_EQ((*MemFileHandler::dataCopy(1))[0], patternBytes(300)[290]);
    EXPECT_TRUE(b.open(disk, {}, 0));
}

TEST_F(MemFiles, FileManagerUsesAMemoryHostOnlyThroughItsFactory) {
    PFilePool pool(2, 2, 2, 512);
    MemFileHandler::registerData(3, patternBytes(2048));
    auto memFactory = [] { return std::unique_ptr<CoreFileHandler>(std::make_unique<MemFileHandler>()); };
    {
        // The default manager takes "memfile_3" as an ordinary (missing) path.
        TableDisk disk("memfile_3");
        EXPECT_FALSE(disk.open(false));
    }
    PFileManagerShareOneFile manager(memFactory);
    class Disk : public IDisk {
    public:
        explicit Disk(PFileManager& m) {
            path_ = "memfile_3";
            setManager(&m);
        }
        bool locate(std::string_view, uint32_t& size, uint64_t& base) override {
            size = 1024;
            base = 512;
            return true;
        }
    } disk(manager);
    ASSERT_TRUE(disk.open(false));
    EXPECT_EQ(manager.hostSize(), 2048u);
    PFileCursor c;
    ASSERT_TRUE(c.open(disk, "x", PFileCursor::ModeRead));
    uint32_t v = 0;
    ASSERT_TRUE(c.readU32(v));
    const auto p = patternBytes(2048);
    EXPECT_EQ(v, uint32_t{p[512]} | uint32_t{p[513]} << 8 | uint32_t{p[514]} << 16 | uint32_t{p[515]} << 24);
    c.close();
    disk.close();
    EXPECT_TRUE(MemFileHandler::isFree(3));
    EXPECT_TRUE(pool.allReturned());
}

} // namespace
