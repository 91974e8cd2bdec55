/*
 * Derives decode hints from a frame's recorder header for two interpreters, Search and Watch,
 * which share the code and differ in some platform-tag rules and two audio tags. Video hints are
 * reset, given a frame kind, then filled by the field-pair, descriptor or tag branch, with the
 * payload offset set last. The parse methods read the header themselves, while interpretVideo
 * takes one already read. A false result leaves the hints at their reset values.
 */
#include "media/frame/FrameInfoBase.h"

#include "media/base/LittleEndian.h"
#include "media/frame/RecorderFrameHeader.h"

namespace Vorel::codec {

namespace {

enum class Interpreter { Search, Watch };

constexpr uint8_t kFrameTypeKey = 0;
constexpr uint8_t kFrameTypeAudio = 2;

void setCrop(FrameInfoBase& h, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    h.cropRect = CropRect{left, top, right, bottom};
}

void cropE2(FrameInfoBase& h) {
    setCrop(h, 2, 2, 2, 2);
}

void cropH1(FrameInfoBase& h, int height) {
    switch (height) {
    case 576:
        setCrop(h, 12, 8, 12, 6);
        break;
    case 288:
        setCrop(h, 6, 4, 6, 2);
        break;
    case 480:
        setCrop(h, 4, 2, 2, 2);
        break;
    default:
        setCrop(h, 2, 2, 2, 2);
        break;
    }
}

// Heights other than 576 and 288 keep the crop left by reset. The 704-wide case must be tested
// before the general 288 one.
void cropH2(FrameInfoBase& h, int width, int height) {
    if (height == 576)
        setCrop(h, 2, 8, 2, 6);
    else if (height == 288 && width == 704)
        setCrop(h, 2, 6, 2, 4);
    else if (height == 288)
        setCrop(h, 2, 4, 2, 2);
}

void cropH3(FrameInfoBase& h, int height) {
    if (height < 480)
        setCrop(h, 0, 2, 0, 0);
    else
        setCrop(h, 0, 4, 0, 0);
}

void cropHV(FrameInfoBase& h, int width, int height) {
    if (height == 288) {
        if (width == 352)
            setCrop(h, 2, 4, 0, 2);
        else
            setCrop(h, 2, 4, 2, 2);
    } else if (height == 576) {
        setCrop(h, 2, 6, 2, 2);
    }
}

// A scan type other than 1 and 2 sets neither flag and leaves the decision to needsDeinterlace,
// which then goes by height.
void generic(FrameInfoBase& h, const RecorderFrameHeader& hdr) {
    h.standardStream = 1;
    if (hdr.scanType == 1)
        h.progressive = 1;
    if (hdr.scanType == 2)
        h.interlaced = 1;
    h.rawAspect = h.progressive;
}

// Replaces the kind taken from the frame type: a type 1 frame becomes kind 3, while a key frame
// keeps 0.
void kind3(FrameInfoBase& h, const FrameSample& f) {
    if (f.type != kFrameTypeKey)
        h.frameKind = 3;
}

// The platform-tag tables of the two interpreters (headers of versions other than 0x200).
void applyTag(FrameInfoBase& h, const RecorderFrameHeader& hdr, const FrameSample& f, Interpreter who) {
    const bool search = who == Interpreter::Search;
    const int w = f.width;
    const int ht = f.height;
    // The default for tags not listed below, and what XARI, WEXP and the other branches that set
    // no codec rely on.
    h.codec = kCodecMpeg4;
    if (hdr.hasTag("KASM") || hdr.hasTag("KASJ") || hdr.hasTag("KASH")) {
        h.codec = hdr.hasTag("KASM") ? kCodecMpeg4 : hdr.hasTag("KASJ") ? kCodecJpeg : kCodecH264;
        cropE2(h);
    } else if (hdr.hasTag("PEXB") || hdr.hasTag("PEXJ")) {
        h.codec = hdr.hasTag("PEXB") ? kCodecH264 : kCodecJpeg;
        h.progressive = 1;
        h.rateHint = hdr.rateHint;
    } else if (hdr.hasTag("DOLH")) {
        h.codec = kCodecH264;
        cropH1(h, ht);
        // Which interpreter gets the rate hint depends on the tag: only Watch here, only Search
        // for MIRH and MIRJ, both for PEXB and PEXJ.
        if (!search)
            h.rateHint = hdr.rateHint;
    } else if (hdr.hasTag("DOLJ")) {
        h.codec = kCodecJpeg;
        cropH1(h, ht);
        if (!search) {
            h.rateHint = hdr.rateHint;
            // Marks small pictures progressive for Watch only. The flag also keeps
            // needsDeinterlace from looking at the height.
            if (ht < 480)
                h.progressive = 1;
        }
    } else if (hdr.hasTag("MIRH") || hdr.hasTag("MIRJ")) {
        h.codec = hdr.hasTag("MIRH") ? kCodecH264 : kCodecJpeg;
        h.rawAspect = 1;
        h.progressive = 1;
        if (search)
            h.rateHint = hdr.rateHint;
    } else if (hdr.hasTag("CIVM") || hdr.hasTag("CIVJ") || hdr.hasTag("CIVH")) {
        // Only the watch table knows these; the search table takes them as any other tag.
        if (!search) {
            h.codec = hdr.hasTag("CIVM") ? kCodecMpeg4 : hdr.hasTag("CIVJ") ? kCodecJpeg : kCodecH264;
            cropH2(h, w, ht);
        }
    } else if (hdr.hasTag("XARI")) {
        if (search) {
            // reset turns this switch on; XARI and WEXP turn it off, and only for Search.
            h.mpeg4Switch = 0;
            if (ht == 576)
                setCrop(h, 0, 0, 0, 2);
        } else if (ht == 288) {
            setCrop(h, 0, 2, 0, 2);
        }
    } else if (hdr.hasTag("WEXP")) {
        if (search)
            h.mpeg4Switch = 0;
    } else if (hdr.hasTag("WEXA") || hdr.hasTag("TUKA") || hdr.hasTag("TUKL")) {
        if (!search)
            kind3(h, f);
    } else if (hdr.hasTag("ZOBE") || hdr.hasTag("YOLI")) {
        // MPEG-4, nothing more.
    } else if (hdr.hasTag("W264")) {
        h.codec = kCodecH264;
        if (!search)
            kind3(h, f);
    } else if (hdr.hasTag("OSKU")) {
        h.codec = kCodecH264;
    } else if (hdr.hasTag("HAVO")) {
        h.codec = kCodecH264;
        // Needs both limits: 704 x 576 counts as stacked fields, 704 x 288 does not.
        if (w >= 704 && ht >= 480)
            h.stackedFields = 1;
        cropHV(h, w, ht);
    } else if (hdr.hasTag("GRUL") || hdr.hasTag("UVOB")) {
        h.codec = kCodecH264;
        cropH3(h, ht);
    } else if (hdr.hasTag("FYLO")) {
        h.codec = kCodecH264;
        setCrop(h, 0, 2, 0, 2);
    } else if (hdr.hasTag("UVOM")) {
        h.codec = kCodecMlJpeg;
    } else if (hdr.hasTag("H264") || hdr.hasTag("MPG4") || hdr.hasTag("MJPG")) {
        h.codec = hdr.hasTag("H264") ? kCodecH264 : hdr.hasTag("MPG4") ? kCodecMpeg4 : kCodecJpeg;
        // Scan type and standard stream count for Watch here but for Search under Q264, so the two
        // interpreters can differ on deinterlacing the same frame.
        if (!search)
            generic(h, hdr);
    } else if (hdr.hasTag("Q264")) {
        h.codec = kCodecH264;
        if (search)
            generic(h, hdr);
    }
}

// The descriptor area of a version-0x200 header, walked within the frame's data.
bool applyDescriptor(FrameInfoBase& h, const RecorderFrameHeader& hdr, const FrameSample& f) {
    const uint8_t* d = f.data;
    // The descriptor starts right behind the fixed header.
    const size_t area = hdr.headerLength;
    // The fixed part: length, codec, two bytes, scan, special-kind byte, presence bits.
    constexpr size_t kFixedFields = 8;
    // The first comparison guards the subtraction, which would wrap around for an area beyond the
    // frame.
    if (area > f.size || f.size - area < kFixedFields)
        return false;
    const uint16_t codecWord = loadLe16(d + area + 1);
    const uint8_t scan = d[area + 5];
    const uint8_t special = d[area + 6];
    const uint8_t presence = d[area + 7];

    // Codec words other than 1, 3 and 5 count as H.264.
    switch (codecWord) {
    case 1:
        h.codec = kCodecJpeg;
        break;
    case 3:
        h.codec = kCodecMpeg4;
        break;
    case 5:
        h.codec = kCodecUndecodable;
        break;
    default:
        h.codec = kCodecH264;
        break;
    }
    // deinterlace is set here because needsDeinterlace runs only for headers with platform tags.
    if (scan != 0) {
        h.progressive = 1;
    } else {
        h.interlaced = 1;
        h.deinterlace = 1;
    }

    {
        // Optional blocks in the order of their bits; each starts with its own total length.
        size_t offset = d[area];
        bool extSeen = false;
        // With presence 0x0A, a fixed part of 8 and a first block of 4 bytes, block 0x02 lies at
        // area + 8 and block 0x08 at area + 12. Bits 0x01 and 0x10 are stepped over by length
        // alone.
        for (uint8_t bit = 0x01; bit <= 0x10; bit = uint8_t(bit << 1)) {
            if ((presence & bit) == 0)
                continue;
            const size_t at = area + offset;
            if (at >= f.size)
                break;
            const size_t len = d[at];
            if (len == 0 || len > f.size - at)
                break; // an empty or overlong block ends the walk
            const uint8_t* b = d + at + 1;
            const size_t content = len - 1;
            // A block too short for its fields is ignored, yet its length still moves the walk on.
            if (bit == 0x02 && content >= 3) {
                if (b[0] != 0) {
                    h.extPresent = 1;
                    h.extByte1 = b[1];
                    h.extByte2 = b[2];
                    extSeen = true;
                }
            } else if (bit == 0x04 && content >= 1) {
                h.rateHint = b[0];
            } else if (bit == 0x08 && content >= 5) {
                setCrop(h, b[0], b[1], b[2], b[3]);
                // The fifth byte grades the picture: any nonzero value sets rawAspect, and 2 sets
                // rawResolution as well.
                if (b[4] != 0)
                    h.rawAspect = 1;
                if (b[4] == 2)
                    h.rawResolution = 1;
            }
            offset += len;
        }
        // Points behind the last block walked, which is known only after the loop; extSeen
        // therefore carries the finding this far.
        if (extSeen)
            h.extOffset = int16_t(area + offset);
    }

    if (hdr.modelId >= 1000000)
        h.standardStream = 1;
    // In this range the height decides: 576 gives 1 and 288 gives 0. Other models keep the 0 from
    // reset.
    if (hdr.modelId >= 90000 && hdr.modelId <= 99999)
        h.stackedFields = f.height >= 480 ? 1 : 0;
    if (special != 0 && f.type != kFrameTypeKey)
        h.frameKind = 3;
    return true;
}

// The video hints from a header already read from the frame's data (result: what the read gave).
bool interpretVideoWith(FrameInfoBase& h, const FrameSample& f, Interpreter who,
                        const RecorderFrameHeader& hdr, RecorderFrameHeader::Result result) {
    // The object may still hold an earlier frame's hints, and the branches below set only what
    // applies to them.
    h.reset();
    if (f.data == nullptr || f.size == 0)
        return false;
    // Only 1, 3 and 4 are carried over; type 0 and unknown types become 0.
    switch (f.type) {
    case 1:
    case 3:
    case 4:
        h.frameKind = f.type;
        break;
    default:
        h.frameKind = 0;
        break;
    }
    switch (result) {
    case RecorderFrameHeader::Result::None:
        h.codec = kCodecMlJpeg; // a bare ML-JPEG picture
        h.payloadOffset = 0;
        return true;
    case RecorderFrameHeader::Result::Damaged:
        // A header that does not fit its frame: the frame counts as one without payload.
        h.reset();
        return false;
    case RecorderFrameHeader::Result::Valid:
        break;
    }
    // Tested before the version and tag, so neither plays a part for field pairs.
    if (hdr.isFieldPair()) {
        h.codec = kCodecMlJpeg;
        h.fieldPair = 1;
    } else if (hdr.version == kDescriptorVersion) {
        if (!applyDescriptor(h, hdr, f)) {
            h.reset();
            return false;
        }
    } else {
        applyTag(h, hdr, f, who);
        // For these two tags the header's extension fields are not taken as an extension.
        const bool entriesPlatform = hdr.hasTag("UVOB") || hdr.hasTag("UVOM");
        if (!entriesPlatform && hdr.extAnnounced == 1) {
            h.extPresent = 1;
            h.extByte1 = hdr.extValue1;
            h.extByte2 = hdr.extValue2;
            h.extOffset = int16_t(hdr.headerLength);
        }
        // Has to follow applyTag, since it depends on the codec and on the progressive and
        // interlaced flags set there.
        h.deinterlace = needsDeinterlace(h, f.height) ? 1 : 0;
    }
    h.payloadOffset = int32_t(hdr.payloadOffset());
    return true;
}

bool parseVideoWith(FrameInfoBase& h, const FrameSample& f, Interpreter who) {
    RecorderFrameHeader hdr;
    const auto result =
        f.data != nullptr && f.size != 0 ? hdr.read(f.data, f.size) : RecorderFrameHeader::Result::None;
    return interpretVideoWith(h, f, who, hdr, result);
}

bool parseAudioWith(FrameInfoBase& h, const FrameSample& f, Interpreter who) {
    h.reset();
    // Unlike video, audio is refused outright when the frame type does not match.
    if (f.data == nullptr || f.size == 0 || f.type != kFrameTypeAudio)
        return false;
    h.frameKind = kAudioFrameKind;
    RecorderFrameHeader hdr;
    // Data without the recorder header's magic is never read as a header; it counts as bare audio
    // in the platform's default format, with the payload at 0.
    const auto result =
        isRecorderFrameHeader(f.data, f.size) ? hdr.read(f.data, f.size) : RecorderFrameHeader::Result::None;
    if (result == RecorderFrameHeader::Result::None) {
        h.codec = kAudioPlatformDefault;
        h.payloadOffset = 0;
        return true;
    }
    if (result == RecorderFrameHeader::Result::Damaged) {
        h.reset();
        return false;
    }
    // The descriptor version wins over any tag. KASA and DOLS are known only to Watch, so Search
    // reports the platform default for them.
    if (hdr.version == kDescriptorVersion)
        h.codec = kAudioDescriptor;
    else if (hdr.hasTag("YAUD"))
        h.codec = kAudioDescriptor;
    else if (hdr.hasTag("CIVO"))
        h.codec = kAudioCivo;
    else if (hdr.hasTag("PEXE"))
        h.codec = kAudioPexe;
    else if (hdr.hasTag("UVOB"))
        h.codec = kAudioUvob;
    else if (who == Interpreter::Watch && hdr.hasTag("KASA"))
        h.codec = kAudioKasa;
    else if (who == Interpreter::Watch && hdr.hasTag("DOLS"))
        h.codec = kAudioDols;
    else
        h.codec = kAudioPlatformDefault;
    h.payloadOffset = int32_t(hdr.payloadOffset());
    return true;
}

} // namespace

// The reset state is not all zero: codec -1 and kind 255 mark a frame not interpreted, and
// mpeg4Switch starts on.
void FrameInfoBase::reset() {
    codec = -1;
    frameKind = 255;
    payloadOffset = 0;
    standardStream = 0;
    mpeg4Switch = 1;
    stackedFields = 0;
    fieldPair = 0;
    rawAspect = 0;
    rawResolution = 0;
    deinterlace = 0;
    progressive = 0;
    interlaced = 0;
    cropRect = CropRect{};
    rateHint = 0;
    extPresent = 0;
    extByte1 = 0;
    extByte2 = 0;
    extOffset = 0;
}

// An interlaced mark wins over everything, then progressive or ML-JPEG rules deinterlacing out,
// and only then does the height decide. An unmarked H.264 picture of height 576 gives true, one of
// 288 false.
bool needsDeinterlace(const FrameInfoBase& hints, int height) {
    if (hints.interlaced)
        return true;
    if (hints.progressive || hints.codec == kCodecMlJpeg)
        return false;
    return height == 448 || height == 480 || height == 544 || height == 576;
}

// Every type but audio goes to the video path.
bool FrameInfoSearch::parse(const FrameSample& frame) {
    return frame.type == kFrameTypeAudio ? parseAudio(frame) : parseVideo(frame);
}
bool FrameInfoSearch::parseVideo(const FrameSample& frame) {
    return parseVideoWith(*this, frame, Interpreter::Search);
}
bool FrameInfoSearch::parseAudio(const FrameSample& frame) {
    return parseAudioWith(*this, frame, Interpreter::Search);
}
// The header must come from this same frame, because the descriptor branch goes back to the
// frame's data at the header's length.
bool FrameInfoSearch::interpretVideo(const FrameSample& frame, const RecorderFrameHeader& header,
                                     RecorderFrameHeader::Result read) {
    return interpretVideoWith(*this, frame, Interpreter::Search, header, read);
}

bool FrameInfoWatch::parse(const FrameSample& frame) {
    return frame.type == kFrameTypeAudio ? parseAudio(frame) : parseVideo(frame);
}
bool FrameInfoWatch::parseVideo(const FrameSample& frame) {
    return parseVideoWith(*this, frame, Interpreter::Watch);
}
bool FrameInfoWatch::parseAudio(const FrameSample& frame) {
    return parseAudioWith(*this, frame, Interpreter::Watch);
}
bool FrameInfoWatch::interpretVideo(const FrameSample& frame, const RecorderFrameHeader& header,
                                    RecorderFrameHeader::Result read) {
    return interpretVideoWith(*this, frame, Interpreter::Watch, header, read);
}

} // namespace Vorel::codec
