/*
 * Computes cell rectangles for the picture layouts and decides which camera each cell shows. The
 * formats hold the geometry and the cameras on view, while ScreenSetup holds the camera pages by
 * layout id; setPage copies one page from the setup into the current format. Screen::layout builds
 * the list of selectable formats, so it must run before any layout other than Full can be
 * selected. assignCameras rewrites the pages and then goes through selectFormat, which ends by
 * telling the listener.
 */
#include "media/model/Screen.h"

#include <algorithm>
#include <vector>

namespace Vorel {

// ---- ScreenFormat

ScreenFormat::ScreenFormat(int formatId, int count) : id(formatId), cellCount(count) {
    for (int i = 0; i < kMaxCells; ++i)
        cells[static_cast<std::size_t>(i)].camera = i < cellCount ? i : -1;
    cameraToCell.fill(-1);
    // With 33 cells, cell 32 starts with camera number 32, which has no entry in cameraToCell; the
    // bound keeps the write inside the array.
    for (int i = 0; i < cellCount; ++i)
        if (i < kMaxCameras)
            cameraToCell[static_cast<std::size_t>(i)] = i;
}

void ScreenFormat::setCellCamera(int cell, int camera) {
    if (cell < 0 || cell >= kMaxCells)
        return;
    cells[static_cast<std::size_t>(cell)].camera = camera;
    // The map is rebuilt whole because a camera may sit in several cells. If cells 0 and 5 both
    // show camera 3, the map says 5; giving cell 5 another camera must bring back 0, which
    // clearing a single entry would lose.
    cameraToCell.fill(-1);
    for (int i = 0; i < cellCount; ++i) {
        const int c = cells[static_cast<std::size_t>(i)].camera;
        if (c >= 0 && c < kMaxCameras)
            cameraToCell[static_cast<std::size_t>(c)] = i;
    }
}

std::uint32_t ScreenFormat::cameraMask() const {
    std::uint32_t mask = 0;
    for (int i = 0; i < cellCount; ++i) {
        const int c = cells[static_cast<std::size_t>(i)].camera;
        // The range test also protects the shift, which is undefined for -1 or for 32 and above.
        // Cameras 0, 2, -1, 2 give mask 5.
        if (c >= 0 && c < kMaxCameras)
            mask |= 1u << c;
    }
    return mask;
}

int ScreenFormat::cellAt(ScreenPoint point) const {
    for (int i = 0; i < cellCount; ++i)
        if (cells[static_cast<std::size_t>(i)].rect.contains(point.x, point.y))
            return i;
    return -1;
}

// Spreads the remainder over the first columns and rows, one pixel each, so the grid covers the
// area exactly. A width of 100 in 6 columns gives four of 17 and two of 16. The caller's out must
// hold columns * rows rectangles.
void ScreenFormat::gridRects(const ScreenRect& area, int columns, int rows, ScreenRect* out) {
    const int w = area.width();
    const int h = area.height();
    std::int32_t top = area.top;
    for (int r = 0; r < rows; ++r) {
        const std::int32_t bottom = top + h / rows + (r < h % rows ? 1 : 0);
        std::int32_t left = area.left;
        for (int c = 0; c < columns; ++c) {
            const std::int32_t right = left + w / columns + (c < w % columns ? 1 : 0);
            out[r * columns + c] = ScreenRect{left, top, right, bottom};
            left = right;
        }
        top = bottom;
    }
}

namespace {
// Equal cells of W / columns x H / rows, row-major; the remainder belongs to no cell.
void equalGrid(const ScreenRect& area, int columns, int rows, std::array<ScreenFormat::Cell, 33>& cells) {
    // Integer division drops the remainder: a width of 722 in 4 columns gives cells of 180 and
    // leaves 2 pixels uncovered at the right.
    const int w = area.width() / columns;
    const int h = area.height() / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            cells[static_cast<std::size_t>(r * columns + c)].rect = ScreenRect{
                area.left + c * w, area.top + r * h, area.left + (c + 1) * w, area.top + (r + 1) * h};
}
} // namespace

void ScreenFormat_Full::layout(const ScreenRect& area) {
    cells[0].rect = area;
}

void ScreenFormat_2x2::layout(const ScreenRect& area) {
    equalGrid(area, 2, 2, cells);
}

void ScreenFormat_4x4::layout(const ScreenRect& area) {
    equalGrid(area, 4, 4, cells);
}

void ScreenFormat_1X8::layout(const ScreenRect& area) {
    // The area is cut into quarters both ways: cell 0 takes 3 x 3 of them, cells 1 to 3 run down
    // the right side and cells 4 to 7 along the bottom. For 720 x 540 the large cell is 540 x 405
    // and the small ones are 180 x 135.
    const int q = area.width() / 4;
    const int p = area.height() / 4;
    const int x = area.left;
    const int y = area.top;
    cells[0].rect = ScreenRect{x, y, x + 3 * q, y + 3 * p};
    for (int r = 0; r < 3; ++r)
        cells[static_cast<std::size_t>(1 + r)].rect =
            ScreenRect{x + 3 * q, y + r * p, x + 4 * q, y + (r + 1) * p};
    for (int c = 0; c < 4; ++c)
        cells[static_cast<std::size_t>(4 + c)].rect =
            ScreenRect{x + c * q, y + 3 * p, x + (c + 1) * q, y + 4 * p};
}

void ScreenFormat_3x3::layout(const ScreenRect& area) {
    // The last column and row end at the area's own edge and so absorb what the division leaves. A
    // width of 722 gives columns of 240, 240 and 242; a height of 481 gives rows of 160, 161 and
    // 160.
    const int w = area.width() / 3;
    const int h = area.height() / 3;
    const std::int32_t xs[4] = {area.left, area.left + w, area.left + 2 * w, area.right};
    // The middle row is one pixel taller, so the nine cells cover the area exactly.
    const std::int32_t ys[4] = {area.top, area.top + h, area.top + 2 * h + 1, area.bottom};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            cells[static_cast<std::size_t>(3 * r + c)].rect = ScreenRect{xs[c], ys[r], xs[c + 1], ys[r + 1]};
}

void ScreenFormat::layoutGrid(const ScreenRect& area, int columns, int rows) {
    // Room for the largest grid used, 6 x 6. A new format needs columns * rows of at most 36 and
    // no less than its cellCount.
    std::array<ScreenRect, 36> grid;
    gridRects(area, columns, rows, grid.data());
    for (int i = 0; i < cellCount; ++i)
        cells[static_cast<std::size_t>(i)].rect = grid[static_cast<std::size_t>(i)];
}

void ScreenFormat_5x4::layout(const ScreenRect& area) {
    layoutGrid(area, 5, 4);
}

void ScreenFormat_4x5::layout(const ScreenRect& area) {
    layoutGrid(area, 4, 5);
}

void ScreenFormat_5x5::layout(const ScreenRect& area) {
    layoutGrid(area, 5, 5);
}

void ScreenFormat_32x1::layout(const ScreenRect& area) {
    std::array<ScreenRect, 36> grid;
    gridRects(area, 6, 6, grid.data());
    // The small cells skip the four centre rectangles (rows 2-3, columns 2-3).
    int cell = 0;
    // 36 rectangles less the 4 skipped leave 32, so the small cells fill indexes 0 to 31 and
    // kEnlarged stays free for the centre.
    for (int g = 0; g < 36; ++g) {
        const int r = g / 6;
        const int c = g % 6;
        if ((r == 2 || r == 3) && (c == 2 || c == 3))
            continue;
        cells[static_cast<std::size_t>(cell++)].rect = grid[static_cast<std::size_t>(g)];
    }
    // Rectangle 14 is row 2, column 2 and 21 is row 3, column 3. Taking the corners from the grid
    // keeps the large cell flush with its neighbours whatever the remainder.
    cells[kEnlarged].rect = ScreenRect{grid[14].left, grid[14].top, grid[21].right, grid[21].bottom};
}

// ---- setups

ScreenFormatSetup::ScreenFormatSetup(int pages, int cells) : cellsPerPage(cells), pageCount(pages) {
    for (auto& row : pageCameras)
        row.fill(-1);
    // Cameras are numbered on across the pages and wrap after 31. With 4 pages of 9 cells, the
    // last page shows 27 to 31 and then 0 to 3.
    int j = 0;
    for (int p = 0; p < pageCount; ++p)
        for (int k = 0; k < cellsPerPage; ++k)
            pageCameras[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = j++ % 32;
}

// The position in this list is the layout id, and each cell count must equal the cellCount of the
// format with that id, since setPage indexes one by the other.
ScreenSetup::ScreenSetup()
    : setups{ScreenFormatSetup(32, 1), ScreenFormatSetup(8, 4),  ScreenFormatSetup(32, 8),
             ScreenFormatSetup(4, 9),  ScreenFormatSetup(2, 16), ScreenFormatSetup(2, 20),
             ScreenFormatSetup(2, 25), ScreenFormatSetup(1, 33)} {
    for (std::size_t i = 0; i < setups.size(); ++i)
        setupById[i] = &setups[i];
}

// ---- Screen

Screen::Screen() {
    // The index here is not the layout id: 5x4 and 4x5 take indexes 5 and 6 but share id 5, so 5x5
    // at index 7 has id 6. Look formats up by id through findFormat.
    formats_[0] = std::make_unique<ScreenFormat_Full>();
    formats_[1] = std::make_unique<ScreenFormat_2x2>();
    formats_[2] = std::make_unique<ScreenFormat_1X8>();
    formats_[3] = std::make_unique<ScreenFormat_3x3>();
    formats_[4] = std::make_unique<ScreenFormat_4x4>();
    formats_[5] = std::make_unique<ScreenFormat_5x4>();
    formats_[6] = std::make_unique<ScreenFormat_4x5>();
    formats_[7] = std::make_unique<ScreenFormat_5x5>();
    formats_[8] = std::make_unique<ScreenFormat_32x1>();
    current = formats_[1].get();
}

Screen::~Screen() {
    for (auto& f : formats_)
        f->next = nullptr;
    usableFormats = nullptr;
}

ScreenFormat* Screen::findFormat(int id) const {
    if (id == kFormatFull)
        return formats_[0].get();
    for (ScreenFormat* f = usableFormats; f != nullptr; f = f->next)
        if (f->id == id)
            return f;
    return nullptr;
}

void Screen::layout(int width, int height, bool wide) {
    use5x4 = wide;
    // Old links are cut first, because the format left out this time may have been in the previous
    // list.
    for (auto& f : formats_)
        f->next = nullptr;
    const int order[] = {1, 2, 3, 4, wide ? 5 : 6, 7, 8};
    ScreenFormat* tail = nullptr;
    for (int index : order) {
        ScreenFormat* f = formats_[static_cast<std::size_t>(index)].get();
        (tail ? tail->next : usableFormats) = f;
        tail = f;
    }
    const ScreenRect area{0, 0, width, height};
    formats_[0]->layout(area);
    for (ScreenFormat* f = usableFormats; f != nullptr; f = f->next)
        f->layout(area);
    // Reselecting also moves current to the newly listed object when id 5 changes between 5x4 and
    // 4x5.
    selectFormat(setup.currentFormatId, setup.byId(setup.currentFormatId).currentPage);
}

void Screen::selectFormat(int id, int page) {
    ScreenFormat* chosen = (id >= 0 && id < ScreenSetup::kFormatIds) ? findFormat(id) : nullptr;
    if (chosen == nullptr)
        return; // not listed: the callers never ask for it
    // Full is not recorded, so going from 4x4 to Full leaves 4x4 here as the layout to return to.
    if (current->id != kFormatFull)
        previousFormatId = current->id;
    current = chosen;
    setup.currentFormatId = chosen->id;
    if (page < 0)
        page = setup.byId(id).currentPage;
    // setPage works on current, so it has to follow the switch; the listener comes last and finds
    // the new cameras in place.
    setPage(page);
    if (listener != nullptr)
        listener->formatChanged(id);
}

void Screen::setPage(int page) {
    ScreenFormatSetup& s = setup.byId(current->id);
    if (page < 0 || page >= s.pageCount)
        return;
    s.currentPage = page;
    for (int i = 0; i < current->cellCount; ++i)
        current->setCellCamera(i, s.pageCameras[static_cast<std::size_t>(page)][static_cast<std::size_t>(i)]);
}

void Screen::assignCameras(const std::uint32_t& mask) {
    // Besides keeping the present pages, this guarantees that cameras.back() below has an element.
    if (mask == 0)
        return;
    for (auto& s : setup.setups)
        for (int p = 0; p < s.pageCount; ++p)
            for (int k = 0; k < s.cellsPerPage; ++k)
                s.pageCameras[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = -1;

    std::vector<int> cameras;
    for (int n = 0; n < 32; ++n)
        if (mask & (1u << n))
            cameras.push_back(n);
    const int k = static_cast<int>(cameras.size());
    const int highest = cameras.back();

    bool chosen = false;
    int count = 0;
    for (int id = 0; id < ScreenSetup::kFormatIds; ++id) {
        ScreenFormatSetup& s = setup.byId(id);
        if (id == kFormat1X8) {
            // Page i shows the i-th camera large and the following ones, cyclically, in the small cells.
            for (int i = 0; i < std::min(k, s.pageCount); ++i) {
                auto& row = s.pageCameras[static_cast<std::size_t>(i)];
                int camera = cameras[static_cast<std::size_t>(i)];
                int written = 0;
                // Walks the camera numbers once round at most and stops when all are placed, so
                // none repeats. For cameras 0, 1 and 3, page 1 becomes 1, 3, 0 and its other cells
                // stay -1.
                for (int step = 0; step < 32 && written < s.cellsPerPage && written < k; ++step) {
                    if (mask & (1u << camera))
                        row[static_cast<std::size_t>(written++)] = camera;
                    camera = camera >= highest ? 0 : camera + 1;
                }
            }
            continue;
        }
        int page = 0;
        int cell = 0;
        count = 0;
        for (int camera : cameras) {
            s.pageCameras[static_cast<std::size_t>(page)][static_cast<std::size_t>(cell)] = camera;
            // The setups built above have at least 32 places in each of these layouts, so the
            // return to page 0 overwrites nothing.
            if (++cell == s.cellsPerPage) {
                cell = 0;
                if (++page == s.pageCount)
                    page = 0;
            }
            ++count;
        }
        // The first layout that fits wins, and its pages are already filled when selectFormat
        // copies page 0. 1X8 never gets here, so 5 to 9 cameras select 3x3.
        if (!chosen && count <= s.cellsPerPage) {
            selectFormat(id, 0);
            chosen = true;
        }
    }
    // count was restarted for each layout and now holds the total from the last one.
    manyCameras = count > 16;
}

} // namespace Vorel
