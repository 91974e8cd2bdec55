#!/usr/bin/env python3
"""What a reader must make of each frame entry of an image, from the raw bytes alone.

usage: frame_verdict_oracle.py IMAGE INDEX_BASE DATA_BASE INDEX_END
For every 32-byte entry in [0, INDEX_END) of the frame index: "channel type generation time tick keyId state
verdict", where state is "index" (the entry is not a valid frame), "data" (its data record does not repeat the
entry) or "ok", and verdict 0 (no fingerprint flag), 1 (the MD5 over the sampled data and the stored seed is the
stored digest) or 2 (it is not).
"""
import hashlib
import struct
import sys

ENTRY = struct.Struct("<BBIIIIBIBIB3x")


def main():
    ibase, dbase, end = (int(x) for x in sys.argv[2:5])
    with open(sys.argv[1], "rb") as f:
        img = f.read()
    for off in range(0, end, 32):
        raw = img[ibase + off: ibase + off + 32]
        ftype, ch, gen, time, tick, pos, _ach, size, flags, key, _c = ENTRY.unpack(raw)
        state, verdict = "ok", 0
        if ftype > 4 or size == 0 or (ch >= 32 if ftype != 2 else ch >= 16):
            state = "index"
        else:
            head = dbase + pos
            if img[head: head + 32] != raw:
                state = "data"
            ext = 0 if ftype == 2 else 35
            data = img[head + 32 + ext: head + 32 + ext + size]
            if flags & 0x10:
                fp = img[head + 32 + ext + size: head + 64 + ext + size]
                sample = data if size < 985 else data[::size // 984 + 1]
                verdict = 1 if hashlib.md5(sample + fp[:16]).digest() == fp[16:] else 2
        print(ch, ftype, gen, time, tick, key, state, verdict)


main()
