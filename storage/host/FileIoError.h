#pragma once

#include "foundation/Exception.h"

#include <string>

namespace Vorel {

// A failed host-file call, raised only by a FileHandler whose throwing switch is on (the system leaves it
// off and reports failures by result). Texts keep at most 31 characters.
class FileIoError : public Exception {
public:
    static constexpr int kCode = 1000;

    FileIoError(const std::string& path, const char* call, int value, int error, int handle, int done,
                const char* name, const char* message, const char* location, const char* file, int line);
    FileIoError(const FileIoError&) = default;
    FileIoError& operator=(const FileIoError&) = default;
    ~FileIoError() override = default;

    void setDetails(const std::string& path, const char* call, int value, int error, int handle, int done);

    const char* path() const { return path_; }
    const char* call() const { return call_; }
    // Offset (low 32 bits) of a positioning failure, byte count of a transfer failure, else 0.
    int value() const { return value_; }
    int error() const { return error_; }
    int handle() const { return handle_; }
    int done() const { return done_; }

private:
    char path_[textSize] = {};
    char call_[textSize] = {};
    int value_ = 0;
    int error_ = 0;
    int handle_ = -1;
    int done_ = 0;
};

} // namespace Vorel
