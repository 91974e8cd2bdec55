// The python3 runner of TestFiles.h, apart so that programs without GoogleTest never link it.
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace Vorel::testkit {

std::string runPython(const std::string& script, const std::vector<std::string>& args) {
    TempDir dir;
    const auto scriptPath = dir.file("oracle.py");
    // The temporary stream closes at the end of this statement, so the whole script is in the file
    // before python3 starts.
    std::ofstream(scriptPath) << script;
    // The single quotes keep spaces and dollar signs in a path or argument from being interpreted
    // by the shell.
    std::string cmd = "python3 '" + scriptPath.string() + "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "popen failed";
        return out;
    }
    std::array<char, 4096> buf{};
    size_t got = 0;
    while ((got = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), got);
    // Called after the read loop has reached the end of the output. A signal or a nonzero exit
    // code fails the test, but what was printed is still returned.
    const int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 failed: " << out;
    return out;
}

} // namespace Vorel::testkit
