#pragma once
// The oracle of what a cell should show: each camera's coded pictures taken out of a clip image as an
// elementary stream and decoded by ffmpeg, scaled as the cell scales them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace apptest {

// One camera's pictures as ffmpeg's demuxer reads them.
struct CameraStream {
    std::string format; // ffmpeg's demuxer name
    std::vector<std::uint8_t> bytes;
    int frames = 0;
};

// Every camera's video stream of the image, in recorded order. Returns "" or what went wrong.
std::string cameraStreams(const std::string& image, std::map<int, CameraStream>& streams);

// An RGB picture (3 bytes a pixel, rows top down).
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// ffmpeg's decode of every picture of the stream scaled to w x h (bilinear), then the part crop
// (x, y, cw, ch) of each. The stream goes to file stem. Empty, with error set, when ffmpeg failed.
struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
};
std::vector<RgbPicture> ffmpegPictures(const std::string& stem, const CameraStream& stream, int w, int h,
                                       const Crop& crop, std::string& error);

// The crop of a picture.
RgbPicture cropOf(const RgbPicture& picture, const Crop& crop);

// The bytes of a file (empty when it cannot be read).
std::vector<std::uint8_t> readFile(const std::string& path);

// The numbers make-sample burns into each picture (3 x 5 glyphs of 4 x 4 pixels in a picture 240 or more
// high): the camera's (2 digits) and the frame's (5 digits). Read off a shot where the source picture
// (sourceW x sourceH) is shown scaled to the picture rectangle at; -1 where a digit is not one of the glyphs.
struct BurntNumbers {
    int camera = -1, frame = -1;
};
BurntNumbers readBurntNumbers(const RgbPicture& shot, const Crop& picture, int sourceW, int sourceH);

// Peak signal-to-noise ratio over all bytes, in dB (99 for equal pictures, 0 for different sizes).
double psnr(const RgbPicture& a, const RgbPicture& b);

} // namespace apptest
