// Adapter overhead on one core for D1 pictures (720 x 576): decode, copy-out, and optionally deinterlace
// and convert to 32-bit RGB for display. The decoding itself is libavcodec's on both sides, so set beside
//   ffmpeg -threads 1 -benchmark -i <stream> -f null -
// these figures measure what the adapter adds (copy-out, deinterlacing, conversion), not a decoder. The
// streams live in a temporary folder removed at exit.
#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"
#include "media/picture/YuvPicture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Vorel::codec;

namespace {

using Bytes = std::vector<uint8_t>;
// Frames is both the number of pictures ffmpeg is asked for and the length of the packet cycle in
// run. W and H size the buffers and must agree with the 720x576 written out in the ffmpeg command.
constexpr int W = 720, H = 576, Frames = 100;

struct Folder {
    // The process id keeps two runs at the same time out of each other's folder.
    std::string path =
        (std::filesystem::temp_directory_path() / ("reel_bench_adapter_" + std::to_string(::getpid())))
            .string();
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        // With an error_code the removal reports failure instead of throwing, which would end the
        // program from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
Folder folder;

// Two parallel lists: key[i] tells whether packets[i] holds a key picture.
struct Stream {
    std::vector<Bytes> packets;
    std::vector<bool> key;
};

// The bound also covers the byte after 00 00 01, so a caller may read s[i + 3] whenever this
// returns true.
bool startCode(const Bytes& s, size_t i) {
    return i + 3 < s.size() && !s[i] && !s[i + 1] && s[i + 2] == 1;
}

// Encodes a test picture with ffmpeg, reads the file back and cuts it into packets of one picture
// each. If ffmpeg fails the result is empty, which run reports through its packet count.
Stream load(bool h264) {
    const std::string file = folder.path + "/d1." + (h264 ? "h264" : "m4v");
    // aud=1 makes the encoder put an access unit delimiter before each picture, and the splitting
    // below cuts at nothing else. Without it no H.264 packet would be found.
    const std::string args = h264 ? "-c:v libx264 -profile:v baseline -bf 0 -g 25 -x264-params aud=1 -f h264"
                                  : "-c:v mpeg4 -q:v 4 -g 25 -f m4v";
    const std::string cmd =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
        std::to_string(Frames) + " " + args + " " + file;
    Stream st;
    if (std::system(cmd.c_str()) != 0)
        return st;
    std::ifstream in(file, std::ios::binary);
    const Bytes s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> starts;
    // True once the current MPEG-4 packet has its picture (start code B6). Headers met before that
    // stay in the packet, and the first start code after it opens the next one, so headers travel
    // with the picture they precede.
    bool haveVop = false;
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (!startCode(s, i))
            continue;
        if (h264) {
            // NAL type 9 is the access unit delimiter. A zero just before the match belongs to a
            // four-byte start code: for 00 00 00 01 at offset 10 the match is at 11 and the packet
            // starts at 10.
            if ((s[i + 3] & 0x1F) == 9)
                starts.push_back(i > 0 && !s[i - 1] ? i - 1 : i);
        } else {
            if (starts.empty() || haveVop) {
                starts.push_back(i);
                haveVop = false;
            }
            if (s[i + 3] == 0xB6)
                haveVop = true;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        Bytes p(s.begin() + starts[k], k + 1 < starts.size() ? s.begin() + starts[k + 1] : s.end());
        bool key = false;
        // A key picture is an IDR slice (NAL type 5) in H.264, or in MPEG-4 a picture whose two
        // top bits after B6 are 0: 0x10 >> 6 is 0, a key picture, while 0x50 >> 6 is 1, a
        // predicted one. The bound keeps p[i + 4] readable.
        for (size_t i = 0; i + 4 < p.size(); ++i)
            if (startCode(p, i) &&
                (h264 ? (p[i + 3] & 0x1F) == 5 : (p[i + 3] == 0xB6 && (p[i + 4] >> 6) == 0))) {
                key = true;
                break;
            }
        st.packets.push_back(std::move(p));
        st.key.push_back(key);
    }
    return st;
}

void run(benchmark::State& state, bool h264, bool deinterlace, bool convert) {
    // Both streams are made on the first call, whichever benchmark makes it, and shared by the
    // later ones. This happens before the timed loop, so ffmpeg's run is not measured.
    static const Stream mpeg4 = load(false), avc = load(true);
    const Stream& st = h264 ? avc : mpeg4;
    if (st.packets.size() != Frames) {
        state.SkipWithError("stream could not be made");
        return;
    }
    // Two bytes a pixel give 829,440 bytes, more than the 622,080 of a 4:2:0 picture.
    Bytes out(W * H * 2), rgb(W * H * 4);
    std::unique_ptr<DrVideoDecoder> dec;
    size_t i = 0;
    for (auto _ : state) {
        if (i % Frames == 0) { // restart the stream at its first key frame with a fresh decoder
            // The timer stands still while the old decoder is destroyed and the new one built. At
            // i = 100 the index returns to 0, so it stays within the packets.
            state.PauseTiming();
            dec.reset();
            if (h264) {
                auto d = std::make_unique<DrVideoDecoderH264>(1);
                // Both settings go through the concrete type, before the pointer is moved into the
                // base class pointer.
                d->setSingleThread(0, 1, true);
                d->setThreadCount(0, 1);
                dec = std::move(d);
            } else {
                dec = std::make_unique<DrVideoDecoderMPEG4>(1);
            }
            i = 0;
            state.ResumeTiming();
        }
        DecodeRequest r;
        r.data = st.packets[i].data();
        r.length = static_cast<int32_t>(st.packets[i].size());
        r.output = out.data();
        r.outputCapacity = out.size();
        r.width = W;
        r.height = H;
        // The two flags are opposites: exactly one of them is 1 in each request.
        r.progressive = deinterlace ? 0 : 1;
        r.interlaced = deinterlace ? 1 : 0;
        // Frame type 0 marks a key picture and 1 any other. It is set before each decode, from the
        // flag found while splitting.
        dec->setFrameType(0, st.key[i] ? 0 : 1);
        if (!dec->decode(r)) {
            state.SkipWithError("decode failed");
            return;
        }
        // Conversion stays inside the timed part and reads the picture decode has just written to
        // out.
        if (convert)
            Vorel::yuv420ToRgb32(out.data(), W, H, rgb.data());
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    // One iteration is one picture, so items per second reads as pictures per second.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("overhead measure: libavcodec's decode plus the adapter's own work");
}

// The three flags passed to run here and below are, in order, H.264, deinterlace and convert.
void BM_AdapterOverhead_Mpeg4D1(benchmark::State& s) {
    run(s, false, false, false);
}
void BM_AdapterOverhead_Mpeg4D1Deinterlaced(benchmark::State& s) {
    run(s, false, true, false);
}
void BM_AdapterOverhead_Mpeg4D1ToRgb32(benchmark::State& s) {
    run(s, false, false, true);
}
void BM_AdapterOverhead_H264D1(benchmark::State& s) {
    run(s, true, false, false);
}
void BM_AdapterOverhead_H264D1Deinterlaced(benchmark::State& s) {
    run(s, true, true, false);
}
void BM_AdapterOverhead_H264D1ToRgb32(benchmark::State& s) {
    run(s, true, false, true);
}

// 1000 iterations are ten whole passes over the 100 packets, so key and predicted pictures weigh
// in each figure as they do in the stream. A count that is no multiple of 100 would end on a
// partial pass.
BENCHMARK(BM_AdapterOverhead_Mpeg4D1)->Iterations(1000);
BENCHMARK(BM_AdapterOverhead_Mpeg4D1Deinterlaced)->Iterations(1000);
BENCHMARK(BM_AdapterOverhead_Mpeg4D1ToRgb32)->Iterations(1000);
BENCHMARK(BM_AdapterOverhead_H264D1)->Iterations(1000);
BENCHMARK(BM_AdapterOverhead_H264D1Deinterlaced)->Iterations(1000);
BENCHMARK(BM_AdapterOverhead_H264D1ToRgb32)->Iterations(1000);

} // namespace

BENCHMARK_MAIN();
