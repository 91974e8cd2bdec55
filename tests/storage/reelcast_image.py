#!/usr/bin/env python3
"""Builds and parses Reelcast images with struct and hashlib alone, from the stored formats.

  reelcast_image.py parse IMAGE EXE_SIZE      prints "key value" lines describing the image
  reelcast_image.py build PREFIX SPECS.json   writes PREFIX.<i> for each spec of the JSON list
"""
import hashlib
import json
import struct
import sys

MIB = 1 << 20
SECTIONS = ["executable", "bankInfo.info", "storageInfo.dat", "clip.idx", "clip.dat", "frame.idx",
            "frame.dat", "eventLog.dat", "textIn.idx", "textIn.dat"]
DISK_MAGIC = b"This is Zavro Magic\0"
STORAGE_MAGIC = b"This is Zavro Storage Magic\0"
SPOT = "III"
INVALID_SPOT = (0xFFFFFFFF, 0x03419F7D, 0)


def signature_block():
    text = b"This is ReelcastInfo Magic"
    block = b"".join(hashlib.md5(text[i:i + 1]).digest() for i in range(len(text)))
    return block + b"\x10" * (512 - len(block))


def pack_time(y, mo, d, h, mi, s):
    return (y - 1970) << 26 | mo << 22 | d << 17 | h << 12 | mi << 6 | s


def bank_record(b, older=False):
    begin = tuple(b.get("begin", INVALID_SPOT))
    end = tuple(b.get("end", INVALID_SPOT))
    key = tuple(b.get("key", INVALID_SPOT))
    head = struct.pack("<BB" + SPOT + SPOT + "II" + SPOT + "I", b.get("type", 0), b.get("flags", 0), *begin, *end,
                       b.get("lastIndexOffset", 0), b.get("dataOffset", 0), *key, b.get("channelMask", 0))
    if older:
        return head + b"\xAB" * 14
    return head + struct.pack("<IBB8x", b.get("firstIndexOffset", 0), b.get("byte54", 0), b.get("segmentCount", 0))


def build(path, spec):
    sizes = spec["sizes"]
    image = bytearray(sum(sizes))
    exe = sizes[0]
    image[:exe] = bytes((i * 13) & 0xFF for i in range(exe))  # a player part that is not zeros
    info = exe
    disk = bytearray(64)
    disk[0:20] = bytes.fromhex(spec.get("diskMagic", DISK_MAGIC.hex()))
    struct.pack_into("<IHHBIIIIBB", disk, 20, spec.get("version", 254), spec.get("modelCode", 1000), 0x7777, 3, 0,
                     spec.get("stateWord", 0), 0, spec.get("modelVariant", 0), 0, 0)
    image[info:info + 64] = disk
    image[info + 64:info + 576] = bytes.fromhex(spec["signature"]) if "signature" in spec else signature_block()
    si = exe + sizes[1]
    banks = spec["banks"]
    n = spec.get("bankCount", len(banks))
    head = bytearray(64)
    head[0:28] = bytes.fromhex(spec.get("storageMagic", STORAGE_MAGIC.hex()))
    struct.pack_into("<BIHBB", head, 28, 3, 0, n, 0, 0)
    image[si:si + 64] = head
    stored = spec.get("storedSizes", sizes)
    image[si + 64:si + 104] = struct.pack("<10I", *stored)
    older = spec.get("version", 254) < 5
    for i, b in enumerate(banks):
        off = si + 104 + 64 * i
        image[off:off + 64] = bank_record(b, older)
    pw = spec.get("password")
    at = si + 104 + 64 * n
    if at + 32 + 1130 <= si + sizes[2]:
        digest = hashlib.md5((pw or "").encode()).digest()
        image[at:at + 17] = struct.pack("<B16s", spec.get("isSet", 1 if pw else 0), digest)
        ci = at + 32
        names = b"".join(struct.pack("32s", ("Cam %d" % (c + 1)).encode()) for c in range(32))
        rec = struct.pack("<" + SPOT + SPOT + "I" + SPOT + "16sI4x", *spec["range"][0], *spec["range"][1], 3600,
                          *spec["copyTime"], spec.get("user", "").ljust(16).encode(), spec.get("channelMask", 0))
        rec += names + b"SITENAMEM\0" + spec.get("site", "").ljust(32).encode()
        assert len(rec) == 1130
        image[ci:ci + 1130] = rec
    with open(path, "wb") as f:
        f.write(image)


def parse(path, exe):
    data = open(path, "rb").read()
    out = {"size": len(data)}
    disk = data[exe:exe + 64]
    out["diskMagic"] = disk[0:20] == DISK_MAGIC
    out["version"], out["modelCode"] = struct.unpack_from("<IH", disk, 20)
    out["formatKind"], out["formatWord"], out["stateWord"] = struct.unpack_from("<BII", disk, 28)
    out["diskTailZero"] = disk[47:64] == bytes(17)
    sig = data[exe + 64:exe + 576]
    out["signatureMd5"] = hashlib.md5(sig).hexdigest()
    out["signatureFirst"] = sig[0:16].hex()
    out["signatureMatches"] = sig == signature_block()
    si = exe + MIB
    head = data[si:si + 64]
    out["storageMagic"] = head[0:28] == STORAGE_MAGIC
    kind, word, n, b35, b36 = struct.unpack_from("<BIHBB", head, 28)
    out.update({"storageFormatKind": kind, "storageFormatWord": word, "bankCount": n, "byte35": b35, "byte36": b36})
    out["layout"] = list(struct.unpack_from("<10I", data, si + 64))
    banks = []
    for i in range(n):
        f = struct.unpack_from("<BB" + SPOT + SPOT + "II" + SPOT + "IIBB8x", data, si + 104 + 64 * i)
        banks.append({"type": f[0], "flags": f[1], "begin": list(f[2:5]), "end": list(f[5:8]),
                      "lastIndexOffset": f[8], "dataOffset": f[9], "key": list(f[10:13]), "channelMask": f[13],
                      "firstIndexOffset": f[14], "byte54": f[15], "segmentCount": f[16],
                      "tailZero": data[si + 104 + 64 * i + 56:si + 104 + 64 * i + 64] == bytes(8)})
    out["banks"] = banks
    pw = si + 104 + 64 * n
    out["passwordOffset"] = pw - si
    is_set, digest = struct.unpack_from("<B16s", data, pw)
    out["passwordIsSet"] = is_set
    out["passwordDigest"] = digest.hex()
    out["passwordTailZero"] = data[pw + 17:pw + 32] == bytes(15)
    ci = pw + 32
    out["clipInfoOffset"] = ci - si
    f = struct.unpack_from("<" + SPOT + SPOT + "I" + SPOT + "16sI4s", data, ci)
    out["clipRange"] = [list(f[0:3]), list(f[3:6])]
    out["duration"] = f[6]
    out["copyTime"] = list(f[7:10])
    out["user"] = f[10].decode("latin-1")
    out["channelMask"] = f[11]
    out["clipReservedZero"] = f[12] == bytes(4)
    out["camera0"] = data[ci + 64:ci + 96].split(b"\0")[0].decode("latin-1")
    out["tag"] = data[ci + 1088:ci + 1098].hex()
    out["site"] = data[ci + 1098:ci + 1130].decode("latin-1")
    # One "key value" line per field, banks as bank.<i>.<field>; lists joined with commas.
    def show(key, v):
        if isinstance(v, bool):
            v = int(v)
        if isinstance(v, list):
            v = ",".join(str(x) if not isinstance(x, list) else ":".join(map(str, x)) for x in v)
        print(key, v if v != "" else "-")
    for i, b in enumerate(out.pop("banks")):
        for k, v in b.items():
            show("bank.%d.%s" % (i, k), v)
    for k, v in sorted(out.items()):
        show(k, v if not isinstance(v, str) else v.replace(" ", "_"))


if __name__ == "__main__":
    if sys.argv[1] == "parse":
        parse(sys.argv[2], int(sys.argv[3]))
    else:
        for i, spec in enumerate(json.load(open(sys.argv[3]))):
            build("%s.%d" % (sys.argv[2], i), spec)
