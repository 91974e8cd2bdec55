#pragma once

#include <cstdint>
#include <string_view>

namespace Vorel {

class IDisk;
class PFile;

// The cursor of all bank and storage I/O: one user's position in one window, with its mode and the
// code of its last failure. Transfers never pass the window's end; a failed transfer leaves the
// position where it was.
class PFileCursor {
public:
    enum Mode : uint32_t { ModeRead = 1, ModeWrite = 2, ModeReadCache = 4, ModeWriteCache = 8 };
    enum Error : uint32_t { ErrNone = 0, ErrRange = 3, ErrBusy = 5, ErrIo = 6 };
    enum Whence : uint32_t { FromStart = 0, FromEnd = 1, Forward = 2, Backward = 3 };
    // Read flag: bypass the read cache. Write flag: no pre-read for a piece at a sector's start.
    static constexpr uint32_t kDirect = 1;
    static constexpr uint32_t kNoPreRead = 1;

    PFileCursor() = default;
    ~PFileCursor();
    PFileCursor(const PFileCursor&) = delete;
    PFileCursor& operator=(const PFileCursor&) = delete;

    // Opens the named window of the disk. Reading adds the read cache and writing the write cache.
    // false with error 5 when the window already has a writer, else error 6.
    bool open(IDisk& disk, std::string_view name, uint32_t mode);
    // Releases the window; false (error 6) when the last writer's data could not be written back.
    bool close();
    bool flush();

    bool read(void* buffer, uint32_t n, uint32_t flags = 0);
    bool write(const void* buffer, uint32_t n, uint32_t flags = 0);
    bool readU8(uint8_t& v);
    bool readU16(uint16_t& v);
    bool readU32(uint32_t& v);
    bool writeU8(uint8_t v);
    bool writeU16(uint16_t v);
    bool writeU32(uint32_t v);

    // Moves the position; false with error 3 (position kept) when the target is outside the window.
    bool seek(uint32_t offset, uint32_t whence = FromStart);

    bool isOpen() const { return window_ != nullptr; }
    uint32_t size() const;
    uint32_t position() const { return position_; }
    uint32_t mode() const { return mode_; }
    uint32_t lastError() const { return lastError_; }
    void setLastError(uint32_t e) { lastError_ = e; }
    IDisk* disk() const { return disk_; }
    PFile* window() const { return window_; }

private:
    bool inside(uint32_t n) const;

    uint32_t position_ = 0;
    uint32_t mode_ = 0;
    IDisk* disk_ = nullptr;
    PFile* window_ = nullptr;
    uint32_t noReadCache_ = 0;
    uint32_t lastError_ = ErrNone;
};

} // namespace Vorel
