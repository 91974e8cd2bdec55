/*
 * Pulls the pictures of a recorded clip out as one raw stream per camera, has ffmpeg decode such a
 * stream to RGB as a reference, and offers the means to judge other pictures against it. The path
 * runs from the clip's frames through cameraStreams to ffmpegPictures, which passes its data to
 * and from ffmpeg in files named after the stem. Cropping, reading the digits burnt into a picture
 * and the PSNR work on pictures in memory. Failures come back as values, such as an error text, an
 * empty picture or -1, so callers must check them.
 */
#include "support/CameraPictures.h"

#include "AppTestTools.h"
#include "playback/FrameTracker.h"
#include "storage/reelcast/ClipImage.h"
#include "testkit/playback/AcceptAllFrames.h"
#include "testkit/playback/ElementaryPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace apptest {

namespace {

// The picture of a video frame appended to its camera's stream; audio and unknown codecs pass.
void addPicture(std::map<int, CameraStream>& streams, const Vorel::Frame& f) {
    const Vorel::testkit::ElementaryPicture picture = Vorel::testkit::elementaryPicture(f);
    if (!picture)
        return;
    // Creates the camera's entry at its first picture, so a camera without a usable picture does
    // not appear in the map.
    CameraStream& s = streams[f.channel];
    s.format = picture.format;
    s.bytes.insert(s.bytes.end(), picture.data, picture.data + picture.size);
    ++s.frames;
}

} // namespace

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return {};
    // The file was opened at its end, so the position is its size. A file that cannot be opened
    // gives the same empty result as an empty one.
    std::vector<std::uint8_t> bytes(std::size_t(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Returns an empty string on success, otherwise the error. The streams are appended to and not
// cleared first, so pass an empty map for a single clip.
std::string cameraStreams(const std::string& image, std::map<int, CameraStream>& streams) {
    Vorel::ClipImage opened;
    if (opened.open(image) != Vorel::ClipOpened)
        return "cannot open " + image;
    std::vector<std::uint8_t> buffer(0x80000);
    Vorel::FrameTracker tracker;
    tracker.attach(&opened.group(), true);
    tracker.setBuffer(buffer.data(), std::uint32_t(buffer.size()));
    {
        // The inner block ends this object's life before the tracker it refers to is detached.
        Vorel::testkit::AcceptAllFrames all(tracker);
        // Frames whose data did not load or that are marked bad are left out, so ffmpeg gets only
        // the intact pictures.
        for (const Vorel::Frame* f = tracker.open(true); f; f = tracker.next())
            if (tracker.dataLoaded() && !f->dataBad && !f->indexBad)
                addPicture(streams, *f);
    }
    tracker.detach();
    return "";
}

std::vector<RgbPicture> ffmpegPictures(const std::string& stem, const CameraStream& stream, int w, int h,
                                       const Crop& crop, std::string& error) {
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before ffmpeg opens it.
    std::ofstream(stem, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.bytes.data()), std::streamsize(stream.bytes.size()));
    const std::string out = stem + ".rgb";
    // Scaling comes first, so the crop is in coordinates of the scaled w by h picture, not of the
    // source.
    const std::string vf = "scale=" + std::to_string(w) + ":" + std::to_string(h) +
                           ":flags=bilinear,crop=" + std::to_string(crop.width) + ":" +
                           std::to_string(crop.height) + ":" + std::to_string(crop.x) + ":" +
                           std::to_string(crop.y);
    error = shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f " + stream.format + " -i '" + stem +
                  "' -vf " + vf + " -pix_fmt rgb24 -f rawvideo '" + out + "' 2>&1");
    const std::vector<std::uint8_t> all = readFile(out);
    const std::size_t size = std::size_t(crop.width) * std::size_t(crop.height) * 3;
    std::vector<RgbPicture> pictures;
    // Raw rgb24 output has no headers, so pictures are told apart by size alone: a 176x144 crop
    // takes 76032 bytes. The test for size > 0 prevents an endless loop on an empty crop, and an
    // incomplete last picture is dropped.
    for (std::size_t at = 0; size > 0 && at + size <= all.size(); at += size)
        pictures.push_back(RgbPicture{crop.width, crop.height,
                                      std::vector<std::uint8_t>(all.begin() + std::ptrdiff_t(at),
                                                                all.begin() + std::ptrdiff_t(at + size))});
    // Makes the error non-empty even where ffmpeg printed nothing. Pictures can also be returned
    // together with an error text.
    if (pictures.empty())
        error += " no picture from ffmpeg";
    return pictures;
}

RgbPicture cropOf(const RgbPicture& picture, const Crop& crop) {
    RgbPicture out{crop.width, crop.height, {}};
    // A crop reaching outside the picture, or a picture with too few bytes, gives an empty picture
    // instead of a partial one.
    if (crop.x < 0 || crop.y < 0 || crop.x + crop.width > picture.width ||
        crop.y + crop.height > picture.height ||
        picture.rgb.size() < std::size_t(picture.width) * std::size_t(picture.height) * 3)
        return RgbPicture{};
    out.rgb.reserve(std::size_t(crop.width) * std::size_t(crop.height) * 3);
    for (int y = crop.y; y < crop.y + crop.height; ++y) {
        const auto row = picture.rgb.begin() + (std::ptrdiff_t(y) * picture.width + crop.x) * 3;
        out.rgb.insert(out.rgb.end(), row, row + std::ptrdiff_t(crop.width) * 3);
    }
    return out;
}

namespace {

// The glyphs as drawn, rows top down ('#' lit).
constexpr const char* kDigitGlyphs[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"}};

// The number of digits glyphs whose top left is at (x, y) of the source picture, one glyph every 16
// pixels; -1 where one is unreadable. Each glyph cell is judged by the brightness at its middle, and a
// digit is the glyph whose lit cells are brightest against its dark ones (the colour around a glyph
// bleeds into its cells, so no fixed threshold holds for every camera's colour).
int readNumber(const RgbPicture& shot, const Crop& picture, double sx, double sy, int x, int y, int digits) {
    // In source pixels. A glyph is three cells wide plus one empty cell, which makes the 16 pixels
    // from one digit to the next.
    constexpr int kCell = 4;
    constexpr double kLeastContrast = 64; // of the lit cells' mean brightness over the dark ones'
    auto brightness = [&](int px, int py) {
        // Maps the centre of a source pixel into the shot; the halves convert between pixel index
        // and pixel centre. With px 18, a scale of 0.5 and the picture at 0, cx is 8.75, so
        // columns 8 and 9 are averaged.
        const double cx = (px + 0.5) * sx - 0.5 + picture.x, cy = (py + 0.5) * sy - 0.5 + picture.y;
        double luma = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                // At the shot's edge the neighbour can lie outside: px 0 at scale 0.5 gives -0.25,
                // whose floor is -1.
                const int ix = std::clamp(int(std::floor(cx)) + dx, 0, shot.width - 1);
                const int iy = std::clamp(int(std::floor(cy)) + dy, 0, shot.height - 1);
                const std::uint8_t* p =
                    &shot.rgb[(std::size_t(iy) * std::size_t(shot.width) + std::size_t(ix)) * 3];
                luma += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            }
        return luma / 4;
    };
    int value = 0;
    for (int d = 0; d < digits; ++d) {
        double cells[5][3];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                cells[row][col] =
                    brightness(x + (d * 4 + col) * kCell + kCell / 2, y + row * kCell + kCell / 2);
        int digit = -1;
        // Starting at the least contrast makes a glyph exceed it to count at all; on a tie the
        // lower digit stays.
        double best = kLeastContrast;
        for (int g = 0; g < 10; ++g) {
            double lit = 0, dark = 0;
            int lits = 0;
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col) {
                    const bool on = kDigitGlyphs[g][row][col] == '#';
                    (on ? lit : dark) += cells[row][col];
                    lits += on ? 1 : 0;
                }
            // Neither divisor can be zero, as the glyphs have from 7 lit cells (the 7) to 13 (the
            // 8). For an 8 with lit cells at 200 and dark ones at 20, glyph 8 scores 180, while
            // glyph 0 counts the lit middle as dark and scores 200 - 80 = 120.
            if (const double contrast = lit / lits - dark / (15 - lits); contrast > best) {
                best = contrast;
                digit = g;
            }
        }
        // One unreadable digit fails the whole number, so a partly read value is not returned.
        if (digit < 0)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

BurntNumbers readBurntNumbers(const RgbPicture& shot, const Crop& picture, int sourceW, int sourceH) {
    // A failed capture is empty; the picture must lie within the shot.
    if (shot.width <= 0 || shot.height <= 0 ||
        shot.rgb.size() < std::size_t(shot.width) * std::size_t(shot.height) * 3 || sourceW <= 0 ||
        sourceH < 240 || picture.x < 0 || picture.y < 0 || picture.x + picture.width > shot.width ||
        picture.y + picture.height > shot.height)
        return {};
    // Shot pixels per source pixel, separately for each axis: a 704 wide source shown 352 wide
    // gives 0.5.
    const double sx = double(picture.width) / sourceW, sy = double(picture.height) / sourceH;
    return {readNumber(shot, picture, sx, sy, 16, 16, 2), readNumber(shot, picture, sx, sy, 16, 44, 5)};
}

// In decibels, higher being closer. Pictures that cannot be compared give 0, the same as the
// largest possible difference, so a check for a minimum fails on them.
double psnr(const RgbPicture& a, const RgbPicture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 0;
    // Raw pointers and integer sums: the sanitizer build runs this over hundreds of pictures.
    const std::uint8_t* pa = a.rgb.data();
    const std::uint8_t* pb = b.rgb.data();
    const std::size_t n = a.rgb.size();
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = int(pa[i]) - int(pb[i]);
        sum += std::uint64_t(d * d);
    }
    const double mse = double(sum) / double(n);
    // Equal pictures would divide by zero and get 99 instead. A difference of 1 in each byte gives
    // a mean square of 1 and about 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace apptest
