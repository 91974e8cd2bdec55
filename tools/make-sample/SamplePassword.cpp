#include "tools/make-sample/SamplePassword.h"

#include "storage/reelcast/PasswordRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace Vorel::sample {

namespace {

// The longest line taken: far past any password a player or a recorder takes.
constexpr std::size_t kLongestLine = 1024;

} // namespace

void wipePassword(std::string& password) {
    wipeSecret(password.data(), password.size());
    password.clear();
}

bool readPassword(const std::string& from, const std::string& question, std::string& out, std::string& why) {
    wipePassword(out);
    const bool standardInput = from == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot read the password file " + from + ": " + std::strerror(errno);
        return false;
    }
    // A terminal is asked, and what is typed is not shown.
    termios shown{};
    const bool terminal = standardInput && ::isatty(fd) && ::tcgetattr(fd, &shown) == 0;
    if (terminal) {
        termios hidden = shown;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &hidden);
        std::fprintf(stderr, "%s: ", question.c_str());
        std::fflush(stderr);
    }
    // A byte at a time, so that standard input keeps the lines after this one for the next question.
    char line[kLongestLine];
    std::size_t n = 0;
    bool ended = false;
    int error = 0;
    while (n < sizeof line) {
        char c = 0;
        const ssize_t r = ::read(fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            error = errno;
        if (r <= 0 || c == '\n') {
            ended = true;
            break;
        }
        line[n++] = c;
    }
    if (terminal) {
        ::tcsetattr(fd, TCSAFLUSH, &shown);
        std::fputc('\n', stderr);
    }
    if (!standardInput)
        ::close(fd);
    if (n > 0 && line[n - 1] == '\r')
        --n;
    if (ended && error == 0 && n > 0)
        out.assign(line, n);
    wipeSecret(line, sizeof line);
    if (error != 0) {
        why = "cannot read the password from " + std::string(standardInput ? "standard input" : from) + ": " +
              std::strerror(error);
        return false;
    }
    if (!ended) {
        why = "the password line is longer than " + std::to_string(kLongestLine) + " bytes";
        return false;
    }
    if (out.empty()) {
        why = "no password in " + std::string(standardInput ? "standard input" : from);
        return false;
    }
    return true;
}

} // namespace Vorel::sample
