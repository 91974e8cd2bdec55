/*
 * Makes a test clip by running ffmpeg twice, encode then decode to reference frames, and helps
 * compare against it by cutting the coded stream into pictures and scoring planes.
 */
#include "support/H263Streams.h"

#include "support/MediaFiles.h"

#include <cmath>

namespace reeltest {

std::vector<CodedPicture> splitPictures(const std::vector<uint8_t>& s) {
    // A start code is two zero bytes and six fixed bits; the mask 0xFC drops the low two bits,
    // which already belong to the picture's header.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80)
            starts.push_back(i);
    std::vector<CodedPicture> pics;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        // Each entry points into s, so the vector must outlive the pictures and stay unmodified.
        pics.push_back({s.data() + starts[k], end - starts[k]});
    }
    return pics;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    // Identical or empty input would divide by zero below.
    if (se == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

bool makeH263(const std::string& dir, int w, int h, int frames, const std::string& encoderArgs) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
               ":rate=25 -frames:v " + std::to_string(frames) + " -c:v h263 " + encoderArgs + " -f h263 " +
               dir + "/s.h263") &&
           run("ffmpeg -hide_banner -loglevel error -y -i " + dir + "/s.h263 -f rawvideo -pix_fmt yuv420p " +
               dir + "/ref.yuv");
}

} // namespace reeltest
