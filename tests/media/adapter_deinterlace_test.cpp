// When the MPEG-4, JPEG and H.264 adapters deinterlace, and with which method.
#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"
#include "media/picture/YuvPicture.h"
#include "platform/PictureDeinterlacer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

#include "tests/fixtures/CodedStreams.h"

using namespace Vorel::codec;
using Vorel::yv12Size;
using namespace reeltest;

namespace {

struct Codec {
    const char* name;
    StreamKind kind;
    const char* args;
};
// Both tests loop over this table. yuvj420p is full range, which is why adapterPicture() converts
// the JPEG reference; -bf 0 keeps B-frames out of the H.264 stream.
const Codec kCodecs[] = {
    {"mpeg4", StreamKind::Mpeg4, "-c:v mpeg4"},
    {"jpeg", StreamKind::Jpeg, "-c:v mjpeg -pix_fmt yuvj420p"},
    {"h264", StreamKind::H264, "-c:v libx264 -profile:v baseline -bf 0 -x264-params aud=1"},
};

std::unique_ptr<DrVideoDecoder> makeAdapter(StreamKind k) {
    // There is no default label, so the compiler can warn when a new StreamKind is not handled
    // here.
    switch (k) {
    case StreamKind::Mpeg4:
        return std::make_unique<DrVideoDecoderMPEG4>(1);
    case StreamKind::Jpeg:
        return std::make_unique<DrVideoDecoderJPEG>(1);
    case StreamKind::H264:
        return std::make_unique<DrVideoDecoderH264>(1);
    }
    return nullptr;
}

// ffmpeg's decode as the adapters hand it on: JPEG's full range brought to the studio range (checked
// against ffmpeg in the JPEG adapter's own test).
Bytes adapterPicture(const CodedStream& s, StreamKind k, int w, int h) {
    // A copy, because the range conversion works in place and the stream's reference is used again
    // for other rows.
    Bytes p = s.reference.at(0);
    if (k == StreamKind::Jpeg)
        Vorel::fullRangeToStudio(p.data(), w, h);
    return p;
}

// Builds the expected picture with the same filter class the adapters are compared against. The
// tests therefore show which method was applied and to what input, not how good the filter is.
Bytes deinterlaced(const Bytes& picture, uint32_t method, int w, int h) {
    Bytes out(picture.size());
    PictureDeinterlacer d;
    d.setMethod(method);
    d.run(picture.data(), out.data(), w, h);
    return out;
}

// Keeps the adapter's own report, applied, apart from the pixels, so that the two can be checked
// independently.
struct Decoded {
    bool ok;
    bool applied;
    Bytes picture;
};

Decoded decodeOne(DrVideoDecoder& dec, const Bytes& packet, int w, int h, int16_t progressive,
                  int16_t interlaced, int16_t override) {
    Bytes out(yv12Size(w, h));
    DecodeRequest r;
    // The request holds bare pointers into packet and out, so both must outlive the decode() call.
    r.data = packet.data();
    r.length = static_cast<int32_t>(packet.size());
    r.output = out.data();
    r.outputCapacity = out.size();
    r.width = static_cast<uint16_t>(w);
    r.height = static_cast<uint16_t>(h);
    r.progressive = progressive;
    r.interlaced = interlaced;
    r.methodOverride = override;
    dec.setFrameType(0, 0);
    const bool ok = dec.decode(r);
    // deinterlaced(0) is asked only after decode(), since it tells what was done to the picture
    // just decoded.
    return {ok, dec.deinterlaced(0), out};
}

// The size rules with neither scan flag, and the flags' precedence, for each adapter.
TEST(AdapterDeinterlace, DecisionBySizeAndScanFlags) {
    struct Row {
        int w, h;
        int16_t progressive, interlaced;
        bool mpeg4, jpeg, h264;
    };
    // With both flags 0 the size decides, differently for each codec: 720x576 is deinterlaced for
    // MPEG-4 only, 672x448 for MPEG-4 and H.264. A flag outweighs the size: interlaced turns it on
    // at 352x288, progressive turns it off at 704x480, and with both set interlaced wins.
    const Row rows[] = {
        {704, 480, 0, 0, true, true, true},  {720, 576, 0, 0, true, false, false},
        {672, 448, 0, 0, true, false, true}, {352, 288, 0, 0, false, false, false},
        {352, 288, 0, 1, true, true, true},  {704, 480, 1, 0, false, false, false},
        {352, 288, 1, 1, true, true, true},
    };
    // Every size used in rows must be listed here, or the lookup with at() below throws.
    const std::pair<int, int> sizes[] = {{704, 480}, {720, 576}, {672, 448}, {352, 288}};
    std::vector<StreamSpec> specs;
    for (const Codec& c : kCodecs)
        for (const auto& [w, h] : sizes)
            specs.push_back({c.kind, w, h, 1, c.args});
    TempDir dir;
    const auto made = makeCodedStreams(dir, specs);
    // The pointers refer to elements of made, which must stay alive and unchanged while the map is
    // used. Filling it relies on made having the order of specs.
    std::map<std::tuple<StreamKind, int, int>, const CodedStream*> streams;
    for (size_t i = 0; i < specs.size(); ++i)
        streams[{specs[i].kind, specs[i].width, specs[i].height}] = &made[i];
    for (const Codec& c : kCodecs) {
        for (const Row& row : rows) {
            const CodedStream& s = *streams.at({c.kind, row.w, row.h});
            ASSERT_EQ(s.packets.size(), 1u) << c.name;
            ASSERT_EQ(s.reference.size(), 1u) << c.name;
            // A fresh adapter for each row keeps one row's decoder state out of the next.
            auto dec = makeAdapter(c.kind);
            const Decoded d =
                decodeOne(*dec, s.packets[0], row.w, row.h, row.progressive, row.interlaced, -1);
            ASSERT_TRUE(d.ok) << c.name << " " << row.w << "x" << row.h;
            const bool want =
                c.kind == StreamKind::Mpeg4 ? row.mpeg4 : (c.kind == StreamKind::Jpeg ? row.jpeg : row.h264);
            EXPECT_EQ(d.applied, want) << c.name << " " << row.w << "x" << row.h << " p" << row.progressive
                                       << " i" << row.interlaced;
            const Bytes ref = adapterPicture(s, c.kind, row.w, row.h);
            // No method was set on the adapter, so Linear is the default being checked here.
            const Bytes expect = want ? deinterlaced(ref, PictureDeinterlacer::Linear, row.w, row.h) : ref;
            EXPECT_EQ(d.picture, expect) << c.name << " " << row.w << "x" << row.h;
        }
    }
}

// Method index to filter and the per-picture override.
TEST(AdapterDeinterlace, MethodIndexAndOverride) {
    EXPECT_EQ(DeinterlaceSetting::kitMethodOf(0), PictureDeinterlacer::None);
    EXPECT_EQ(DeinterlaceSetting::kitMethodOf(6), PictureDeinterlacer::LineDoubling);
    DeinterlaceSetting s;
    // 9 lies beyond the last index, 6, and falls back to 1; the stored filter must follow the
    // corrected index.
    s.set(9);
    EXPECT_EQ(s.methodIndex.load(), 1u);
    EXPECT_EQ(s.kitMethod.load(), DeinterlaceSetting::kitMethodOf(1));

    // At this size JPEG and H.264 deinterlace only because the calls below set the interlaced
    // flag, so the method alone decides the result.
    const int w = 352, h = 288;
    TempDir dir;
    std::vector<StreamSpec> specs;
    for (const Codec& c : kCodecs)
        specs.push_back({c.kind, w, h, 1, c.args});
    const auto made = makeCodedStreams(dir, specs);
    for (size_t ci = 0; ci < std::size(kCodecs); ++ci) {
        const Codec& c = kCodecs[ci];
        const CodedStream& st = made[ci];
        ASSERT_EQ(st.packets.size(), 1u);
        const Bytes ref = adapterPicture(st, c.kind, w, h);
        // 7 is the first index past the valid ones and must act like 1.
        for (uint32_t index = 0; index <= 7; ++index) {
            auto dec = makeAdapter(c.kind);
            dec->setDeinterlaceMethod(0, index);
            dec->setDeinterlaceMethod(5, 0); // outside the range: ignored
            const uint32_t kit = DeinterlaceSetting::kitMethodOf(index > 6 ? 1 : index);
            // A filter value of 0 means none, so the plain reference is expected.
            const Bytes expect = kit ? deinterlaced(ref, kit, w, h) : ref;
            // One decoder takes the same packet three times. It is the first picture of its stream
            // and needs no earlier one, so the results differ only by the override.
            const Decoded d = decodeOne(*dec, st.packets[0], w, h, 0, 1, -1);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.picture, expect) << c.name << " index " << index;
            // Override 0 turns it off for one picture; 6 is line doubling whatever the channel's method.
            EXPECT_EQ(decodeOne(*dec, st.packets[0], w, h, 0, 1, 0).picture, ref) << c.name;
            // Following the override of 0, this also shows that an override does not last beyond
            // its picture. With index 0 it turns the filter on although the channel has it off.
            EXPECT_EQ(decodeOne(*dec, st.packets[0], w, h, 0, 1, 6).picture,
                      deinterlaced(ref, PictureDeinterlacer::LineDoubling, w, h))
                << c.name;
        }
    }
}

} // namespace
