#!/usr/bin/env python3
"""Reads a sample image with struct and hashlib alone and compares it with its manifest.

usage: sample_oracle.py IMAGE MANIFEST EXECUTABLE_SIZE DEFAULT_SEED_HEX OUTDIR
Walks every frame bank in stored order, checks each frame's fingerprint chain, builds the manifest a
reader should give (stored frames sorted by spot, ties by camera, video before sound) and compares it
with MANIFEST. Writes each camera's video payloads as one elementary stream OUTDIR/camN.<ext> (the H.263
picture taken out of the ML-JPEG container), its payloads as stored as OUTDIR/camN.packets (each after
a 32-bit length) and its sound payloads as OUTDIR/audN.raw, then prints
"ok FRAMES" or "FAIL why".
"""
import hashlib
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from image_layout import layout, time_text  # noqa: E402

EXT = {b"MPG4": "m4v", b"H264": "h264", b"MJPG": "mjpeg", b"UVOM": "h263"}


def fail(msg):
    print("FAIL " + msg)
    sys.exit(0)


def payload(data):
    """The coded payload behind the recorder header, and the header's platform tag."""
    magic, mark, hlen = struct.unpack_from("<HHH", data, 0)
    if magic != 0x1D15 or mark != 0xFFFF:
        fail("frame without recorder header")
    tag = data[8:12]
    extra, = struct.unpack_from("<H", data, 12)
    body = data[hlen + extra:]
    if tag == b"UVOM":
        words, = struct.unpack_from("<H", body, 50)
        body = body[84:84 + 4 * words]
    return tag, body


def main():
    img = open(sys.argv[1], "rb").read()
    manifest = json.load(open(sys.argv[2]))
    exe = int(sys.argv[3])
    seed0 = bytes.fromhex(sys.argv[4])
    outdir = sys.argv[5]
    base, _, banks = layout(img, exe)
    frames = []
    for rec in banks:
        if rec[0] != 5:
            continue
        last, = struct.unpack_from("<I", rec, 26)
        prev = None
        for e in range(0, last, 32):
            entry = img[base["frame.idx"] + e: base["frame.idx"] + e + 32]
            ftype, ch = entry[0], entry[1]
            gen, traw, tick = struct.unpack_from("<III", entry, 2)
            pos, = struct.unpack_from("<I", entry, 14)
            size, = struct.unpack_from("<I", entry, 19)
            head = base["frame.dat"] + pos
            ext = 0 if ftype == 2 else 35
            data = img[head + 32 + ext: head + 32 + ext + size]
            fp = img[head + 32 + ext + size: head + 64 + ext + size]
            sample = data if size < 985 else data[::size // 984 + 1]
            good = entry[23] & 0x10 and hashlib.md5(sample + fp[:16]).digest() == fp[16:] and \
                fp[:16] == (seed0 if prev is None else prev)
            prev = fp[16:]
            frames.append(((gen, traw, tick), ch, ftype == 2, ftype, data, 1 if good else 2))
    frames.sort(key=lambda f: (f[0], f[1], f[2]))
    types = {0: "key", 1: "inter", 2: "audio"}
    expect = [{"camera": ch, "type": types.get(t, "other"), "generation": s[0], "time": time_text(s[1]),
               "tick": s[2], "size": len(d), "md5": hashlib.md5(d).hexdigest(), "verdict": v}
              for s, ch, _, t, d, v in frames]
    if len(expect) != len(manifest):
        fail("%d frames stored, %d in the manifest" % (len(expect), len(manifest)))
    for i, (a, b) in enumerate(zip(expect, manifest)):
        if a != b:
            fail("frame %d: stored %s, manifest %s" % (i, a, b))
    streams = {}
    for s, ch, audio, t, d, v in frames:
        tag, body = payload(d)
        name = "aud%d.raw" % ch if audio else "cam%d.%s" % (ch, EXT.get(tag, "bin"))
        streams.setdefault(name, []).append(body)
        if not audio:
            hlen, = struct.unpack_from("<H", d, 4)
            packet = d[hlen:]
            streams.setdefault("cam%d.packets" % ch, []).append(struct.pack("<I", len(packet)) + packet)
    for name, parts in streams.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(b"".join(parts))
    print("ok %d" % len(expect))


if __name__ == "__main__":
    main()
