/*
 * Gives the export tests a Qt application, shell commands with captured output, and a decode check
 * by ffmpeg.
 */
#include "ExportTestKit.h"

#include <QGuiApplication>

#include <array>
#include <cstdio>
#include <memory>

namespace exporttest {

void ensureGuiApp() {
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "videoexport_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app =
        QGuiApplication::instance() ? nullptr : std::make_unique<QGuiApplication>(argc, argv).release();
    (void)app;
}

std::string capture(const std::string& command, bool withErrors) {
    std::string out;
    FILE* p = ::popen((withErrors ? "(" + command + ") 2>&1" : command).c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

// A quote inside the path closes the string, adds an escaped quote and reopens it: a'b becomes
// 'a'\''b'.
std::string shellQuoted(const std::string& path) {
    std::string q = "'";
    for (char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string decodeErrors(const std::string& file) {
    return capture("ffmpeg -nostdin -v error -xerror -i " + shellQuoted(file) + " -f null -", true);
}

} // namespace exporttest
