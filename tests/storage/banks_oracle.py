#!/usr/bin/env python3
"""Independent reader of a Reelcast image's banks, from the record tables alone.

usage: banks_oracle.py IMAGE EXECUTABLE_SIZE DEFAULT_SEED_HEX
Checks every bank's index and data against each other and the fingerprints with hashlib; prints counts.
"""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from image_layout import layout  # noqa: E402


def fail(msg):
    print("FAIL " + msg)
    sys.exit(1)


def main():
    img = open(sys.argv[1], "rb").read()
    exe = int(sys.argv[2])
    default_seed = bytes.fromhex(sys.argv[3])
    base, section_size, banks = layout(img, exe)
    counts = {"frames": 0, "signed": 0, "texts": 0, "events": 0, "clips": 0}
    for i, rec in enumerate(banks):
        btype, flags = rec[0], rec[1]
        last, data_end = struct.unpack_from("<II", rec, 26)
        mask, first = struct.unpack_from("<II", rec, 46)
        if flags:
            fail("bank %d flags %d" % (i, flags))
        if btype == 5:
            if first != 0 or last % 32:
                fail("frame offsets")
            stored, prev_digest = 0, None
            for e in range(0, last, 32):
                entry = img[base["frame.idx"] + e: base["frame.idx"] + e + 32]
                ftype, ch = entry[0], entry[1]
                pos, = struct.unpack_from("<I", entry, 14)
                size, = struct.unpack_from("<I", entry, 19)
                fflags = entry[23]
                head = base["frame.dat"] + pos
                if img[head: head + 32] != entry:
                    fail("entry %d differs from its data record" % (e // 32))
                ext = 0 if ftype == 2 else 35
                data = img[head + 32 + ext: head + 32 + ext + size]
                stored += 32 + ext + size
                if ftype != 2 and not (mask >> ch) & 1:
                    fail("channel %d not in mask" % ch)
                if fflags & 0x10:
                    fp = img[head + 32 + ext + size: head + 32 + ext + size + 32]
                    stored += 32
                    seed, digest = fp[:16], fp[16:]
                    sample = data if size < 985 else data[::size // 984 + 1]
                    if hashlib.md5(sample + seed).digest() != digest:
                        fail("fingerprint of frame %d" % (e // 32))
                    if seed != (default_seed if prev_digest is None else prev_digest):
                        fail("chain at frame %d" % (e // 32))
                    prev_digest = digest
                    counts["signed"] += 1
                counts["frames"] += 1
            if stored != data_end:
                fail("frame data end %d, records %d" % (data_end, stored))
        elif btype == 4:
            stored = 0
            for e in range(0, last, 32):
                entry = img[base["textIn.idx"] + e: base["textIn.idx"] + e + 32]
                pos, length = struct.unpack_from("<II", entry, 15)
                if img[base["textIn.dat"] + pos: base["textIn.dat"] + pos + 32] != entry:
                    fail("text-in entry differs")
                stored += 32 + length
                counts["texts"] += 1
            if stored != data_end or last % 32:
                fail("text-in ends")
        elif btype == 2:
            if data_end % 64 or last != 0:
                fail("event-log ends")
            counts["events"] += data_end // 64
        elif btype == 3:
            for s in range(0, last, 64):
                slot = img[base["clip.idx"] + s: base["clip.idx"] + s + 64]
                used = slot[2]
                first_clip, next_clip, segment = struct.unpack_from("<III", slot, 30)
                if not used or segment != section_size["clip.dat"] or (next_clip - first_clip) % 128:
                    fail("clip slot")
                counts["clips"] += (next_clip - first_clip) // 128
    print(" ".join("%s=%d" % kv for kv in sorted(counts.items())))


if __name__ == "__main__":
    main()
