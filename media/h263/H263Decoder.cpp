/*
 * Decodes at most one H.263 picture per decode() call into one of two YV12 pictures that share a
 * single buffer. decode() looks for a start code, reads a picture or group header, fixes the size
 * on the first picture after open(), picks the buffers to write and to predict from, then walks
 * the macroblocks. A coded macroblock is parsed into blocks_ completely before its pixels are
 * predicted or transformed. The bit reader, quant_, the header fields and vectors_ are members
 * that these steps share, so their order matters. open() must come first, and planes() points at
 * the latest picture.
 */
#include "media/h263/H263Decoder.h"

#include "media/h263/H263Tables.h"
#include "platform/Yv12Layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace Vorel::codec {

namespace {

constexpr int kSliceBits = 64; // bits a picture may read past the end of its data before it stops

struct SizeRow {
    int code;
    int32_t width;
    int32_t height;
};

// The codes have gaps, so they are searched for rather than used as an index. Codes from 17 and
// from 273 are the coded formats 1 to 5 moved up by 16 or 272.
constexpr SizeRow kFirstTable[] = {
    {1, 80, 60},   {2, 160, 128},   {3, 320, 240},   {4, 640, 240},   {5, 640, 480},
    {17, 90, 60},  {18, 176, 128},  {19, 352, 240},  {20, 704, 240},  {21, 704, 480},
    {273, 90, 72}, {274, 176, 144}, {275, 352, 288}, {276, 704, 288}, {277, 704, 576},
};
constexpr SizeRow kSecondTable[] = {
    {1, 320, 224}, {2, 640, 224}, {3, 640, 448}, {5, 320, 256}, {6, 640, 256}, {7, 640, 512},
};

// The lower bound turns a coded 0 into 1, and the upper one keeps quant_ usable as an index into
// kChromaQuant.
int clampQuant(int q) {
    return q < 1 ? 1 : q > 31 ? 31 : q;
}

// With 3, -5 and 8 the inner terms are min(3, -5) = -5 and min(max(3, -5), 8) = 3, so the result
// is 3.
int median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// One step of 64 is enough because a predictor within -32..31 is changed by a difference of at
// most 32. A predictor of 20 and a difference of 15 give 35, which wraps to -29.
int wrapVector(int v) {
    if (v < -32)
        v += 64;
    else if (v > 31)
        v -= 64;
    return v;
}

// The row bit of each zigzag position, so the coefficient loop marks rows with one load.
constexpr std::array<uint8_t, 64> kRowBitOfPosition = [] {
    std::array<uint8_t, 64> t{};
    // A block index divided by 8 is its row, so index 17 lies in row 2 and gives the mask 4.
    for (size_t i = 0; i < 64; ++i)
        t[i] = uint8_t(1u << (h263::kZigzag[i] >> 3));
    return t;
}();

// The clamps of the transform's output (-256..255) and of pixels, branch-free so the loops vectorise.
inline int16_t clip9(int v) {
    return int16_t(std::clamp(v, -256, 255));
}
inline uint8_t clip8(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

// For an unknown code, such as 4 in the second table, width and height are left untouched and the
// result is false.
bool H263Decoder::sizeOfFormat(int code, bool secondTable, int32_t& width, int32_t& height) {
    const SizeRow* begin = secondTable ? std::begin(kSecondTable) : std::begin(kFirstTable);
    const SizeRow* end = secondTable ? std::end(kSecondTable) : std::end(kFirstTable);
    for (const SizeRow* r = begin; r != end; ++r) {
        if (r->code == code) {
            width = r->width;
            height = r->height;
            return true;
        }
    }
    return false;
}

// Clearing pictureCount_ makes the next decode() fix the picture size again. The pixel buffer
// survives close() and is reused if it is large enough.
int H263Decoder::open() {
    if (open_)
        return kH263AlreadyOpen;
    open_ = true;
    pictureCount_ = 0;
    return kH263Ok;
}

int H263Decoder::close() {
    if (!open_)
        return kH263NotOpen;
    open_ = false;
    return kH263Ok;
}

// The pointers are borrowed from pictures_ and the planes follow each other without gaps, V before
// U. A later decode() may write over this picture or replace the buffer, so the pixels must be
// used or copied before then.
void H263Decoder::planes(H263Planes& out) const {
    if (output_ == nullptr) {
        out = H263Planes{};
        return;
    }
    const size_t luma = size_t(width_) * size_t(height_);
    const size_t chroma = size_t(chromaWidth_) * size_t(chromaHeight_);
    out.y = output_;
    out.v = output_ + luma;
    out.u = output_ + luma + chroma;
}

int H263Decoder::decode(const uint8_t* data, int32_t length) {
    if (!open_)
        return kH263NotOpen;
    bits_.reset(data, (data == nullptr || length < 0) ? 0 : size_t(length));

    // The next start code; past the data the reader's pattern provides one of group 31.
    while (bits_.peek(17) != 1) {
        bits_.skip(1);
        if (bits_.beyondEnd(kSliceBits))
            return kH263Ok;
    }
    bits_.skip(17);
    // Group 0 starts a picture header. Another group number starts a picture in that macroblock
    // row, with type and options kept from the last accepted header.
    const int group = int(bits_.read(5));
    if (group == 31)
        return kH263Ok;
    int startRow = 0;
    if (group == 0) {
        const int status = parsePictureHeader();
        if (status != kH263Ok)
            return status;
    } else {
        bits_.skip(2); // GFID
        quant_ = clampQuant(int(bits_.read(5)));
        startRow = group;
    }
    // The size is settled only here, so a later header with another format does not resize the
    // picture until the decoder is reopened. Clearing heldType_ makes the first picture take the
    // normal buffer exchange.
    if (pictureCount_ == 0) {
        const int status = fixPictureSize();
        if (status != kH263Ok)
            return status;
        heldType_ = 0;
    }
    // This must run while output_ still names the previous picture, because that picture becomes
    // the reference. Damage inside the picture only sets error_; the result is still shown and the
    // call returns kH263Ok.
    rotateBuffers();
    decodePicture(startRow);
    output_ = current_;
    ++pictureCount_;
    return kH263Ok;
}

// Fields are gathered in locals and stored only after the last check, so a rejected header leaves
// the stored type, quantiser and format as they were. Only the reader has moved.
int H263Decoder::parsePictureHeader() {
    const int tr = int(bits_.read(8));
    const bool b1 = bits_.bit() != 0;
    const bool b2 = bits_.bit() != 0;
    const bool b3 = bits_.bit() != 0;
    const bool hold = bits_.bit() != 0;
    bits_.skip(1);
    if (!b1 && !b2)
        return kH263HeaderError;
    // (1, 0): first table as coded; (1, 1): first table, format + 16 or + 272; (0, 1): second table.
    auto formatCode = [&](int f) { return (b1 && b2) ? f + (b3 ? 272 : 16) : f; };
    const bool second = !b1 && b2;

    const int format = int(bits_.read(3));
    if (format == 0)
        return kH263HeaderError;
    int type;
    int quant;
    int sourceFormat = sourceFormat_;
    bool mq = modifiedQuant_;
    if (format != 7) {
        type = int(bits_.bit());
        if (bits_.read(4) != 0) // unrestricted vectors, arithmetic coding, advanced prediction, PB frames
            return kH263HeaderError;
        quant = int(bits_.read(5));
        if (bits_.bit() != 0) // CPM
            return kH263HeaderError;
        // With b1 and b2 set, format 2 becomes 18 (176 x 128), or 274 (176 x 144) when b3 is set
        // too. Whether the table has the code is checked later, in fixPictureSize().
        sourceFormat = formatCode(format);
    } else {
        // A value of 0 means the optional part is absent, so format and modified quantisation stay
        // as the last accepted header set them.
        const uint32_t ufep = bits_.read(3);
        if (ufep == 1) {
            const int opFormat = int(bits_.read(3));
            if (bits_.read(10) != 0)
                return kH263HeaderError;
            mq = bits_.bit() != 0;
            if (bits_.read(4) != 0b1000)
                return kH263HeaderError;
            sourceFormat = formatCode(opFormat);
        } else if (ufep != 0) {
            return kH263HeaderError;
        }
        type = int(bits_.read(3));
        if (type > 1)
            return kH263HeaderError;
        // The reads run from left to right and stop at the first mismatch. They consume bits, so
        // reordering the conditions would test the wrong fields.
        if (bits_.read(3) != 0 || bits_.read(3) != 0b001 || bits_.bit() != 0)
            return kH263HeaderError;
        quant = int(bits_.read(5));
    }
    while (bits_.bit() != 0) { // PEI / PSPARE
        bits_.skip(8);
        if (bits_.beyondEnd(kSliceBits))
            return kH263HeaderError;
    }

    // The reference counts modulo 256: going from 254 to 2 gives a delta of 4.
    temporalDelta_ = (tr - temporalRef_) & 255;
    temporalRef_ = tr;
    pictureType_ = type;
    quant_ = clampQuant(quant);
    sourceFormat_ = sourceFormat;
    secondTable_ = second;
    referenceHold_ = hold;
    modifiedQuant_ = mq;
    return kH263Ok;
}

// A requested size takes precedence over the coded format. On failure the old buffer, dimensions
// and pointers all remain in place.
int H263Decoder::fixPictureSize() {
    int32_t w = 0;
    int32_t h = 0;
    if (requestedWidth_ > 0) {
        w = requestedWidth_;
        h = requestedHeight_;
    } else if (!sizeOfFormat(sourceFormat_, secondTable_, w, h)) {
        return kH263HeaderError;
    }
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension)
        return kH263HeaderError;

    // Three bytes a pixel hold two pictures of one and a half bytes each: 176 x 144 needs 76032
    // bytes, 38016 for each picture. The new vector is swapped in only once it exists, so a failed
    // allocation keeps the old one.
    const size_t pixels = size_t(w) * size_t(h);
    if (pictures_.empty() || capacityPixels_ < pixels) {
        try {
            std::vector<uint8_t> fresh(pixels * 3, 0);
            pictures_.swap(fresh);
        } catch (const std::bad_alloc&) {
            return kH263OutOfMemory;
        }
        capacityPixels_ = pixels;
    }
    width_ = w;
    height_ = h;
    mbCols_ = w / 16;
    mbRows_ = h / 16;
    chromaWidth_ = w / 2;
    chromaHeight_ = h / 2;
    vectors_.assign(size_t(mbCols_) * size_t(mbRows_), MotionVector{});
    // Swapping the vector leaves the earlier pointers stale, so all three are set again here.
    // rotateBuffers() then makes the first half the reference and the second half the target of
    // the first picture.
    current_ = pictures_.data();
    output_ = current_;
    reference_ = current_ + Yv12Layout(w, h).bytes();
    return kH263Ok;
}

void H263Decoder::rotateBuffers() {
    // Two inter pictures in a row that hold the reference are both predicted from the one before them.
    const bool exchange = !(referenceHold_ && heldType_ != 0);
    // Suppose A is followed by inter pictures B and C that both have the hold bit. B is predicted
    // from A and written to the other buffer; C finds heldType_ at 1, keeps A as reference_ and
    // overwrites B. Either way current_ and reference_ name different halves.
    if (exchange) {
        uint8_t* first = pictures_.data();
        uint8_t* second = first + Yv12Layout(width_, height_).bytes();
        reference_ = output_;
        current_ = output_ == first ? second : first;
    } else {
        current_ = output_;
    }
    // This is set after the decision above because it describes this picture to the next call. An
    // intra picture stores 0 even with the hold bit set.
    heldType_ = referenceHold_ ? pictureType_ : 0;
}

// Shifting out the five group bits leaves the 17-bit prefix, sixteen zeros and a one. Nothing is
// consumed, so the caller can still read the group number.
bool H263Decoder::atStartCode() {
    return (bits_.peek(22) >> 5) == 1;
}

// The first skip guarantees progress even if the failed macroblock consumed nothing. The search
// stops in front of the start code, which decodePicture() then reads itself; macroblocks passed
// over keep what the buffer held.
void H263Decoder::resync() {
    bits_.skip(1);
    while (bits_.peek(17) != 1) {
        bits_.skip(1);
        if (bits_.beyondEnd(kSliceBits))
            return;
    }
}

void H263Decoder::decodePicture(int startRow) {
    error_ = false;
    // Prediction reads neighbours that may not have been decoded in this picture, and these must
    // count as zero vectors.
    std::fill(vectors_.begin(), vectors_.end(), MotionVector{});
    int row = startRow;
    int col = 0;
    int gobTop = startRow; // macroblocks of this row see no neighbours above
    while (row < mbRows_ && !bits_.beyondEnd(kSliceBits)) {
        if (col == 0) {
            // Zero stuffing may align a GOB start code to a byte.
            const int pad = int((8 - bits_.position() % 8) % 8);
            // At bit position 13 the padding is 3 bits. They are dropped only if they are zero and
            // a start code follows directly, since otherwise they belong to the next macroblock.
            if (pad > 0 && bits_.peek(pad) == 0 && ((bits_.peek(pad + 22) & 0x3FFFFF) >> 5) == 1)
                bits_.skip(pad);
        }
        if (atStartCode()) {
            const int group = int(bits_.read(22) & 31);
            if (group == 0 || group == 31 || group >= mbRows_)
                break;     // the next picture, the end of the data, or a group past the last row
            bits_.skip(2); // GFID
            quant_ = clampQuant(int(bits_.read(5)));
            // A group header sets the position outright, so decoding picks up at the right row
            // even when macroblocks before it were lost.
            row = group;
            col = 0;
            gobTop = group;
            continue;
        }
        if (!decodeMacroblock(row, col, row == gobTop)) {
            error_ = true;
            resync();
            continue;
        }
        if (++col == mbCols_) {
            col = 0;
            ++row;
        }
    }
}

// Returns the difference in half pixels, or 99 for an invalid code, a value outside the range of
// differences. The table holds magnitudes with a separate sign bit after them, which a zero
// difference does not have.
int H263Decoder::readMvd() {
    const h263::VlcEntry e = h263::mvd()[bits_.peek(h263::kMvdBits)];
    if (e.length == 0)
        return 99;
    bits_.skip(e.length);
    if (e.value == 0)
        return 0;
    return bits_.bit() ? -e.value : e.value;
}

// Takes the median of the left, above and above-right vectors, with zero for a neighbour outside
// the picture. Neighbours (4, 0), (-2, 6) and (0, 2) give (0, 2). On the first line of a group
// only the left one counts, and the test for row 0 also keeps `above` from pointing before the
// array.
H263Decoder::MotionVector H263Decoder::predictVector(int row, int col, bool firstLine) const {
    const MotionVector zero{};
    const MotionVector* line = vectors_.data() + size_t(row) * size_t(mbCols_);
    const MotionVector a = col > 0 ? line[col - 1] : zero;
    if (firstLine || row == 0)
        return a;
    const MotionVector* above = line - mbCols_;
    const MotionVector b = above[col];
    const MotionVector c = col + 1 < mbCols_ ? above[col + 1] : zero;
    return MotionVector{int8_t(median(a.x, b.x, c.x)), int8_t(median(a.y, b.y, c.y))};
}

// Returns false on an invalid code before writing any pixel, so the picture is unchanged at this
// place. quant_ and the reader may already have moved.
bool H263Decoder::decodeMacroblock(int row, int col, bool firstLine) {
    const bool interPicture = pictureType_ == 1;
    MotionVector& slot = vectors_[size_t(row) * size_t(mbCols_) + size_t(col)];
    const size_t lumaSize = size_t(width_) * size_t(height_);
    const size_t chromaSize = size_t(chromaWidth_) * size_t(chromaHeight_);
    uint8_t* dstY = current_ + size_t(row) * 16 * size_t(width_) + size_t(col) * 16;
    const size_t chromaAt = size_t(row) * 8 * size_t(chromaWidth_) + size_t(col) * 8;
    uint8_t* dstV = current_ + lumaSize + chromaAt;
    uint8_t* dstU = current_ + lumaSize + chromaSize + chromaAt;

    int value;
    // Stuffing codes go round again. In an inter picture each one is followed by a new not-coded
    // bit, which is why that bit is read inside the loop.
    for (;;) {
        if (interPicture && bits_.bit()) {
            // Not coded: the reference at the same place.
            slot = MotionVector{};
            const uint8_t* refY = reference_ + (dstY - current_);
            for (int r = 0; r < 16; ++r)
                std::memcpy(dstY + r * width_, refY + r * width_, 16);
            const uint8_t* refV = reference_ + (dstV - current_);
            const uint8_t* refU = reference_ + (dstU - current_);
            for (int r = 0; r < 8; ++r) {
                std::memcpy(dstV + r * chromaWidth_, refV + r * chromaWidth_, 8);
                std::memcpy(dstU + r * chromaWidth_, refU + r * chromaWidth_, 8);
            }
            return true;
        }
        const auto& table = interPicture ? h263::mcbpcInter() : h263::mcbpcIntra();
        const h263::VlcEntry e = table[bits_.peek(h263::kMcbpcBits)];
        if (e.length == 0)
            return false;
        bits_.skip(e.length);
        if (e.value != h263::kMcbpcStuffing) {
            value = e.value;
            break;
        }
        if (bits_.beyondEnd(kSliceBits))
            return false;
    }
    // The table value packs the type above two chroma pattern bits: 13 is type 3 with pattern 1,
    // meaning only V is coded.
    const int type = value >> 2;
    const int cbpc = value & 3;
    if (type == h263::kInter4V)
        return false; // needs advanced prediction, which no picture header allows
    const bool intra = type == h263::kIntra || type == h263::kIntraQ;

    const h263::VlcEntry c = h263::cbpy()[bits_.peek(h263::kCbpyBits)];
    if (c.length == 0)
        return false;
    bits_.skip(c.length);
    // Inter macroblocks use the same codes with the pattern inverted, so a table value of 12 means
    // 3, the two lower luma blocks.
    const int cbpy = intra ? c.value : (c.value ^ 15);

    if (type == h263::kInterQ || type == h263::kIntraQ) {
        if (!modifiedQuant_) {
            static constexpr int kDquant[4] = {-1, -2, 1, 2};
            quant_ = clampQuant(quant_ + kDquant[bits_.read(2)]);
        } else if (bits_.bit()) {
            // Modified Quantization: a change that depends on the quantiser's range.
            const bool up = bits_.bit() != 0;
            // From 15 a step goes to 13 or 17, and from 25 to 22 or 28. At the ends the direction
            // turns round, 1 down to 3 and 31 up to 26, so that neither code is wasted on no
            // change.
            int q = quant_;
            if (!up)
                q = q == 1 ? 3 : q - (q <= 10 ? 1 : q <= 20 ? 2 : 3);
            else
                q = q == 31 ? 26 : q == 30 ? 31 : q == 29 ? 31 : q + (q <= 10 ? 1 : q <= 20 ? 2 : 3);
            quant_ = clampQuant(q);
        } else {
            quant_ = clampQuant(int(bits_.read(5)));
        }
    }

    MotionVector mv{};
    if (!intra) {
        const int dx = readMvd();
        if (dx == 99)
            return false;
        const int dy = readMvd();
        if (dy == 99)
            return false;
        const MotionVector pred = predictVector(row, col, firstLine);
        mv.x = int8_t(wrapVector(pred.x + dx));
        mv.y = int8_t(wrapVector(pred.y + dy));
    }

    // Bit 32 stands for block 0 and bit 1 for block 5: four luma blocks, then U, then V. The
    // blocks are parsed in this order because they share the reader.
    const int cbp = (cbpy << 2) | cbpc;
    const int chromaQuant = modifiedQuant_ ? h263::kChromaQuant[size_t(quant_)] : quant_;
    bool dcOnly[6];
    uint8_t rows[6];
    for (int b = 0; b < 6; ++b) {
        const bool coded = (cbp & (32 >> b)) != 0;
        if (!decodeBlock(blocks_[b], intra, coded, b < 4 ? quant_ : chromaQuant, dcOnly[b], rows[b]))
            return false;
    }
    // The vector is stored once all blocks have parsed. Intra macroblocks store zero, which is
    // what their neighbours then predict from.
    slot = mv;

    uint8_t* lumaDst[4] = {dstY, dstY + 8, dstY + 8 * width_, dstY + 8 * width_ + 8};
    if (intra) {
        for (int b = 0; b < 4; ++b)
            putIntra(blocks_[b], dcOnly[b], rows[b], lumaDst[b], width_);
        putIntra(blocks_[4], dcOnly[4], rows[4], dstU, chromaWidth_);
        putIntra(blocks_[5], dcOnly[5], rows[5], dstV, chromaWidth_);
        return true;
    }

    const uint8_t* refV = reference_ + lumaSize;
    const uint8_t* refU = refV + chromaSize;
    predict(reference_, width_, height_, col * 16, row * 16, mv.x, mv.y, 16, dstY, width_);
    // Chroma has half the resolution, and quarter positions move to the half pixel. A vector of 5
    // is 1.25 chroma pixels and becomes 3, or 1.5 pixels; -3 becomes -1, or -0.5.
    const int cx = (mv.x >> 1) | (mv.x & 1);
    const int cy = (mv.y >> 1) | (mv.y & 1);
    predict(refU, chromaWidth_, chromaHeight_, col * 8, row * 8, cx, cy, 8, dstU, chromaWidth_);
    predict(refV, chromaWidth_, chromaHeight_, col * 8, row * 8, cx, cy, 8, dstV, chromaWidth_);
    // Residuals go on top of the finished prediction. The pattern must be tested because an
    // uncoded inter block still holds data from an earlier macroblock.
    for (int b = 0; b < 4; ++b)
        if (cbp & (32 >> b))
            addResidual(blocks_[b], dcOnly[b], rows[b], lumaDst[b], width_);
    if (cbp & 2)
        addResidual(blocks_[4], dcOnly[4], rows[4], dstU, chromaWidth_);
    if (cbp & 1)
        addResidual(blocks_[5], dcOnly[5], rows[5], dstV, chromaWidth_);
    return true;
}

bool H263Decoder::decodeBlock(int16_t* block, bool intra, bool coded, int quant, bool& dcOnly,
                              uint8_t& rows) {
    dcOnly = true;
    rows = 1;
    if (!intra && !coded)
        return true; // an inter block without coefficients is never used
    // Only non-zero coefficients are stored below, and the transform clobbers the block, so old
    // values have to be cleared each time.
    std::memset(block, 0, 64 * sizeof(int16_t));
    // A local copy of the reader stays in registers through the coefficient loop.
    H263BitReader br = bits_;
    int i = 0;
    if (intra) {
        const int dc = int(br.read(8));
        // The code 255 stands for 128 and gives 1024. The largest other value, 254, gives 2032,
        // within the transform's input range.
        block[0] = int16_t((dc == 255 ? 128 : dc) * 8);
        i = 1;
    }
    if (!coded) {
        bits_ = br;
        return true;
    }
    const h263::TcoefTables& tables = h263::tcoefTables();
    using Entry = h263::TcoefEntry;
    // For quantiser 5 these are 10 and 5, so level 3 becomes 35; for quantiser 6 they are 12 and
    // 5, and level 3 becomes 41.
    const int qmul = 2 * quant;
    const int qadd = quant - ((quant & 1) ^ 1);
    bool ok = false;
    unsigned rowBits = 1;
    for (;;) {
        // The code and its sign bit in one look; a long code takes its second table by the next bits.
        const uint32_t look = br.peek(h263::kTcoefBits + 1);
        Entry e = tables.first[look >> (h263::kTcoefBits + 1 - h263::kTcoefFirstBits)];
        // In such an entry `run` is the number of a second-level group, not a run. The shift by
        // one drops the extra bit that was peeked for the sign.
        if (e.flags == Entry::kSecond)
            e = tables.second[(size_t(e.run) << h263::kTcoefSecondBits) |
                              ((look >> 1) & ((1u << h263::kTcoefSecondBits) - 1))];
        int last;
        int run;
        int rec; // reconstructed level: quantiser x (2 |level| + 1), less 1 for an even quantiser
        if (e.flags <= Entry::kLast) {
            // Table levels are 1 to 12, so the reconstruction stays far inside the clip.
            const int negative = -int((look >> (h263::kTcoefBits - e.length)) & 1);
            br.consume(e.length + 1);
            last = e.flags;
            run = e.run;
            // With negative at -1, the exclusive or and the subtraction negate the value, turning
            // 35 into -35; with 0 they change nothing.
            rec = ((e.level * qmul + qadd) ^ negative) - negative;
        } else if (e.flags == Entry::kEscape) {
            br.skip(7);
            last = int(br.bit());
            run = int(br.read(6));
            int level = int(int8_t(uint8_t(br.read(8))));
            if (level == -128 && modifiedQuant_) {
                // Extended level: five low bits, then six high bits with the sign.
                const int low = int(br.read(5));
                // The shifts extend the sign of the six bits: 59 becomes -5, and with 3 in the low
                // bits the level is 3 - 160 = -157.
                const int high = int(int8_t(uint8_t(br.read(6) << 2))) >> 2;
                level = low + high * 32;
            }
            if (level == 0)
                break;
            // Clipped to -2048..2047 so that no later stage sees a value the transform cannot take.
            const int magnitude = level < 0 ? -level : level;
            rec = std::min(magnitude * qmul + qadd, level < 0 ? 2048 : 2047);
            rec = level < 0 ? -rec : rec;
        } else {
            break;
        }
        // i is the next free zigzag position, so from 1 a run of 2 puts the coefficient at 3 and
        // leaves i at 4. The check must precede the table lookups, as a run can carry i past 63.
        i += run;
        if (i > 63)
            break;
        const int at = h263::kZigzag[size_t(i)];
        block[at] = int16_t(rec);
        rowBits |= kRowBitOfPosition[size_t(i)];
        ++i;
        if (last) {
            // Only a lone coefficient at position 0 leaves i at 1 (intra blocks start at 1).
            dcOnly = i == 1;
            rows = uint8_t(rowBits);
            ok = true;
            break;
        }
        if (br.beyondEnd(kSliceBits))
            break;
    }
    // The local reader is written back after a failure too, so resync() searches on from the point
    // where the block broke off.
    bits_ = br;
    return ok;
}

// A block with only its DC coefficient transforms to one value: both shortcuts of the transform.
void H263Decoder::putIntra(int16_t* block, bool dcOnly, unsigned rows, uint8_t* dst, int stride) const {
    if (dcOnly) {
        // This is the DC value divided by 8 with rounding: 800 gives 100, and the neutral 1024
        // gives 128.
        const uint8_t v = clip8(clip9((block[0] * 8 + 32) >> 6));
        for (int r = 0; r < 8; ++r)
            std::memset(dst + r * stride, v, 8);
        return;
    }
    kit_.put(block, rows, dst, stride);
}

void H263Decoder::addResidual(int16_t* block, bool dcOnly, unsigned rows, uint8_t* dst, int stride) const {
    if (dcOnly) {
        // The value is signed here, so it is held to -256..255 and only the sum is clamped to a
        // pixel: -35 gives -4.
        const int v = clip9((block[0] * 8 + 32) >> 6);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                dst[r * stride + c] = clip8(dst[r * stride + c] + v);
        return;
    }
    kit_.add(block, rows, dst, stride);
}

// Half-pixel prediction of a size x size block. Reference positions outside the plane repeat its edge
// pixels, so a vector from a damaged or hostile stream never reads outside the picture.
void H263Decoder::predict(const uint8_t* ref, int planeW, int planeH, int x, int y, int mvx, int mvy,
                          int size, uint8_t* dst, int stride) const {
    // The shift rounds towards minus infinity, so the half-pixel part is never negative: -3 is -2
    // whole pixels plus one half.
    const int ix = x + (mvx >> 1);
    const int iy = y + (mvy >> 1);
    const int hx = mvx & 1;
    const int hy = mvy & 1;
    const uint8_t* src;
    int srcStride;
    uint8_t edge[17 * 17];
    if (ix >= 0 && iy >= 0 && ix + size + hx <= planeW && iy + size + hy <= planeH) {
        src = ref + size_t(iy) * size_t(planeW) + size_t(ix);
        srcStride = planeW;
    } else {
        // One extra row and column are copied whatever hx and hy are, which for size 16 fills the
        // 17 x 17 array exactly. In a plane 176 wide with ix at 170, columns from 5 on all read
        // pixel 175.
        for (int r = 0; r <= size; ++r) {
            const int sy = std::clamp(iy + r, 0, planeH - 1);
            for (int c = 0; c <= size; ++c) {
                const int sx = std::clamp(ix + c, 0, planeW - 1);
                edge[r * 17 + c] = ref[size_t(sy) * size_t(planeW) + size_t(sx)];
            }
        }
        src = edge;
        srcStride = 17;
    }
    if (size == 16)
        kit_.average16(src, srcStride, hx, hy, dst, stride);
    else
        kit_.average8(src, srcStride, hx, hy, dst, stride);
}

} // namespace Vorel::codec
