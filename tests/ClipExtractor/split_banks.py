#!/usr/bin/env python3
"""Splits the one frame bank of a make-sample image into several, as a recorder fills bank after bank, with
struct alone.

usage: split_banks.py SOURCE COPY E1 [E2 ...] [begin:K:E ...] [end:K:E ...]
  The frame bank keeps the entries before E1; new bank records, appended to the bank table, take the entries
  from E1 to E2, and so on to the last. Each bank's begin and end are the Spots of its first and last
  entries, its data offset the end of its last frame's record. The password and clip information records
  move behind the grown table. begin:K:E sets the begin of frame bank K (0 the first) to entry E's Spot,
  end:K:E its end (bank records out of order).
Prints "ok N" with the number of frame banks.
"""
import struct
import sys

sys.path.insert(0, __file__.rsplit("/", 2)[0] + "/fixtures")
from image_layout import layout  # noqa: E402

MIB = 1 << 20
BANK_RECORDS = 104
PASSWORD = 32
CLIP_INFO = 1130


def main():
    source, copy = sys.argv[1], sys.argv[2]
    cuts = [int(a) for a in sys.argv[3:] if ":" not in a]
    bounds_set = [(a.split(":")[0], int(a.split(":")[1]), int(a.split(":")[2])) for a in sys.argv[3:] if ":" in a]
    img = bytearray(open(source, "rb").read())
    base, _, banks = layout(img, 0)
    info = MIB
    frame = [i for i, b in enumerate(banks) if b[0] == 5]
    if len(frame) != 1:
        sys.exit("expected one frame bank")
    rec = bytearray(banks[frame[0]])
    first, = struct.unpack_from("<I", rec, 50)
    last, data_end = struct.unpack_from("<II", rec, 26)
    entries = (last - first) // 32
    bounds = [first // 32] + cuts + [first // 32 + entries]
    if sorted(set(bounds)) != bounds:
        sys.exit("the cuts must rise inside the bank")
    idx = base["frame.idx"]

    def spot(e):
        return img[idx + 32 * e + 2: idx + 32 * e + 14]

    def pos(e):
        return struct.unpack_from("<I", img, idx + 32 * e + 14)[0]

    n = len(banks)
    tail = img[info + BANK_RECORDS + 64 * n: info + BANK_RECORDS + 64 * n + PASSWORD + CLIP_INFO]
    records = []
    for k in range(len(bounds) - 1):
        lo, hi = bounds[k], bounds[k + 1]
        r = bytearray(rec)
        r[2:14] = spot(lo)
        r[14:26] = spot(hi - 1)
        struct.pack_into("<II", r, 26, 32 * hi, pos(hi) if k + 2 < len(bounds) else data_end)
        struct.pack_into("<I", r, 50, 32 * lo)
        records.append(r)
    for kind, k, e in bounds_set:
        at = {"begin": 2, "end": 14}[kind]
        records[k][at:at + 12] = spot(e)
    img[info + BANK_RECORDS + 64 * frame[0]: info + BANK_RECORDS + 64 * frame[0] + 64] = records[0]
    for k, r in enumerate(records[1:]):
        at = info + BANK_RECORDS + 64 * (n + k)
        img[at:at + 64] = r
    count = n + len(records) - 1
    at = info + BANK_RECORDS + 64 * count
    img[at:at + len(tail)] = tail
    struct.pack_into("<H", img, info + 33, count)
    open(copy, "wb").write(img)
    print("ok %d" % len(records))


if __name__ == "__main__":
    main()
