// The printed page, printed to PDF and read back by poppler: the texts by pdftotext, the picture by
// pdftoppm.

#include "app/PrintPage.h"

#include "AppTestTools.h"

#include <QGuiApplication>
#include <QPdfWriter>
#include <gtest/gtest.h>
#include <memory>

using namespace Vorel;

namespace {

class PrintPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "print_page_test";
        static char* argv[] = {name, nullptr};
        if (QGuiApplication::instance() == nullptr)
            app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app_.reset(); }
    static std::unique_ptr<QGuiApplication> app_;
};
std::unique_ptr<QGuiApplication> PrintPage::app_;

// Four quarters in pure colours, so the picture's place and orientation show in the rendered page.
DibPicture quarters() {
    DibPicture p;
    p.allocate(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* px = p.topRow(y) + 3 * x;
            const bool right = x >= 160, bottom = y >= 120;
            px[2] = (!right && !bottom) || (right && bottom) ? 255 : 0; // R: top-left, bottom-right
            px[1] = right && !bottom ? 255 : 0;                         // G: top-right
            px[0] = !right && bottom ? 255 : 0;                         // B: bottom-left
        }
    return p;
}

TEST_F(PrintPage, TextsTheFirstSixteenCamerasAndThePicture) {
    apptest::TempDir dir("print");
    const std::string pdf = dir.file("page.pdf");
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        PrintParticulars info;
        info.description = QStringLiteral("ReelRunner");
        info.layoutCameras = 0x80018003u; // cameras 1, 2, 16, 17 and 32: the page lists 1 to 16 only
        info.recordedTime = PackedTime(2024, 2, 29, 13, 4, 5);
        EXPECT_EQ(printPicture(writer, 96.0, quarters(), info, true), QString());
    }
    const std::string text = apptest::shell("pdftotext -layout '" + pdf + "' -");
    for (const char* expected : {"Digital Image", "Clip Description", "ReelRunner", "Camera Number",
                                 "1, 2, 16", "Recorded Time", "2024-02-29 13:04:05", "Printed on"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    const std::size_t at = text.find("Camera Number");
    ASSERT_NE(at, std::string::npos);
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(line.find("17"), std::string::npos) << line;

    // The page at 20 dpi: the picture spans 640 x 480 units of 1/96 inch from y = 0.37 of the page.
    const std::string ppm = dir.file("page");
    apptest::shell("pdftoppm -r 96 -png -singlefile '" + pdf + "' '" + ppm + "'");
    const std::string png = ppm + ".png";
    auto pixel = [&](int x, int y) {
        // Each channel as 1 (bright) or 0 (dark), so that rendering's rounding does not matter.
        const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        return apptest::shell("convert '" + png + "' -format '%[fx:" + at + ".r>0.5],%[fx:" + at +
                              ".g>0.5],%[fx:" + at + ".b>0.5]' info:");
    };
    const std::string size = apptest::shell("identify -format '%w %h' '" + png + "'");
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2) << size;
    const int left = (w - 640) / 2, top = int(h * 0.37);
    EXPECT_EQ(pixel(left + 80, top + 60), "1,0,0");
    EXPECT_EQ(pixel(left + 560, top + 60), "0,1,0");
    EXPECT_EQ(pixel(left + 80, top + 420), "0,0,1");
    EXPECT_EQ(pixel(left + 560, top + 420), "1,0,0");
    EXPECT_EQ(pixel(left + 320, top - 20), "1,1,1");

    // The header emblem (80 x 22 units at half size) and the row icons (20 x 20 at a third) are drawn
    // where the page places them: each box holds the pictures' dark ink, and the gap beside it none.
    const struct {
        double x, y;
        int w, h;
    } pictures[] = {
        {0.095, 0.076, 80, 22}, {0.14, 0.175, 20, 20}, {0.14, 0.205, 20, 20}, {0.14, 0.235, 20, 20}};
    auto darkest = [&](int x, int y, int cw, int ch) {
        const std::string crop =
            std::to_string(cw) + "x" + std::to_string(ch) + "+" + std::to_string(x) + "+" + std::to_string(y);
        return std::atof(
            apptest::shell("convert '" + png + "' -crop " + crop + " -format '%[fx:minima]' info:").c_str());
    };
    for (const auto& p : pictures) {
        const int x = int(w * p.x), y = int(h * p.y);
        EXPECT_LT(darkest(x + 2, y + 2, p.w - 4, p.h - 4), 0.5) << "picture at " << p.x << ", " << p.y;
        EXPECT_GT(darkest(x - 12, y + 2, 8, p.h - 4), 0.9) << "left of the picture at " << p.x << ", " << p.y;
    }
}

TEST_F(PrintPage, WithoutInformationOnlyThePicture) {
    apptest::TempDir dir("print-plain");
    const std::string pdf = dir.file("page.pdf");
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setResolution(300);
        EXPECT_EQ(printPicture(writer, 96.0, quarters(), PrintParticulars{}, false), QString());
    }
    EXPECT_EQ(apptest::shell("pdftotext '" + pdf + "' - | tr -d '\\f\\n '"), "");
    // Nor the header emblem or the row icons: above the picture the page is white.
    const std::string png = dir.file("page");
    apptest::shell("pdftoppm -r 96 -png -singlefile '" + pdf + "' '" + png + "'");
    EXPECT_EQ(apptest::shell("convert '" + png + ".png' -crop 100%x36%+0+0 -format '%[fx:minima]' info:"),
              "1");
}

TEST_F(PrintPage, CameraListAndTimeTexts) {
    EXPECT_EQ(cameraListText(0), QString());
    // A layout of cameras 17 to 32 prints an empty list; of all 32, cameras 1 to 16.
    EXPECT_EQ(cameraListText(0xFFFF0000u), QString());
    EXPECT_EQ(cameraListText(0xFFFFFFFFu).count(QLatin1Char(',')), 15);
    EXPECT_TRUE(cameraListText(0xFFFFFFFFu).endsWith(QStringLiteral("15, 16")));
    EXPECT_EQ(cameraListText(0x00018001u), QStringLiteral("1, 16"));
    EXPECT_EQ(recordedTimeText(PackedTime::invalid()), QString());
}

} // namespace
