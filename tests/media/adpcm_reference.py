#!/usr/bin/env python3
"""Reference decoder of the recorders' own ADPCM, written from its description.

Each line of the jobs file: fixed|float BITS SAMPLES IN OUT. IN is one frame: i16 initial sample, then an
i16 (fixed) or 32-bit float (float) initial step, then two's-complement codes read most significant bit
first. OUT receives the samples as i16 little-endian. Floating-point steps and samples are kept in single
precision, as the recorders compute them.
"""
import struct
import sys

FIXED = {2: [51, 102], 3: [58, 58, 80, 112], 4: [58] * 4 + [77, 102, 128, 154],
         5: [58] * 4 + [61] * 4 + [77, 96, 115, 134, 154, 173, 192, 211]}
FLOAT = {2: [0.8, 1.6], 3: [0.9, 0.9, 1.25, 1.75], 4: [0.9] * 4 + [1.2, 1.6, 2.0, 2.4],
         5: [0.9] * 4 + [0.95] * 4 + [1.2, 1.5, 1.8, 2.1, 2.4, 2.7, 3.0, 3.3]}


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def codes(data, bits, count):
    value, have, out = 0, 0, []
    for byte in data[:3000]:
        value = (value << 8) | byte
        have += 8
        while have >= bits and len(out) < count:
            have -= bits
            c = (value >> have) & ((1 << bits) - 1)
            out.append(c - (1 << bits) if c & (1 << (bits - 1)) else c)
        value &= (1 << have) - 1
    return out


def mult(table, code):
    return table[min(abs(code), len(table) - 1)]


def decode(kind, bits, count, frame):
    out = []
    if kind == 'fixed':
        sample, step = struct.unpack_from('<hh', frame)
        for c in codes(frame[4:], bits, count):
            sample = max(-32767, min(32767, sample + step * c))
            out.append(sample)
            step = max(10, min(8000, (mult(FIXED[bits], c) * step) >> 6))
    else:
        sample, step = struct.unpack_from('<hf', frame)
        sample = float(sample)
        hold = lambda s: 10.0 if s != s else max(10.0, min(8000.0, s))
        step = hold(step)
        for c in codes(frame[6:], bits, count):
            sample = max(-32767.0, min(32767.0, f32(sample + f32(step * c))))
            out.append(int(sample))
            step = hold(f32(step * f32(mult(FLOAT[bits], c))))
    return struct.pack('<%dh' % len(out), *out)


for line in open(sys.argv[1]):
    if line.strip():
        kind, bits, count, src, dst = line.split()
        open(dst, 'wb').write(decode(kind, int(bits), int(count), open(src, 'rb').read()))
