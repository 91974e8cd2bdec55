/*
 * Checks how a Screen divides its area into cells, shares cameras out over pages and switches
 * between formats. The usual path is layout(), which sizes the cells and on its first call selects
 * 4x4, then assignCameras(), selectFormat() or setPage(), after which the cells, the camera maps
 * and the setup's pages are compared with worked values. Two numberings are in play: format()
 * takes a position in the list, while setup.byId(), findFormat() and selectFormat() take a format
 * id. They part in the later formats, where the third argument of layout() also decides whether
 * 5x4 or 4x5 is listed.
 */
#include "media/model/Screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vorel {
namespace {

// Reads only the first row, which is enough because cells are numbered row by row and a column
// keeps its width.
std::vector<int> widths(const ScreenFormat& f, int columns) {
    std::vector<int> w;
    for (int c = 0; c < columns; ++c)
        w.push_back(f.cells[c].rect.width());
    return w;
}

// Samples one cell per row. In the 32+1 format the large cell displaces later numbers, so cell 18
// sits in column 4 of row 3, yet stepping by 6 still lands once in each row.
std::vector<int> heights(const ScreenFormat& f, int columns, int rows) {
    std::vector<int> h;
    for (int r = 0; r < rows; ++r)
        h.push_back(f.cells[r * columns].rect.height());
    return h;
}

// Cuts the page to cellsPerPage, so the expected lists have the length of the format: eight for
// 1x8, nine for 3x3.
std::vector<int> pageRow(const ScreenFormatSetup& s, int page) {
    return std::vector<int>(s.pageCameras[page].begin(), s.pageCameras[page].begin() + s.cellsPerPage);
}

// Shifting a 32-bit value by 32 is undefined in C++, so the full mask is written out; 17 gives
// 0x1FFFF.
std::uint32_t firstCameras(int n) {
    return n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

TEST(ScreenLayout, GeometryOf703x481) {
    Screen screen;
    screen.layout(703, 481, true);
    const ScreenFormat& s2x2 = screen.format(1);
    // 2x2 rounds down: 703 / 2 = 351 and 481 / 2 = 240. Column 702 and row 480 are left over and
    // belong to no cell, hence the -1 from cellAt below.
    EXPECT_EQ(s2x2.cells[3].rect, (ScreenRect{351, 240, 702, 480}));
    EXPECT_EQ(s2x2.cellAt({702, 100}), -1);
    EXPECT_EQ(s2x2.cellAt({100, 480}), -1);
    EXPECT_EQ(screen.format(4).cells[15].rect, (ScreenRect{525, 360, 700, 480}));
    const ScreenFormat& s1x8 = screen.format(2);
    // 1x8 builds on the 4x4 grid of 175x120 squares; the large cell spans three each way, 525x360.
    EXPECT_EQ(s1x8.cells[0].rect, (ScreenRect{0, 0, 525, 360}));
    EXPECT_EQ(s1x8.cells[7].rect, (ScreenRect{525, 360, 700, 480}));
    EXPECT_EQ(s1x8.cells[3].rect, (ScreenRect{525, 240, 700, 360}));

    // Here the remainder is handed out one pixel at a time from the left and top: 703 = 5 * 140 +
    // 3 widens three columns, 481 = 4 * 120 + 1 heightens one row.
    EXPECT_EQ(widths(screen.format(5), 5), (std::vector<int>{141, 141, 141, 140, 140}));
    EXPECT_EQ(heights(screen.format(5), 5, 4), (std::vector<int>{121, 120, 120, 120}));
    screen.layout(703, 481, false); // lists 4x5 in place of 5x4
    EXPECT_EQ(widths(screen.format(6), 4), (std::vector<int>{176, 176, 176, 175}));
    EXPECT_EQ(heights(screen.format(6), 4, 5), (std::vector<int>{97, 96, 96, 96, 96}));
    const ScreenFormat& s32 = screen.format(8);
    EXPECT_EQ(widths(s32, 6), (std::vector<int>{118, 117, 117, 117, 117, 117}));
    EXPECT_EQ(heights(s32, 6, 6), (std::vector<int>{81, 80, 80, 80, 80, 80}));
    // The large cell covers columns 2 and 3 of rows 2 and 3, so it starts at 118 + 117 = 235 and
    // 81 + 80 = 161.
    EXPECT_EQ(s32.cells[32].rect, (ScreenRect{235, 161, 469, 321}));
}

TEST(ScreenLayout, GridsCoverTheAreaExactly) {
    Screen screen;
    for (int index : {3, 5, 6, 7, 8}) {
        // Position 5 is measured as 5x4, which needs the wide list; position 6 is 4x5 from the
        // other one.
        screen.layout(703, 481, index == 5);
        const ScreenFormat& f = screen.format(index);
        long area = 0;
        for (int i = 0; i < f.cellCount; ++i)
            if (!(index == 8 && i == 32))
                area += long(f.cells[i].rect.width()) * f.cells[i].rect.height();
        // The large cell replaces four of the 36 grid squares, so the 32 small cells and this one
        // must add up to the whole area.
        if (index == 8)
            area += long(f.cells[32].rect.width()) * f.cells[32].rect.height();
        EXPECT_EQ(area, 703L * 481) << "format " << index;
    }
}

TEST(ScreenLayout, ThreeByThreeAnd32x1Examples) {
    Screen screen;
    screen.layout(300, 300, false);
    // The 3x3 rows are uneven even though 300 divides by 3, but they still add up to 300.
    EXPECT_EQ(heights(screen.format(3), 3, 3), (std::vector<int>{100, 101, 99}));
    EXPECT_EQ(widths(screen.format(3), 3), (std::vector<int>{100, 100, 100}));

    screen.layout(640, 480, false);
    const ScreenFormat& s32 = screen.format(8);
    EXPECT_EQ(widths(s32, 6), (std::vector<int>{107, 107, 107, 107, 106, 106}));
    // Cells 12 and 13 fill the first two columns of row 2, the large cell takes the next two, and
    // numbering resumes with 14 in column 4.
    EXPECT_EQ(s32.cells[14].rect, (ScreenRect{428, 160, 534, 240}));
    EXPECT_EQ(s32.cells[32].rect, (ScreenRect{214, 160, 428, 320}));
    EXPECT_EQ(s32.cells[13].rect, (ScreenRect{107, 160, 214, 240}));
    EXPECT_EQ(s32.cells[18].rect, (ScreenRect{428, 240, 534, 320}));
    EXPECT_EQ(s32.cells[31].rect, (ScreenRect{534, 400, 640, 480}));
}

TEST(ScreenLayout, FirstLayoutSelects4x4) {
    Screen screen;
    EXPECT_EQ(screen.current->id, kFormat2x2);
    screen.layout(720, 540, false);
    EXPECT_EQ(screen.current->id, kFormat4x4);
    EXPECT_EQ(screen.setup.byId(4).currentPage, 0);
    EXPECT_EQ(screen.previousFormatId, kFormat2x2);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(screen.current->cells[i].camera, i);
    EXPECT_EQ(screen.current->cameraMask(), 0xFFFFu);
}

TEST(ScreenLayout, AssignCamerasChoosesTheSmallestLayout) {
    struct Case {
        int cameras;
        int id;
        bool many;
    };
    // The counts sit on both sides of each limit: 4 cameras still fit 2x2, 5 need 3x3. manyCameras
    // turns true from 17 on, once 4x4 is too small.
    for (const Case c : {Case{1, kFormatFull, false}, Case{2, kFormat2x2, false}, Case{4, kFormat2x2, false},
                         Case{5, kFormat3x3, false}, Case{9, kFormat3x3, false}, Case{10, kFormat4x4, false},
                         Case{16, kFormat4x4, false}, Case{17, kFormat5x4, true}, Case{20, kFormat5x4, true},
                         Case{21, kFormat5x5, true}, Case{25, kFormat5x5, true}, Case{26, kFormat32x1, true},
                         Case{32, kFormat32x1, true}}) {
        Screen screen;
        screen.layout(640, 480, true);
        screen.assignCameras(firstCameras(c.cameras));
        EXPECT_EQ(screen.current->id, c.id) << c.cameras << " cameras";
        EXPECT_EQ(screen.manyCameras, c.many) << c.cameras << " cameras";
        EXPECT_EQ(screen.setup.byId(c.id).currentPage, 0);
    }
    Screen screen;
    screen.layout(640, 480, false);
    screen.assignCameras(0xFFFFFFFFu);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(screen.current->cells[i].camera, i);
    // Assigning cameras leaves the large cell empty even when all 32 are present, unlike the pages
    // of a new ScreenSetup, where it holds camera 0.
    EXPECT_EQ(screen.current->cells[32].camera, -1);
    screen.assignCameras(firstCameras(17));
    // The id stays 5 for either orientation; only the position in the list moves.
    EXPECT_EQ(screen.current, screen.findFormat(5));
    EXPECT_EQ(screen.current, &screen.format(6)); // 4x5 when the layout was not wide
}

TEST(ScreenLayout, AssignCamerasFillsPages) {
    Screen screen;
    screen.layout(640, 480, false);
    screen.assignCameras(0b101101); // cameras 0, 2, 3, 5
    EXPECT_EQ(screen.current->id, kFormat2x2);
    EXPECT_EQ(pageRow(screen.setup.byId(1), 0), (std::vector<int>{0, 2, 3, 5}));
    const ScreenFormatSetup& s1x8 = screen.setup.byId(2);
    EXPECT_EQ(pageRow(s1x8, 0), (std::vector<int>{0, 2, 3, 5, -1, -1, -1, -1}));
    // Each 1x8 page turns the camera list by one, so page p has the p-th assigned camera in cell 0
    // and the others follow in cyclic order. Four cameras give four filled pages, and page 4 is
    // empty.
    EXPECT_EQ(pageRow(s1x8, 1), (std::vector<int>{2, 3, 5, 0, -1, -1, -1, -1}));
    EXPECT_EQ(pageRow(s1x8, 2), (std::vector<int>{3, 5, 0, 2, -1, -1, -1, -1}));
    EXPECT_EQ(pageRow(s1x8, 3), (std::vector<int>{5, 0, 2, 3, -1, -1, -1, -1}));
    EXPECT_EQ(pageRow(s1x8, 4)[0], -1);
    const ScreenFormatSetup& full = screen.setup.byId(0);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(full.pageCameras[p][0], (std::vector<int>{0, 2, 3, 5})[p]);
    EXPECT_EQ(full.pageCameras[4][0], -1);
    EXPECT_EQ(screen.current->cameraToCell[5], 3);
    EXPECT_EQ(screen.current->cameraToCell[1], -1);
    EXPECT_EQ(screen.current->cameraMask(), 0b101101u);
    screen.assignCameras(0); // changes nothing
    EXPECT_EQ(screen.current->id, kFormat2x2);
}

// Assigning must work on a screen that has no size yet, and the starting 2x2 becomes the format to
// go back to.
TEST(ScreenLayout, SingleCameraBeforeAnyLayoutSelectsFull) {
    Screen screen;
    screen.assignCameras(1u << 7);
    EXPECT_EQ(screen.current->id, kFormatFull);
    EXPECT_EQ(screen.current->cells[0].camera, 7);
    EXPECT_EQ(screen.previousFormatId, kFormat2x2);
}

TEST(ScreenLayout, ConstructionPagesAndSelection) {
    ScreenSetup setup;
    // Without an assignment the pages run through all 32 cameras and wrap: page 3 starts at 3 * 9
    // = 27, reaches 31 in its fifth cell and goes on with 0.
    EXPECT_EQ(pageRow(setup.byId(3), 3), (std::vector<int>{27, 28, 29, 30, 31, 0, 1, 2, 3}));
    EXPECT_EQ(setup.byId(7).pageCameras[0][32], 0);

    struct Listener : ScreenListener {
        std::vector<int> ids;
        void formatChanged(int id) override { ids.push_back(id); }
    } listener;
    Screen screen;
    screen.layout(640, 480, false);
    // Attached after layout(), so the recorded ids begin with the selections made here.
    screen.listener = &listener;
    screen.selectFormat(kFormat3x3, 1);
    EXPECT_EQ(screen.current->cells[0].camera, 9);
    screen.selectFormat(kFormatFull, 5);
    EXPECT_EQ(screen.previousFormatId, kFormat3x3);
    screen.selectFormat(screen.previousFormatId, -1); // back on the page last shown
    EXPECT_EQ(screen.setup.byId(3).currentPage, 1);
    EXPECT_EQ(screen.previousFormatId, kFormat3x3); // Full is never remembered
    EXPECT_EQ(listener.ids, (std::vector<int>{3, 0, 3}));
    // Turning a page within the same format is not a format change, so the listener hears nothing.
    screen.setPage(2);
    EXPECT_EQ(listener.ids.size(), 3u);
}

TEST(ScreenLayout, CellCamerasAndHitTest) {
    Screen screen;
    screen.layout(640, 480, false);
    ScreenFormat& f = screen.format(1);
    // Neither -1 nor 32 is a camera number (0 to 31), so these two cells must leave no trace in
    // cameraToCell or the mask.
    f.setCellCamera(0, -1);
    f.setCellCamera(1, 32);
    f.setCellCamera(2, 7);
    f.setCellCamera(3, 7);
    EXPECT_EQ(f.cameraToCell[7], 3); // the later cell wins
    EXPECT_EQ(f.cameraMask(), 1u << 7);
    for (int c = 0; c < 32; ++c)
        if (c != 7) {
            EXPECT_EQ(f.cameraToCell[c], -1);
        }
    // Cells are 320x240 and own their left and top edges but not the right and bottom ones, so a
    // point on a shared edge hits exactly one cell.
    EXPECT_EQ(f.cellAt({319, 239}), 0);
    EXPECT_EQ(f.cellAt({320, 239}), 1); // right edge is the neighbour's
    EXPECT_EQ(f.cellAt({320, 240}), 3);
    EXPECT_EQ(f.cellAt({640, 0}), -1);
    EXPECT_EQ(f.cellAt({-1, 0}), -1);
}

} // namespace
} // namespace Vorel
