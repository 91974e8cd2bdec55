// Preloaded into the real program by its signal test: while the program's shared libraries are still being
// initialised, before its main, the process sends itself the signal named by REEL_SIGNAL_AT_LOAD ("TERM" or
// "INT") and says so on its standard error.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

[[gnu::constructor]] void signalAtLoad() {
    const char* name = std::getenv("REEL_SIGNAL_AT_LOAD");
    if (name == nullptr)
        return;
    const int signal = std::strcmp(name, "INT") == 0 ? SIGINT : SIGTERM;
    constexpr char said[] = "signal_at_load: sent\n";
    [[maybe_unused]] const ssize_t n = ::write(2, said, sizeof said - 1);
    ::kill(::getpid(), signal);
}

} // namespace
