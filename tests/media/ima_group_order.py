#!/usr/bin/env python3
"""IMA ADPCM frames with the 16-byte header in both group orders, and the samples they stand for.

One sequence of 4-bit codes in play order is stored twice: "reversed.bin" keeps the bytes of each 4-byte group
in the order 3, 2, 1, 0 (descriptor flag 0), "inorder.bin" in the order 0, 1, 2, 3 (flag 1). Each byte holds two
codes, the earlier one in its high nibble. "expected.raw" is the decode of the sequence (IMA/DVI in its
shift-and-add form) as signed 16-bit little-endian samples.

usage: ima_group_order.py OUT_DIR
"""
import os
import random
import struct
import sys

STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796,
    876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,
    5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
    27086, 29794, 32767]
INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def decode(sample, index, codes):
    out = []
    for c in codes:
        step = STEPS[index]
        diff = step >> 3
        if c & 4:
            diff += step
        if c & 2:
            diff += step >> 1
        if c & 1:
            diff += step >> 2
        sample = sample - diff if c & 8 else sample + diff
        sample = max(-32767, min(32767, sample))
        index = max(0, min(88, index + INDEX[c & 7]))
        out.append(sample)
    return out


def main():
    out_dir = sys.argv[1]
    rng = random.Random(27)
    groups = 64
    codes = [rng.randrange(16) for _ in range(groups * 8)]
    sample, index = -1200, 30
    header = struct.pack("<hB", sample, index) + bytes(range(0xA3, 0xB0))  # bytes 3..15 are not read
    assert len(header) == 16
    reversed_frame, inorder_frame = bytearray(header), bytearray(header)
    for g in range(groups):
        taken = [(codes[8 * g + 2 * k] << 4) | codes[8 * g + 2 * k + 1] for k in range(4)]
        inorder_frame += bytes(taken)
        reversed_frame += bytes(taken[::-1])
    with open(os.path.join(out_dir, "reversed.bin"), "wb") as f:
        f.write(reversed_frame)
    with open(os.path.join(out_dir, "inorder.bin"), "wb") as f:
        f.write(inorder_frame)
    with open(os.path.join(out_dir, "expected.raw"), "wb") as f:
        f.write(struct.pack("<%dh" % len(codes), *decode(sample, index, codes)))


if __name__ == "__main__":
    main()
