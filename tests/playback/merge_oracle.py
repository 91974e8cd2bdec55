#!/usr/bin/env python3
"""Expected merge order of the frames of an image, read straight from its frame index section.

usage: merge_oracle.py IMAGE INDEX_BASE PARTITION:ORDER:FIRST:LAST ...
Each bank's 32-byte entries from FIRST to LAST (exclusive) are decoded; frames are ordered by partition, then
Spot (generation, packed time, tick), then the chain's place in the merge list, then their place in the bank.
Prints one line per frame: channel generation time tick dataPosition.
"""
import struct
import sys

ENTRY = struct.Struct("<BBIIIIBIBIB3x")


def main():
    image, base = sys.argv[1], int(sys.argv[2])
    data = open(image, "rb").read()
    frames = []
    for spec in sys.argv[3:]:
        part, order, first, last = (int(x) for x in spec.split(":"))
        for seq, off in enumerate(range(first, last, 32)):
            (_type, channel, gen, time, tick, pos, _ach, _size, _flags, _key, _c) = ENTRY.unpack_from(data, base + off)
            frames.append(((part, gen, time, tick, order, first, seq), (channel, gen, time, tick, pos)))
    frames.sort(key=lambda f: f[0])
    for _, f in frames:
        print(*f)


main()
