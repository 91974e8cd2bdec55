#!/usr/bin/env python3
"""Builds recorder frame headers byte by byte with struct and prints one case per line:

    name|interpreter|frame type|width|height|hex data|result|field=value,...

interpreter is S (search), W (watch) or SW (both). result is 1 or 0 (what parse gives). The listed
fields are the hints expected to differ from their defaults; every other field must keep its default.
"""
import struct
import sys

OUT = []


def case(name, who, ftype, w, h, data, result=1, **fields):
    exp = ",".join(f"{k}={v}" for k, v in fields.items())
    OUT.append(f"{name}|{who}|{ftype}|{w}|{h}|{data.hex()}|{result}|{exp}")


def plain(tag, ext=(0, 0, 0), scan=0, rate=0, hl=32, extra=0, payload=b"\x00" * 16, magic=0x1D15, version=1):
    """A plain (tagged) header: 32 bytes, payload after header length + extra length."""
    hdr = struct.pack("<HHHH4sHBBB2sB3sB4s", magic, 0xFFFF, hl, version, tag.encode(), extra,
                      ext[0], ext[1], ext[2], b"\0\0", scan, b"\0\0\0", rate, b"\0\0\0\0")
    assert len(hdr) == 28
    hdr += b"\0" * 4
    return hdr + b"\0" * max(0, hl - 32) + b"\0" * extra + payload


def v200(model, codec=7, scan=1, special=0, blocks=(), fixed=8, hl=24, extra=0, payload=b"\x00" * 8):
    """A version-0x200 header with its descriptor area at header length."""
    hdr = struct.pack("<HHHHIHBBB2sB3sB4s", 0x1D15, 0xFFFF, hl, 0x200, model, extra, 0, 0, 0, b"\0\0", 0,
                      b"\0\0\0", 0, b"\0\0\0\0")
    hdr = (hdr + b"\0" * hl)[:hl]
    bits = 0
    body = b""
    for bit, content in blocks:
        bits |= bit
        body += struct.pack("<B", len(content) + 1) + content
    area = struct.pack("<BH2sBBB", fixed, codec, b"\0\0", scan, special, bits) + b"\0" * (fixed - 8) + body
    return hdr + area + b"\0" * extra + payload, len(area)


# --- no header, field pairs -----------------------------------------------------------------
case("bare", "SW", 0, 352, 288, b"\x00\x00\x80\x02" + b"\x11" * 20, codec=0, frameKind=0)
case("bare-inter", "SW", 1, 352, 288, b"\x38\x00\x00\x80" + b"\x11" * 20, codec=0, frameKind=1)
case("bare-type4", "SW", 4, 352, 288, b"\x01\x02", codec=0, frameKind=4)
case("empty", "SW", 0, 352, 288, b"", result=0)
fp = struct.pack("<HHHH4sH", 0x1D16, 0xFFFF, 40, 0, b"ABCD", 6) + b"\0" * 50
case("field-pair", "SW", 0, 704, 288, fp, codec=0, frameKind=0, fieldPair=1, payloadOffset=46)

# --- damaged headers: too short, payload offset beyond the data -------------------------------
case("short-header", "SW", 0, 352, 288, plain("KASM")[:23], result=0)
case("v100-short", "SW", 0, 352, 288, plain("UVOB", version=0x100, payload=b"")[:30], result=0)
case("payload-beyond", "SW", 0, 352, 288, plain("KASM", hl=32, extra=100, payload=b"")[:40], result=0)
case("payload-at-end", "SW", 0, 352, 240, plain("ZOBE", payload=b""), codec=1, frameKind=0, payloadOffset=32)
case("field-pair-beyond", "SW", 0, 704, 288, struct.pack("<HHHH", 0x1D16, 0xFFFF, 500, 0) + b"\0" * 20,
     result=0)

# --- plain tags: the rows where the two interpreters agree ------------------------------------
for tag, codec in (("KASM", 1), ("KASJ", 2), ("KASH", 3)):
    case(f"{tag}", "SW", 0, 352, 288, plain(tag), codec=codec, frameKind=0, cropRect="2/2/2/2", payloadOffset=32)
for tag, codec in (("PEXB", 3), ("PEXJ", 2)):
    case(f"{tag}", "SW", 1, 704, 576, plain(tag, rate=25), codec=codec, frameKind=1, progressive=1,
         rateHint=25, payloadOffset=32)
for h, crop in ((576, "12/8/12/6"), (288, "6/4/6/2"), (480, "4/2/2/2"), (240, "2/2/2/2")):
    case(f"DOLH-{h}-S", "S", 0, 704, h, plain("DOLH", rate=9), codec=3, frameKind=0, cropRect=crop,
         deinterlace=int(h in (480, 576)), payloadOffset=32)
    case(f"DOLH-{h}-W", "W", 0, 704, h, plain("DOLH", rate=9), codec=3, frameKind=0, cropRect=crop, rateHint=9,
         deinterlace=int(h in (480, 576)), payloadOffset=32)
case("DOLJ-240-S", "S", 0, 352, 240, plain("DOLJ", rate=4), codec=2, frameKind=0, cropRect="2/2/2/2",
     payloadOffset=32)
case("DOLJ-240-W", "W", 0, 352, 240, plain("DOLJ", rate=4), codec=2, frameKind=0, cropRect="2/2/2/2",
     rateHint=4, progressive=1, payloadOffset=32)
case("DOLJ-480-W", "W", 0, 704, 480, plain("DOLJ", rate=4), codec=2, frameKind=0, cropRect="4/2/2/2",
     rateHint=4, deinterlace=1, payloadOffset=32)
for tag, codec in (("MIRH", 3), ("MIRJ", 2)):
    case(f"{tag}-S", "S", 0, 704, 480, plain(tag, rate=30), codec=codec, frameKind=0, rawAspect=1,
         progressive=1, rateHint=30, payloadOffset=32)
    case(f"{tag}-W", "W", 0, 704, 480, plain(tag, rate=30), codec=codec, frameKind=0, rawAspect=1,
         progressive=1, payloadOffset=32)

# CIV* only in the watch table; the search table treats them as unknown tags (MPEG-4, no crop).
for tag, codec in (("CIVM", 1), ("CIVJ", 2), ("CIVH", 3)):
    case(f"{tag}-S", "S", 0, 704, 288, plain(tag), codec=1, frameKind=0, payloadOffset=32)
    case(f"{tag}-W", "W", 0, 704, 288, plain(tag), codec=codec, frameKind=0, cropRect="2/6/2/4",
         payloadOffset=32)
case("CIVM-576-W", "W", 0, 704, 576, plain("CIVM"), codec=1, frameKind=0, cropRect="2/8/2/6", deinterlace=1,
     payloadOffset=32)
case("CIVM-352x288-W", "W", 0, 352, 288, plain("CIVM"), codec=1, frameKind=0, cropRect="2/4/2/2",
     payloadOffset=32)
case("CIVM-480-W", "W", 0, 704, 480, plain("CIVM"), codec=1, frameKind=0, deinterlace=1, payloadOffset=32)

case("XARI-576-S", "S", 0, 704, 576, plain("XARI"), codec=1, frameKind=0, mpeg4Switch=0, cropRect="0/0/0/2",
     deinterlace=1, payloadOffset=32)
case("XARI-576-W", "W", 0, 704, 576, plain("XARI"), codec=1, frameKind=0, deinterlace=1, payloadOffset=32)
case("XARI-288-S", "S", 0, 704, 288, plain("XARI"), codec=1, frameKind=0, mpeg4Switch=0, payloadOffset=32)
case("XARI-288-W", "W", 0, 704, 288, plain("XARI"), codec=1, frameKind=0, cropRect="0/2/0/2", payloadOffset=32)
case("WEXP-S", "S", 0, 352, 288, plain("WEXP"), codec=1, frameKind=0, mpeg4Switch=0, payloadOffset=32)
case("WEXP-W", "W", 0, 352, 288, plain("WEXP"), codec=1, frameKind=0, payloadOffset=32)
for tag, codec in (("WEXA", 1), ("TUKA", 1), ("TUKL", 1), ("W264", 3)):
    case(f"{tag}-inter-S", "S", 1, 352, 288, plain(tag), codec=codec, frameKind=1, payloadOffset=32)
    case(f"{tag}-inter-W", "W", 1, 352, 288, plain(tag), codec=codec, frameKind=3, payloadOffset=32)
    case(f"{tag}-key-W", "W", 0, 352, 288, plain(tag), codec=codec, frameKind=0, payloadOffset=32)
for tag, codec in (("ZOBE", 1), ("YOLI", 1), ("OSKU", 3), ("ABCD", 1), ("\0\0\0\0", 1)):
    case(f"{tag.strip(chr(0)) or 'nul'}", "SW", 0, 352, 288, plain(tag), codec=codec, frameKind=0,
         payloadOffset=32)
case("unknown-480", "SW", 0, 704, 480, plain("QQQQ"), codec=1, frameKind=0, deinterlace=1, payloadOffset=32)

case("HAVO-704x480", "SW", 0, 704, 480, plain("HAVO"), codec=3, frameKind=0, stackedFields=1, deinterlace=1,
     payloadOffset=32)
case("HAVO-704x576", "SW", 0, 704, 576, plain("HAVO"), codec=3, frameKind=0, stackedFields=1,
     cropRect="2/6/2/2", deinterlace=1, payloadOffset=32)
case("HAVO-352x288", "SW", 0, 352, 288, plain("HAVO"), codec=3, frameKind=0, cropRect="2/4/0/2",
     payloadOffset=32)
case("HAVO-704x288", "SW", 0, 704, 288, plain("HAVO"), codec=3, frameKind=0, cropRect="2/4/2/2",
     payloadOffset=32)
case("HAVO-640x480", "SW", 0, 640, 480, plain("HAVO"), codec=3, frameKind=0, deinterlace=1, payloadOffset=32)
case("GRUL-240", "SW", 0, 352, 240, plain("GRUL"), codec=3, frameKind=0, cropRect="0/2/0/0", payloadOffset=32)
case("GRUL-480", "SW", 0, 704, 480, plain("GRUL"), codec=3, frameKind=0, cropRect="0/4/0/0", deinterlace=1,
     payloadOffset=32)
case("FYLO", "SW", 0, 352, 288, plain("FYLO"), codec=3, frameKind=0, cropRect="0/2/0/2", payloadOffset=32)

# The announced extension block: taken for ordinary tags, ignored for UVOB and UVOM.
case("ext-KASM", "SW", 0, 352, 288, plain("KASM", ext=(1, 7, 9)), codec=1, frameKind=0, cropRect="2/2/2/2",
     extPresent=1, extByte1=7, extByte2=9, extOffset=32, payloadOffset=32)
case("ext-not-1", "SW", 0, 352, 288, plain("ZOBE", ext=(2, 7, 9)), codec=1, frameKind=0, payloadOffset=32)
case("ext-UVOB", "SW", 0, 352, 480, plain("UVOB", ext=(1, 7, 9)), codec=3, frameKind=0, cropRect="0/4/0/0",
     deinterlace=1, payloadOffset=32)
case("ext-UVOM", "SW", 0, 704, 576, plain("UVOM", ext=(1, 7, 9)), codec=0, frameKind=0, payloadOffset=32)

# Generic codec tags: standard in the watch table (and Q264 in the search table only).
for tag, codec in (("H264", 3), ("MPG4", 1), ("MJPG", 2)):
    case(f"{tag}-i-W", "W", 0, 352, 240, plain(tag, scan=2), codec=codec, frameKind=0, standardStream=1,
         interlaced=1, deinterlace=1, payloadOffset=32)
    case(f"{tag}-i-S", "S", 0, 352, 240, plain(tag, scan=2), codec=codec, frameKind=0, payloadOffset=32)
    case(f"{tag}-p-W", "W", 0, 704, 576, plain(tag, scan=1), codec=codec, frameKind=0, standardStream=1,
         progressive=1, rawAspect=1, payloadOffset=32)
    case(f"{tag}-p-S", "S", 0, 704, 576, plain(tag, scan=1), codec=codec, frameKind=0, deinterlace=1,
         payloadOffset=32)
case("Q264-p-S", "S", 0, 704, 576, plain("Q264", scan=1), codec=3, frameKind=0, standardStream=1, progressive=1,
     rawAspect=1, payloadOffset=32)
case("Q264-p-W", "W", 0, 704, 576, plain("Q264", scan=1), codec=3, frameKind=0, deinterlace=1, payloadOffset=32)
case("H264-scan0-W", "W", 0, 704, 480, plain("H264", scan=0), codec=3, frameKind=0, standardStream=1,
     deinterlace=1, payloadOffset=32)
case("extra-length", "SW", 0, 352, 288, plain("ZOBE", hl=40, extra=12), codec=1, frameKind=0, payloadOffset=52)

# --- version 0x200: the descriptor area --------------------------------------------------------
d, alen = v200(5000, codec=3, scan=1)
case("v200-mpeg4", "SW", 0, 352, 240, d, codec=1, frameKind=0, progressive=1, payloadOffset=24)
for area_codec, codec in ((1, 2), (5, 4), (0, 3), (2, 3), (4, 3), (0x1234, 3)):
    d, _ = v200(5000, codec=area_codec)
    case(f"v200-codec{area_codec}", "SW", 0, 352, 240, d, codec=codec, frameKind=0, progressive=1,
         payloadOffset=24)
d, _ = v200(5000, scan=0)
case("v200-interlaced-240", "SW", 0, 352, 240, d, codec=3, frameKind=0, interlaced=1, deinterlace=1,
     payloadOffset=24)
d, _ = v200(5000, scan=1)
case("v200-progressive-576", "SW", 0, 704, 576, d, codec=3, frameKind=0, progressive=1, payloadOffset=24)
d, _ = v200(1000000)
case("v200-standard", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, standardStream=1,
     payloadOffset=24)
d, _ = v200(999999)
case("v200-model-999999", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=24)
for model, h, st in ((90000, 480, 1), (99999, 576, 1), (95000, 288, 0), (89999, 480, 0), (100000, 480, 0)):
    d, _ = v200(model)
    f = dict(codec=3, frameKind=0, progressive=1, payloadOffset=24)
    if st:
        f["stackedFields"] = 1
    case(f"v200-stacked-{model}-{h}", "SW", 0, 704, h, d, **f)
d, _ = v200(5000, special=1)
case("v200-special-key", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=24)
case("v200-special-inter", "SW", 1, 352, 240, d, codec=3, frameKind=3, progressive=1, payloadOffset=24)
case("v200-special-type4", "SW", 4, 352, 240, d, codec=3, frameKind=3, progressive=1, payloadOffset=24)

# Optional blocks, each with its own length; extOffset = header length + offset past the last block.
u32 = (0x01, struct.pack("<I", 0xDEADBEEF))
ext = (0x02, bytes([1, 0x21, 0x42]))
rate = (0x04, bytes([15, 0]))
crop = lambda mode: (0x08, bytes([4, 6, 8, 10, mode]))
u16 = (0x10, struct.pack("<H", 0xBEEF))
d, alen = v200(5000, blocks=(u32, ext, rate, crop(0), u16))
case("v200-all-blocks", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=24,
     extPresent=1, extByte1=0x21, extByte2=0x42, extOffset=24 + alen, rateHint=15, cropRect="4/6/8/10")
d, alen = v200(5000, blocks=(ext, crop(1)))
case("v200-crop-mode1", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=24,
     extPresent=1, extByte1=0x21, extByte2=0x42, extOffset=24 + alen, cropRect="4/6/8/10", rawAspect=1)
d, _ = v200(5000, blocks=(crop(2),))
case("v200-crop-mode2", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=24,
     cropRect="4/6/8/10", rawAspect=1, rawResolution=1)
d, alen = v200(5000, blocks=((0x02, bytes([0, 5, 6])), rate), fixed=10)
case("v200-ext-absent", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=24,
     rateHint=15)
d, alen = v200(5000, blocks=(rate,), fixed=12, hl=40, extra=4)
case("v200-long-fixed", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=44,
     rateHint=15)
# A block whose length runs past the data ends the walk; the blocks before it count.
d, _ = v200(5000, blocks=(rate, crop(0)), payload=b"")
d = d[:-3]
case("v200-block-past-end", "SW", 0, 352, 240, d, codec=3, frameKind=0, progressive=1, payloadOffset=24,
     rateHint=15)
# A zero-length block ends the walk instead of reading itself again.
d, _ = v200(5000, blocks=((0x04, b""),))
d = bytearray(d)
d[24 + 8] = 0
case("v200-zero-block", "SW", 0, 352, 240, bytes(d), codec=3, frameKind=0, progressive=1, payloadOffset=24)
# The descriptor area must fit in the data.
d, _ = v200(5000, payload=b"")
case("v200-area-cut", "SW", 0, 352, 240, d[:28], result=0)

# --- audio ---------------------------------------------------------------------------------------
case("audio-bare", "SW", 2, 0, 0, b"\x12\x34\x56", codec=64, frameKind=10)
case("audio-v200", "SW", 2, 0, 0, v200(5000)[0], codec=66, frameKind=10, payloadOffset=24)
for tag, s_code, w_code in (("YAUD", 66, 66), ("CIVO", 68, 68), ("PEXE", 73, 73), ("UVOB", 79, 79),
                            ("KASA", 64, 67), ("DOLS", 64, 77), ("ZZZZ", 64, 64)):
    case(f"audio-{tag}-S", "S", 2, 0, 0, plain(tag, hl=36, extra=2), codec=s_code, frameKind=10,
         payloadOffset=38)
    case(f"audio-{tag}-W", "W", 2, 0, 0, plain(tag, hl=36, extra=2), codec=w_code, frameKind=10,
         payloadOffset=38)
case("audio-short", "SW", 2, 0, 0, plain("YAUD")[:20], result=0)
case("audio-empty", "SW", 2, 0, 0, b"", result=0)

for line in OUT:
    print(line)
