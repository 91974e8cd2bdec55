#!/usr/bin/env python3
"""Packs storage records with struct, from the field tables of the record formats.

Reads lines "<kind> <v1> <v2> ..." on stdin (integers in decimal or 0x hex, byte texts as hex:<hexdigits>) and
prints the packed record of each line as lowercase hex. Spots are three words (generation, time, tick)."""
import struct
import sys

SPOT = "III"
FORMATS = {
    # type, channel, time, dataPosition, audioChannel, size, flags, keyId, byte 28, 3 reserved
    "frame_header": "<BB" + SPOT + "IBIBIB3x",
    # two 16-bit values and 31 text bytes
    "frame_extension": "<HH31s",
    # a picture's data record head: the header, then the extension
    "frame_head": "<BB" + SPOT + "IBIBIB3x" + "HH31s",
    # seed, digest
    "fingerprint": "<16s16s",
    # three carried bytes, time, dataPosition, length, channelMask, 5 reserved
    "text_in": "<BBB" + SPOT + "III5x",
    # two carried bytes, time, two carried words, 32 text bytes, 10 reserved
    "event_log": "<BB" + SPOT + "II32s10x",
    # range, channel, kind, frameBankNumber, 100 reserved
    "clip": "<" + SPOT + SPOT + "BBH100x",
    # slotNumber, used, kind, frameBankNumber, range, first, next, segmentSize, lastChannel, 21 reserved
    "clip_slot": "<HBBH" + SPOT + SPOT + "IIIB21x",
    # type, flags, begin, end, lastIndexOffset, dataOffset, partitionKey, channelMask, firstIndexOffset,
    # byte 54, segmentCount, 8 reserved
    "bank": "<BB" + SPOT + SPOT + "II" + SPOT + "IIBB8x",
    # the older layout: the same fields up to channelMask, 14 bytes not used
    "bank_older": "<BB" + SPOT + SPOT + "II" + SPOT + "I14x",
    # isSet, digest, 15 reserved
    "password": "<B16s15x",
    # range, durationSeconds, copyTime, userName, channelMask, 4 reserved, 32 camera names, tag, siteName
    "clip_info": "<" + SPOT + SPOT + "I" + SPOT + "16sI4x" + "32s" * 32 + "10s32s",
}


def value(token):
    if token.startswith("hex:"):
        return bytes.fromhex(token[4:])
    return int(token, 0)


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        fmt = FORMATS[parts[0]]
        packed = struct.pack(fmt, *[value(t) for t in parts[1:]])
        print(packed.hex())


if __name__ == "__main__":
    main()
