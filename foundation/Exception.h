#pragma once

namespace Vorel {

// The exception of the storage, tracker, player and export layers, thrown by value and caught by
// reference. Each text keeps at most 31 characters (a longer one loses its tail) and always ends with NUL.
class Exception {
public:
    static constexpr int textSize = 32;

    explicit Exception(const char* name = nullptr, int code = 0, const char* file = nullptr, int line = 0);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;

    // A null text leaves that text as it was; code and line are always stored.
    void set(const char* name, const char* message, const char* location, int code, const char* file,
             int line);

    const char* name() const { return name_; }
    const char* message() const { return message_; }
    const char* location() const { return location_; }
    const char* file() const { return file_; }
    int code() const { return code_; }
    int line() const { return line_; }

private:
    char name_[textSize] = {};
    char message_[textSize] = {};
    char location_[textSize] = {};
    char file_[textSize] = {};
    int code_ = 0;
    int line_ = 0;
};

} // namespace Vorel
