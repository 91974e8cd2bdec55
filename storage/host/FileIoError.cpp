/*
 * Records the details of a failed host-file call: the constructor stores them through setDetails,
 * then hands the common exception fields, with kCode, to the base class.
 */
#include "storage/host/FileIoError.h"

#include <cstring>

namespace Vorel {

namespace {

void copyText(char (&dst)[Exception::textSize], const char* src) {
    std::memset(dst, 0, sizeof dst);
    // The copy stops one byte short, so the zero fill ends the text; a null source gives an empty
    // one.
    if (src != nullptr)
        std::strncpy(dst, src, sizeof dst - 1);
}

} // namespace

FileIoError::FileIoError(const std::string& path, const char* call, int value, int error, int handle,
                         int done, const char* name, const char* message, const char* location,
                         const char* file, int line) {
    setDetails(path, call, value, error, handle, done);
    set(name, message, location, kCode, file, line);
}

void FileIoError::setDetails(const std::string& path, const char* call, int value, int error, int handle,
                             int done) {
    copyText(path_, path.c_str());
    copyText(call_, call);
    value_ = value;
    error_ = error;
    handle_ = handle;
    done_ = done;
}

} // namespace Vorel
