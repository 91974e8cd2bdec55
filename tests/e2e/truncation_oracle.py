#!/usr/bin/env python3
"""Which frames of a sample image a copy cut short still holds, read with struct and hashlib alone.

usage: truncation_oracle.py IMAGE MANIFEST EXECUTABLE_SIZE RANDOM_CUTS SEED
Picks the cuts: every section boundary of the image and RANDOM_CUTS offsets inside "frame.dat" (seeded).
For each cut prints "cut BYTES COUNT", then the COUNT manifest entries whose frame lies wholly inside the
first BYTES of the file (its index entry and its whole data record), in manifest order, one per line as
"camera type generation time tick size md5 verdict". Prints "FAIL why" when the frames inside a cut are not
the manifest's first ones (frames are stored in play order, so a cut keeps a prefix).
"""
import hashlib
import json
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from image_layout import layout, time_text  # noqa: E402

TYPES = {0: "key", 1: "inter", 2: "audio"}


def main():
    img = open(sys.argv[1], "rb").read()
    manifest = json.load(open(sys.argv[2]))
    exe, randoms, seed = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    base, section_size, banks = layout(img, exe)

    # Each stored frame: its key as the manifest names it, and the file offset its last byte needs.
    frames = []
    for rec in banks:
        if rec[0] != 5:
            continue
        first, = struct.unpack_from("<I", rec, 50)
        last, = struct.unpack_from("<I", rec, 26)
        for e in range(first, last, 32):
            at = base["frame.idx"] + e
            entry = img[at: at + 32]
            ftype, ch = entry[0], entry[1]
            gen, traw, tick = struct.unpack_from("<III", entry, 2)
            pos, = struct.unpack_from("<I", entry, 14)
            size, = struct.unpack_from("<I", entry, 19)
            flags = entry[23]
            head = base["frame.dat"] + pos
            ext = 0 if ftype == 2 else 35
            data = img[head + 32 + ext: head + 32 + ext + size]
            end = head + 32 + ext + size + (32 if flags & 0x10 else 0)
            key = (ch, TYPES.get(ftype, "other"), gen, time_text(traw), tick, size, hashlib.md5(data).hexdigest())
            frames.append((key, max(at + 32, end)))
    needs = dict(frames)

    cuts = sorted(set(base.values()) | {len(img) - 1, len(img)})
    rng = random.Random(seed)
    lo, hi = base["frame.dat"], min(base["frame.dat"] + section_size["frame.dat"], len(img))
    cuts += sorted(rng.randrange(lo, hi) for _ in range(randoms))

    out = []
    for cut in cuts:
        lines, inside = [], []
        for m in manifest:
            key = (m["camera"], m["type"], m["generation"], m["time"], m["tick"], m["size"], m["md5"])
            if key not in needs:
                print("FAIL manifest entry %s is not stored" % (key,))
                return
            held = needs[key] <= cut
            inside.append(held)
            if held:
                lines.append("%d %s %d %s %d %d %s %d" % (key[:7] + (m["verdict"],)))
        if any(inside[i + 1] and not inside[i] for i in range(len(inside) - 1)):
            print("FAIL the frames inside a cut at %d are not the manifest's first ones" % cut)
            return
        out.append("cut %d %d" % (cut, len(lines)))
        out.extend(lines)
    print("\n".join(out))


if __name__ == "__main__":
    main()
