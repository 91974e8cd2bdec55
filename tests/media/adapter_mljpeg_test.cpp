// ML-JPEG adapter: the payload forms the recorders use around an H.263 picture,
// size codes, output forms and field pairs. Pictures come from ffmpeg's H.263
// encoder and are checked against ffmpeg's decode (geometry and plane order)
// and against our picture decoder used directly (exact copy-out).
#include "media/codecs/DrVideoDecoderMLJPEG.h"
#include "media/h263/H263Decoder.h"
#include "media/picture/YuvPicture.h"
#include "platform/AvVideoDecoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/fixtures/CodedStreams.h"

using namespace Vorel::codec;
using Vorel::yv12Size;
using namespace reeltest;

namespace {

// H.263 pictures begin at a byte-aligned picture start code: 0000 0000 0000
// 0000 1000 00.
std::vector<Bytes> splitH263(const Bytes& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (!s[i] && !s[i + 1] && (s[i + 2] & 0xFC) == 0x80)
            starts.push_back(i);
    std::vector<Bytes> out;
    for (size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(s.begin() + starts[k], k + 1 < starts.size() ? s.begin() + starts[k + 1] : s.end());
    return out;
}

struct H263Stream {
    std::vector<Bytes> packets;
    std::vector<Bytes> reference; // ffmpeg's decode, YV12
};

H263Stream makeH263(const TempDir& dir, int w, int h, int frames) {
    H263Stream st;
    const std::string f = dir.file("s" + std::to_string(w) + ".h263");
    if (!encodeTestStream(f, w, h, frames, "-c:v h263 -g 5 -q:v 3 -f h263"))
        return st;
    st.packets = splitH263(readBytes(f));
    st.reference = referenceDecode(f, "h263", "yuv420p", yv12Size(w, h), dir.file("ref" + std::to_string(w)));
    for (auto& p : st.reference)
        p = i420ToYv12(p, w, h);
    return st;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i)
        se += (a[i] - b[i]) * double(a[i] - b[i]);
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

void put16(Bytes& b, size_t off, uint16_t v) {
    if (b.size() < off + 2)
        b.resize(off + 2);
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

// CodecInfo container: entries point (in 32-bit words) at a VideoPlane at 16,
// an optional VBIPlane at 32, and the VideoPlane's DataPlane 16 bytes after the
// VideoPlane; the picture is 36 bytes into it.
Bytes container(const Bytes& picture, uint16_t w, uint16_t h, uint16_t field, int vbi = -1) {
    Bytes b(48 + 36, 0);
    put16(b, 0, 0x1D15);
    put16(b, 2, 2);
    put16(b, 6, 16 / 4);
    put16(b, 10, vbi >= 0 ? 32 / 4 : 0);
    put16(b, 16, 0x1DE0);
    put16(b, 18, 3);
    put16(b, 22, w);
    put16(b, 24, h);
    put16(b, 26, field);
    put16(b, 28, (48 - 16) / 4); // DataPlane at 48
    if (vbi >= 0) {
        put16(b, 32, 0x0AB1);
        put16(b, 34, 1);
        put16(b, 36, static_cast<uint16_t>(vbi));
    }
    Bytes pic = picture;
    pic.resize((pic.size() + 3) & ~size_t(3), 0);
    put16(b, 48, 0xDA7A);
    put16(b, 50, static_cast<uint16_t>(pic.size() / 4));
    b.insert(b.end(), pic.begin(), pic.end());
    return b;
}

DecodeRequest request(const Bytes& payload, Bytes& out, int channel, uint16_t sizeCode) {
    DecodeRequest r;
    r.data = payload.data();
    r.length = static_cast<int32_t>(payload.size());
    r.channel = static_cast<uint16_t>(channel);
    r.sizeCode = sizeCode;
    r.output = out.data();
    r.outputCapacity = out.size();
    return r;
}

class MlJpegAdapter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        qcif_ = new H263Stream(makeH263(*dir_, 176, 144, 8));
    }
    static void TearDownTestSuite() {
        delete qcif_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_EQ(qcif_->packets.size(), 8u);
        ASSERT_EQ(qcif_->reference.size(), 8u);
    }
    static TempDir* dir_;
    static H263Stream* qcif_;
};
TempDir* MlJpegAdapter::dir_;
H263Stream* MlJpegAdapter::qcif_;

// The three payload forms of one stream give the same pictures, in YV12 plane
// order, close to ffmpeg's.
TEST_F(MlJpegAdapter, PayloadFormsDecodeTheSamePictures) {
    const int w = 176, h = 144;
    const size_t ys = static_cast<size_t>(w) * h, cs = ys / 4;
    enum Form { Bare, Prefixed8, EmptyContainer, Container };
    for (Form form : {Bare, Prefixed8, EmptyContainer, Container}) {
        DrVideoDecoderMLJPEG dec(2);
        for (size_t i = 0; i < qcif_->packets.size(); ++i) {
            Bytes payload = qcif_->packets[i];
            if (form == Prefixed8)
                payload.insert(payload.begin(), '8');
            else if (form == EmptyContainer)
                payload.insert(payload.begin(), {0x15, 0x1D, 0x00, 0x00});
            else if (form == Container)
                payload = container(payload, w, h, 0);
            Bytes out(yv12Size(w, h));
            DecodeRequest r = request(payload, out, 1,
                                      form == Container ? 2 : 14); // code 2 is ignored there
            r.width = r.height = 0;
            ASSERT_TRUE(dec.decode(r)) << "form " << form << " picture " << i;
            EXPECT_EQ(r.width, w);
            EXPECT_EQ(r.height, h);
            const Bytes& ref = qcif_->reference[i];
            EXPECT_GT(psnr(out.data(), ref.data(), ys), 40) << "Y, form " << form << " picture " << i;
            EXPECT_GT(psnr(out.data() + ys, ref.data() + ys, cs), 40)
                << "V, form " << form << " picture " << i;
            EXPECT_GT(psnr(out.data() + ys + cs, ref.data() + ys + cs, cs), 40) << "U, form " << form;
        }
    }
}

// Damaged containers fail with the check that caught them; nothing is decoded.
TEST_F(MlJpegAdapter, DamagedContainersAreRefused) {
    const Bytes good = container(qcif_->packets[0], 176, 144, 0, 7);
    struct Case {
        size_t offset;
        uint16_t value;
        const char* text;
    };
    const Case cases[] = {
        {16, 0x1DE1, "Failed in VideoPlane valid check!"},
        {6, 0, "Failed in VideoPlane valid check!"},      // no VideoPlane entry
        {6, 0x7FFF, "Failed in VideoPlane valid check!"}, // offset far beyond the payload
        {32, 0x0AB0, "Failed in VBIPlane valid check!"},
        {28, 0, "No Plane Data!"},
        {48, 0xDA7B, "Failed in DataPlane valid check!"},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        put16(bad, c.offset, c.value);
        DrVideoDecoderMLJPEG dec(1);
        Bytes out(yv12Size(176, 144));
        DecodeRequest r = request(bad, out, 0, 14);
        EXPECT_FALSE(dec.decode(r)) << c.text;
        ASSERT_NE(dec.failureText(), nullptr) << c.text;
        EXPECT_STREQ(dec.failureText(), c.text);
    }
    DrVideoDecoderMLJPEG dec(1);
    Bytes out(yv12Size(176, 144));
    DecodeRequest r = request(good, out, 0, 14);
    EXPECT_TRUE(dec.decode(r));
    EXPECT_EQ(dec.failureText(), nullptr);
    EXPECT_EQ(r.vbiValue, 7);
}

// Size codes: the table, code 99 with the request's size (120 lines taken as
// 128), 128-line pictures delivered as 120 lines, and sizes that cannot fit the
// buffer or the decoder refused.
TEST_F(MlJpegAdapter, SizeCodesAndTheTallPaddedPicture) {
    int w = 0, h = 0;
    const std::pair<uint16_t, std::pair<int, int>> table[] = {
        {0, {160, 128}},  {9, {640, 512}},  {14, {176, 144}}, {17, {704, 576}},
        {23, {336, 256}}, {25, {672, 448}}, {18, {640, 480}}, {24, {0xFFFF, 0xFFFF}}};
    for (const auto& [code, size] : table) {
        DrVideoDecoderMLJPEG::sizeOfCode(code, w, h);
        EXPECT_EQ(std::make_pair(w, h), size) << "code " << code;
    }

    // The QCIF stream decoded at 160 x 128 (the requested size overrides the
    // header's): 120 rows of Y, 60 of V and of U come out, packed, as our decoder
    // holds them.
    H263Decoder direct;
    direct.open();
    direct.setRequestedSize(160, 128);
    ASSERT_EQ(direct.decode(qcif_->packets[0].data(), static_cast<int32_t>(qcif_->packets[0].size())),
              kH263Ok);
    H263Planes p;
    direct.planes(p);
    Bytes expect(p.y, p.y + 160 * 120);
    expect.insert(expect.end(), p.v, p.v + 80 * 60);
    expect.insert(expect.end(), p.u, p.u + 80 * 60);

    for (const bool byRequest : {false, true}) {
        DrVideoDecoderMLJPEG dec(1);
        Bytes out(yv12Size(160, 128) + 32, 0xEE);
        DecodeRequest r = request(qcif_->packets[0], out, 0, byRequest ? 99 : 0);
        r.outputCapacity = yv12Size(160, 128);
        r.width = 160;
        r.height = 120;
        ASSERT_TRUE(dec.decode(r));
        EXPECT_EQ(r.width, 160);
        EXPECT_EQ(r.height, 120);
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
    }

    DrVideoDecoderMLJPEG dec(1);
    Bytes out(yv12Size(176, 144));
    DecodeRequest r = request(qcif_->packets[0], out, 0, 24);
    EXPECT_FALSE(dec.decode(r)) << "0xFFFF x 0xFFFF";
    r = request(qcif_->packets[0], out, 0, 15);
    EXPECT_FALSE(dec.decode(r)) << "CIF does not fit a QCIF buffer";
    r = request(qcif_->packets[0], out, 0, 14);
    r.outputKind = 2;
    EXPECT_FALSE(dec.decode(r));
    r = request(qcif_->packets[0], out, 1, 14);
    EXPECT_FALSE(dec.decode(r)) << "channel out of range";
}

// 24-bit RGB output of a picture wider than 800 pixels, top-down and bottom-up.
TEST_F(MlJpegAdapter, RgbOutputInBothRowOrders) {
    const int w = 1408, h = 1152;
    const H263Stream big = makeH263(*dir_, w, h, 1);
    ASSERT_EQ(big.packets.size(), 1u);
    DrVideoDecoderMLJPEG dec(1);
    Bytes yv12(yv12Size(w, h));
    DecodeRequest r = request(big.packets[0], yv12, 0, 99);
    r.width = w;
    r.height = h;
    ASSERT_TRUE(dec.decode(r));
    Bytes expect(3 * static_cast<size_t>(w) * h);
    Vorel::yuv420ToRgb24Full(w, h, expect.data(), yv12.data());

    for (const uint16_t keep : {1, 0}) {
        DrVideoDecoderMLJPEG d(1);
        Bytes rgb(expect.size());
        DecodeRequest rr = request(big.packets[0], rgb, 0, 99);
        rr.width = w;
        rr.height = h;
        rr.outputKind = DecodeRequest::kOutputRgb24;
        rr.keepOrientation = keep;
        ASSERT_TRUE(d.decode(rr));
        const size_t row = 3 * static_cast<size_t>(w);
        for (int y = 0; y < h; ++y) {
            const int src = keep ? y : h - 1 - y;
            ASSERT_TRUE(
                std::equal(rgb.begin() + y * row, rgb.begin() + (y + 1) * row, expect.begin() + src * row))
                << "keep " << keep << " row " << y;
        }
    }
}

// Field pairs: second fields (field 1, VBI 0) go to a decoder of their own and
// their lines are averaged with the line above; first fields are untouched.
// Without the field-pair flag, both go to the channel's decoder.
TEST_F(MlJpegAdapter, FieldPairsUseTheSecondFieldDecoder) {
    const int w = 176, h = 144;
    H263Decoder first, second;
    first.open();
    second.open();
    first.setRequestedSize(w, h);
    second.setRequestedSize(w, h);
    DrVideoDecoderMLJPEG dec(1);
    dec.setFieldPair(true);
    for (size_t i = 0; i < 3; ++i) {
        // Field 0 takes pictures 0..2, field 1 pictures 5..7 (from the next key
        // picture), alternately.
        for (const uint16_t field : {0, 1}) {
            const Bytes& pic = qcif_->packets[field ? 5 + i : i];
            H263Decoder& direct = field ? second : first;
            ASSERT_EQ(direct.decode(pic.data(), static_cast<int32_t>(pic.size())), kH263Ok);
            H263Planes p;
            direct.planes(p);
            Bytes expect(p.y, p.y + yv12Size(w, h));
            if (field) {
                auto avg = [](uint8_t* plane, int rowBytes, int rows) {
                    Bytes before(plane, plane + static_cast<size_t>(rowBytes) * rows);
                    for (int y = 1; y < rows; ++y)
                        for (int x = 0; x < rowBytes; ++x)
                            plane[y * rowBytes + x] = static_cast<uint8_t>(
                                (before[y * rowBytes + x] + before[(y - 1) * rowBytes + x]) / 2);
                };
                avg(expect.data(), w, h);
                avg(expect.data() + w * h, w / 2, h / 2);
                avg(expect.data() + w * h + (w / 2) * (h / 2), w / 2, h / 2);
            }
            Bytes out(yv12Size(w, h));
            const Bytes payload = container(pic, w, h, field, field ? 0 : 1);
            DecodeRequest r = request(payload, out, 0, 14);
            ASSERT_TRUE(dec.decode(r)) << i << " field " << field;
            EXPECT_EQ(r.fieldNumber, field);
            EXPECT_EQ(out, expect) << "picture " << i << " field " << field;
        }
    }
}

} // namespace
