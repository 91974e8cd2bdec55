// Saved pictures, checked by outside readers: python3's struct for the BMP layout, ImageMagick for the
// pixels and the JPEG quality, djpeg for the JPEG decode.

#include "app/PictureFile.h"

#include "AppTestTools.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using Vorel::DibPicture;

namespace {

// A picture with gradients and sharp-edged blocks, so that a wrong channel order or row order shows.
DibPicture testPicture(int w, int h, bool smooth = false) {
    DibPicture p;
    p.allocate(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = p.topRow(y);
        for (int x = 0; x < w; ++x) {
            const bool block = (x / 40 + y / 40) % 2 == 0;
            row[3 * x + 0] =
                std::uint8_t(smooth ? 100 + std::abs((x + y) % 128 - 64) : (block ? 200 : 30)); // B
            row[3 * x + 1] = std::uint8_t((x * 255) / (w - 1));                                 // G
            row[3 * x + 2] = std::uint8_t((y * 255) / (h - 1));                                 // R
        }
    }
    return p;
}

// The raw RGB bytes of an image file as ImageMagick reads it, top-down.
std::string magickRgb(const std::string& file) {
    return apptest::shell("convert '" + file + "' -depth 8 rgb:- 2>/dev/null");
}

std::string expectedRgb(const DibPicture& p) {
    std::string out;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const std::uint8_t* px = p.topRow(y) + 3 * x;
            out += char(px[2]);
            out += char(px[1]);
            out += char(px[0]);
        }
    return out;
}

TEST(PictureFile, BmpLayoutAndPixels) {
    apptest::TempDir dir("bmp");
    for (int width : {720, 703}) {
        SCOPED_TRACE(width);
        const int height = 540;
        const DibPicture picture = testPicture(width, height);
        const std::string file = dir.file("shot" + std::to_string(width) + ".bmp");
        ASSERT_TRUE(Vorel::savePicture(picture, file));
        const std::size_t rowBytes = (std::size_t(width) * 3 + 3) / 4 * 4;
        EXPECT_EQ(std::filesystem::file_size(file), 54 + rowBytes * height);
        if (width == 720) {
            EXPECT_EQ(std::filesystem::file_size(file), 1166454u);
        }
        const std::string header =
            apptest::shell("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(54); "
                           "print(*struct.unpack('<2sIHHIIiiHHIIiiII', d))\" '" +
                           file + "'");
        EXPECT_EQ(header, "b'BM' " + std::to_string(54 + rowBytes * height) + " 0 0 54 40 " +
                              std::to_string(width) + " 540 1 24 0 " + std::to_string(rowBytes * height) +
                              " 0 0 0 0\n");
        EXPECT_EQ(magickRgb(file), expectedRgb(picture));
    }
}

// PSNR in dB of the djpeg decode against the picture, computed by python3.
double jpegPsnr(const std::string& jpeg, const std::string& reference) {
    const std::string out = apptest::shell("djpeg -pnm '" + jpeg +
                                           "' | python3 -c \"import sys,math\n"
                                           "d=sys.stdin.buffer.read(); parts=d.split(b'\\n',3); px=parts[3]\n"
                                           "r=open(sys.argv[1],'rb').read()\n"
                                           "assert len(px)==len(r), (len(px),len(r))\n"
                                           "mse=sum((a-b)**2 for a,b in zip(px,r))/len(r)\n"
                                           "print(99 if mse==0 else 10*math.log10(255*255/mse))\" '" +
                                           reference + "'");
    return out.empty() ? 0.0 : std::stod(out);
}

TEST(PictureFile, JpegDecodesCloseToThePictureAtQuality90) {
    apptest::TempDir dir("jpeg");
    // Smooth, as camera pictures are: hard colour edges lose more to the halved chroma of any JPEG.
    const DibPicture picture = testPicture(352, 288, true);
    const std::string raw = dir.file("ref.rgb");
    {
        const std::string rgb = expectedRgb(picture);
        FILE* f = std::fopen(raw.c_str(), "wb");
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }
    const std::string file = dir.file("shot.JPG"); // compared in lower case: still a JPEG
    ASSERT_TRUE(Vorel::savePicture(picture, file));
    EXPECT_EQ(apptest::shell("identify -format '%m %w %h %Q' '" + file + "'"), "JPEG 352 288 90");
    EXPECT_GT(jpegPsnr(file, raw), 35.0);

    // Only "jpg" selects JPEG: shot.jpeg is written as a BMP under that name.
    const std::string bmp = dir.file("shot.jpeg");
    ASSERT_TRUE(Vorel::savePicture(picture, bmp));
    EXPECT_EQ(apptest::shell("head -c 2 '" + bmp + "'"), "BM");
}

TEST(PictureFile, UnwritableTargetFailsAndLeavesNothing) {
    const DibPicture picture = testPicture(64, 48);
    EXPECT_FALSE(Vorel::savePicture(picture, "/nonexistent-folder/shot.jpg"));
    EXPECT_FALSE(Vorel::savePicture(picture, "/nonexistent-folder/shot.bmp"));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(Vorel::writeBmpFile(picture, "/dev/full"));
        EXPECT_FALSE(Vorel::writeJpegFile(picture.bits.data(), 64, "/dev/full", 48, picture.stride()));
    }
    DibPicture empty;
    EXPECT_FALSE(Vorel::savePicture(empty, "/tmp/never-written.bmp"));
}

} // namespace
