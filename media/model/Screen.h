#pragma once
// The screen layouts of the picture area: nine formats of 1 to 33 cells, their cell rectangles for an area,
// the pages of cameras each layout shows, and the current layout and page. Draws nothing; the screen view
// owns the Screen and reads its cells. No lock: changed on the UI thread, read under the screen view's lock.

#include <array>
#include <cstdint>
#include <memory>

namespace Vorel {

// Right and bottom are exclusive.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool contains(std::int32_t x, std::int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class ScreenListener {
public:
    virtual void formatChanged(int id) = 0;
    virtual ~ScreenListener() = default;
};

// Layout ids (id 5 is shared by 5x4 and 4x5: whichever the last layout listed).
enum ScreenFormatId : int {
    kFormatFull = 0,
    kFormat2x2 = 1,
    kFormat1X8 = 2,
    kFormat3x3 = 3,
    kFormat4x4 = 4,
    kFormat5x4 = 5,
    kFormat4x5 = 5,
    kFormat5x5 = 6,
    kFormat32x1 = 7,
};

class ScreenFormat {
public:
    static constexpr int kMaxCells = 33;
    static constexpr int kMaxCameras = 32;

    struct Cell {
        ScreenRect rect;
        std::int32_t camera = -1; // 0-based, -1 for none
    };

    ScreenFormat(int id, int cellCount);
    virtual ~ScreenFormat() = default;
    ScreenFormat(const ScreenFormat&) = delete;
    ScreenFormat& operator=(const ScreenFormat&) = delete;

    // Computes the rectangle of every cell in use for the area; writes nothing else.
    virtual void layout(const ScreenRect& area) = 0;

    // The cell's camera, then cameraToCell rebuilt from every cell in use (a camera in two cells maps to the
    // later one; cameras outside 0..31 map nowhere).
    void setCellCamera(int cell, int camera);
    std::uint32_t cameraMask() const;
    // The lowest cell in use whose rectangle holds the point, -1 when none.
    int cellAt(ScreenPoint point) const;

    ScreenFormat* next = nullptr; // the following format in Screen::usableFormats
    std::array<Cell, kMaxCells> cells{};
    std::array<std::int32_t, kMaxCameras> cameraToCell{};
    const int id;
    const int cellCount;
    // 32x1 only: the small cell whose picture the enlarged cell (32) repeats.
    int enlargedCell = 0;

protected:
    // C x R grid whose first (W mod C) columns and (H mod R) rows are one pixel larger; row-major.
    static void gridRects(const ScreenRect& area, int columns, int rows, ScreenRect* out);
    // Cell i = grid rectangle i, for every cell in use.
    void layoutGrid(const ScreenRect& area, int columns, int rows);
};

class ScreenFormat_Full final : public ScreenFormat {
public:
    ScreenFormat_Full() : ScreenFormat(kFormatFull, 1) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_2x2 final : public ScreenFormat {
public:
    ScreenFormat_2x2() : ScreenFormat(kFormat2x2, 4) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_1X8 final : public ScreenFormat {
public:
    ScreenFormat_1X8() : ScreenFormat(kFormat1X8, 8) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_3x3 final : public ScreenFormat {
public:
    ScreenFormat_3x3() : ScreenFormat(kFormat3x3, 9) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_4x4 final : public ScreenFormat {
public:
    ScreenFormat_4x4() : ScreenFormat(kFormat4x4, 16) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_5x4 final : public ScreenFormat {
public:
    ScreenFormat_5x4() : ScreenFormat(kFormat5x4, 20) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_4x5 final : public ScreenFormat {
public:
    ScreenFormat_4x5() : ScreenFormat(kFormat4x5, 20) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_5x5 final : public ScreenFormat {
public:
    ScreenFormat_5x5() : ScreenFormat(kFormat5x5, 25) {}
    void layout(const ScreenRect& area) override;
};

class ScreenFormat_32x1 final : public ScreenFormat {
public:
    static constexpr int kEnlarged = 32;
    ScreenFormat_32x1() : ScreenFormat(kFormat32x1, 33) {}
    void layout(const ScreenRect& area) override;
};

// The pages of one layout id: page p, cell k shows camera pageCameras[p][k].
class ScreenFormatSetup {
public:
    static constexpr int kMaxPages = 33;

    ScreenFormatSetup(int pages, int cellsPerPage);

    int cellsPerPage;
    int pageCount;
    int currentPage = 0;
    std::array<std::array<std::int32_t, ScreenFormat::kMaxCells>, kMaxPages> pageCameras{};
};

class ScreenSetup {
public:
    static constexpr int kFormatIds = 8;

    ScreenSetup();

    ScreenFormatSetup& byId(int id) { return *setupById[static_cast<std::size_t>(id)]; }
    const ScreenFormatSetup& byId(int id) const { return *setupById[static_cast<std::size_t>(id)]; }

    std::array<ScreenFormatSetup, kFormatIds> setups;
    std::array<ScreenFormatSetup*, kFormatIds> setupById{};
    int currentFormatId = kFormat4x4;
};

class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Lays every format out on (0, 0, width, height), relists the usable formats (5x4 or 4x5 by use5x4) and
    // reselects the current id on its current page.
    void layout(int width, int height, bool use5x4);
    // id 0 or the id of a listed format; a negative page is the page last shown. Callers guarantee both.
    void selectFormat(int id, int page);
    // The current format's page; does not tell the listener.
    void setPage(int page);
    // Fills every layout's pages from the camera mask and selects the smallest layout that holds them all.
    void assignCameras(const std::uint32_t& mask);

    ScreenFormat& format(int index) { return *formats_[static_cast<std::size_t>(index)]; }
    // The listed format of an id (0: the Full format); null when not listed.
    ScreenFormat* findFormat(int id) const;

    ScreenFormat* current = nullptr;
    ScreenSetup setup;
    bool manyCameras = false;
    bool use5x4 = false;
    int previousFormatId = kFormat2x2;
    ScreenFormat* usableFormats = nullptr; // head of the list through ScreenFormat::next
    ScreenListener* listener = nullptr;

    static constexpr int kFormatCount = 9;

private:
    // In construction order: Full, 2x2, 1X8, 3x3, 4x4, 5x4, 4x5, 5x5, 32x1.
    std::array<std::unique_ptr<ScreenFormat>, kFormatCount> formats_;
};

} // namespace Vorel
