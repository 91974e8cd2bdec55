#pragma once
// Shell helpers of the app tests: outside programs (python3, ImageMagick, djpeg, poppler) are the oracles.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace apptest {

// Standard output of a shell command; exitCode receives its status.
inline std::string shell(const std::string& command, int* exitCode = nullptr) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) {
        if (exitCode)
            *exitCode = -1;
        return out;
    }
    char chunk[65536];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        out.append(chunk, n);
    const int status = pclose(pipe.release());
    if (exitCode)
        *exitCode = status;
    return out;
}

// A fresh folder under the build tree, removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string& name) {
        path_ =
            std::filesystem::path(REEL_BINARY_DIR) / "test-tmp" / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string makeSample() {
    return std::string(REEL_BINARY_DIR) + "/make-sample";
}

} // namespace apptest
