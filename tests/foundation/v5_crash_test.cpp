/*
 * Exercises the crash report writer and the assertion handler that leads to it. Tests on the
 * CrashFolders fixture write reports in a forked child, which first calls useFolders(), while the
 * parent afterwards inspects the files left in the scratch tree. The plain tests call the name,
 * folder and handler functions directly in the test process, so they have to put back the
 * environment or the handler they change.
 */
#include "foundation/v5/CrashDumpWriter.h"
#include "foundation/v5/V5Assert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
namespace fs = std::filesystem;

namespace {

// A scratch tree with separate state, home and working folders, removed afterwards.
class CrashFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The fast style forks and carries on with the parent's memory, so root is the same in
        // both processes. The threadsafe style would start the program again and run SetUp() a
        // second time, giving the child a different tree.
        GTEST_FLAG_SET(death_test_style, "fast"); // the child must see this test's folders
        char pattern[] = "/tmp/v5crashXXXXXX";
        // mkdtemp() overwrites the X characters in place, which is why pattern is a writable array
        // and not a pointer to a literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The state folder is left out on purpose: the writer has to create it, and one test puts
        // a plain file in its place.
        fs::create_directories(root / "home");
        fs::create_directories(root / "cwd");
    }
    void TearDown() override { fs::remove_all(root); }

    // Run in the child: points the writer at the scratch tree.
    void useFolders() const {
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // A child in the wrong folder could drop files that allFiles() never sees, so it aborts,
        // and the death test then fails on the message or exit code.
        if (::chdir((root / "cwd").c_str()) != 0)
            std::abort();
    }

    fs::path crashDir() const { return root / "state" / "ReelRunner" / "crash"; }

    // Scans the whole tree, so a stray file in home or cwd counts too. The order of directory
    // entries is unspecified; callers that need one must sort.
    std::vector<fs::path> allFiles() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                files.push_back(e.path());
        return files;
    }

    // Decodes little-endian UTF-16, low byte first: the bytes AC 20 become U+20AC. The casts to
    // unsigned char keep bytes from 0x80 up from being sign-extended into the other half. An odd
    // last byte is dropped.
    static std::u16string readUtf16(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string text;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text;
    }

    fs::path root;
};

std::string exeName() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

// Gives 14 digits of fixed width, so comparing two stamps as text orders them by time.
std::string stamp(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

} // namespace

// Both slash kinds separate, and one at the end is skipped, so "dir/name/" gives "name". A path
// that is nothing but a separator comes back as it is.
TEST(V5Assert, FileNameOfPath) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"C:\\src\\V5Time.cpp", u"V5Time.cpp"},
        {u"dir/name/", u"name"},
        {u"V5Time.cpp", u"V5Time.cpp"},
        {u"/abs/path/x.h", u"x.h"},
        {u".\\V5Time", u"V5Time"},
        {u"a", u"a"},
        {u"/", u"/"},
        {u"", u""},
        {u"a/", u"a"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(fileNameOfPath(V5String(path)).str(), name) << V5String(path).toNarrow();
}

TEST(V5Assert, ReportNamesKeepOnlySafeCharactersAndAreCapped) {
    EXPECT_EQ(CrashDumpWriter::safeName(V5String(u"a:b*c?d\\e/f\"g<h>i|j")), "a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(CrashDumpWriter::safeName(V5String(u"V5Thread")), "V5Thread");
    // Dots stay but slashes do not, so the text cannot name another folder.
    EXPECT_EQ(CrashDumpWriter::safeName(V5String(u"../../etc/passwd")), ".._.._etc_passwd");
    // Replacement goes by UTF-16 unit: one underscore for the umlaut, one for the space and two
    // for the surrogate pair of the emoji.
    EXPECT_EQ(CrashDumpWriter::safeName(V5String(u"K\u00e4se \U0001F600")), "K_se___");
    EXPECT_EQ(CrashDumpWriter::safeName(V5String(std::u16string(300, u'x'))).size(), 64u);
}

TEST(V5Assert, CrashFolderFollowsTheStateHome) {
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const char* oldHome = std::getenv("HOME");
    // The values are copied because setenv() may invalidate what getenv() returned. The old
    // pointers are afterwards only compared with null, to tell an unset variable from an empty
    // one.
    const std::string savedState = oldState ? oldState : "", savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/investigator", 1);
    ::setenv("XDG_STATE_HOME", "/var/state/", 1);
    // The slash at the end of the variable must not be doubled in the result.
    EXPECT_EQ(CrashDumpWriter::crashFolder(), "/var/state/ReelRunner/crash");
    ::setenv("XDG_STATE_HOME", "relative/state", 1); // not absolute: ignored
    EXPECT_EQ(CrashDumpWriter::crashFolder(), "/home/investigator/.local/state/ReelRunner/crash");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(CrashDumpWriter::crashFolder(), "/home/investigator/.local/state/ReelRunner/crash");
    oldState ? ::setenv("XDG_STATE_HOME", savedState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST(V5Assert, HandlerCanBeReplaced) {
    // Static, because a lambda used as a plain function pointer cannot capture a local variable.
    static int calls = 0;
    const V5AssertHandler previous = setAssertHandler(
        [](const V5String&, const V5String&, const V5String&, const V5String&, int) { ++calls; });
    V5ASSERT(1 + 1 == 3, u"arithmetic");
    V5ASSERT(1 + 1 == 2, u"fine");
    // Put back before the checks, so a later failed assertion in the process does not end up in
    // the counting lambda.
    setAssertHandler(previous);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(assertHandler(), &defaultAssertHandler);
    // Passing null selects the default handler again instead of leaving none.
    setAssertHandler(nullptr);
    EXPECT_EQ(assertHandler(), &defaultAssertHandler);
}

TEST_F(CrashFolders, FailedAssertionWritesOneSafeReportAndAborts) {
    // Holds characters that are awkward in file names and is far longer than the 64-character cap,
    // so replacing and cutting are both tested.
    const std::u16string expression = u"frame.size() <= limit :*? " + std::u16string(300, u'x');
    // The times before and after the child bracket the stamp in the report's name.
    const std::time_t before = std::time(nullptr);
    EXPECT_DEATH(
        {
            useFolders();
            defaultAssertHandler(V5String(expression), V5String(u"too big"), V5String(u"Vorel::Reader::read"),
                                 V5String(u"/src/storage/Reader.cpp"), 123);
        },
        "V5ASSERT\\(frame\\.size\\(\\) <= limit :\\*\\? x+, too big\\) - Vorel::Reader::read "
        "\\(Reader\\.cpp,123\\)");
    const std::time_t after = std::time(nullptr);

    // Exactly one file, and it is in the crash folder: nothing next to the executable, in the working
    // folder or in the home folder.
    const auto files = allFiles();
    // Fatal, since files[0] below needs an entry.
    ASSERT_EQ(files.size(), 1u);
    const fs::path report = files[0];
    EXPECT_EQ(report.parent_path(), crashDir());

    const std::string name = report.filename().string();
    // The opening bracket, "() <= " and " :*? " turn into 1, 6 and 5 underscores. That makes 35
    // characters, so 29 of the 300 x remain before the cap of 64.
    const std::string safePart = "V5ASSERT_frame.size______limit_____" + std::string(29, 'x');
    ASSERT_EQ(safePart.size(), 64u);
    const std::string prefix = exeName() + "." + safePart + ".";
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    std::smatch m;
    // Needs a name of its own: the match results point into this string and are read further down.
    const std::string tail = name.substr(prefix.size());
    ASSERT_TRUE(std::regex_match(tail, m, std::regex(R"((\d{14})_(\d+)\.dmz)"))) << name;
    // Comparable because useFolders() sets the child's zone to UTC and stamp() uses gmtime_r().
    EXPECT_GE(m[1].str(), stamp(before));
    EXPECT_LE(m[1].str(), stamp(after));
    EXPECT_EQ(m[2].str(), "0");
    // 255 bytes is the usual limit for one file name on Linux.
    EXPECT_LE(name.size(), 255u);

    struct stat st;
    ASSERT_EQ(::stat(report.c_str(), &st), 0);
    // Reports can hold private data, so only the owner may read the file or enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(crashDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::u16string text = readUtf16(report);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), u'\0');
    // The closing NUL unit checked above is cut off before the conversion.
    const std::string narrow = V5String(text.substr(0, text.size() - 1)).toNarrow();
    EXPECT_TRUE(narrow.starts_with("Linux:  ")) << narrow;
    EXPECT_NE(narrow.find("\r\nProcess:  " + fs::read_symlink("/proc/self/exe").string() + "\r\nCall Stack:"),
              std::string::npos);
    // The call stack is the last section: module lines and offsets, at most 20 frames.
    const std::string stack = narrow.substr(narrow.find("\r\nCall Stack:") + 13);
    // Three line forms are accepted: a 16-digit address with a module name, an indented offset of
    // at least 8 digits, and a bare address.
    EXPECT_TRUE(std::regex_match(
        stack, std::regex(R"(((\r\n[0-9A-F]{16}  [^\r\n]+)|(\r\n  \+[0-9A-F]{8,})|(\r\n[0-9A-F]{16}))+)")))
        << stack;
    // Counts the offset lines only; module lines and bare addresses are not included.
    std::size_t frames = 0;
    for (std::size_t at = stack.find("\r\n  +"); at != std::string::npos; at = stack.find("\r\n  +", at + 1))
        ++frames;
    EXPECT_GE(frames, 3u);
    EXPECT_LE(frames, 20u);
    EXPECT_NE(stack.find(exeName()), std::string::npos);
}

// Both reports come from one child, so the number at the end of the name goes from 0 to 1. _Exit()
// leaves the child without running exit handlers or static destructors.
TEST_F(CrashFolders, ReportsAreCountedFromZero) {
    EXPECT_EXIT(
        {
            useFolders();
            writeCrashDump(V5String(u"first"));
            writeCrashDump(V5String(u"second"));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> names;
    for (const auto& f : allFiles())
        names.push_back(f.filename().string());
    // With the same program name in front, ".first." sorts before ".second.", whatever order the
    // directory gave.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(".+\\.first\\.\\d{14}_0\\.dmz"))) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], std::regex(".+\\.second\\.\\d{14}_1\\.dmz"))) << names[1];
}

TEST_F(CrashFolders, AnUnusableFolderWritesNothingAndDoesNotFail) {
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the child starts.
    std::ofstream(root / "state") << "a file where the folder should be";
    EXPECT_EXIT(
        {
            useFolders();
            const bool written = !CrashDumpWriter::instance().writeDump(V5String(u"x")).empty();
            std::_Exit(written ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // The one file left is the blocking file itself.
    EXPECT_EQ(allFiles().size(), 1u);
}
