#!/usr/bin/env python3
"""Reference reduction of planar 4:2:2 / 4:4:4 / grey pictures to packed YV12 (Y, V, U).

usage: chroma_to_420.py FORMAT WIDTH HEIGHT IN OUT, FORMAT one of 422, 444, gray.
Chroma is averaged with rounding over the samples each 4:2:0 sample covers; grey gets neutral chroma.
"""
import sys


def main():
    fmt, w, h, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    data = open(src, "rb").read()
    cw, ch = w // 2, h // 2
    if fmt == "422":
        sw, sh = (w + 1) // 2, h
    elif fmt == "444":
        sw, sh = w, h
    elif fmt == "gray":
        sw, sh = 0, 0
    else:
        raise SystemExit("unknown format " + fmt)
    frame = w * h + 2 * sw * sh
    out = bytearray()
    for off in range(0, len(data) - frame + 1, frame):
        y = data[off:off + w * h]
        u = data[off + w * h:off + w * h + sw * sh]
        v = data[off + w * h + sw * sh:off + frame]
        out += y
        for plane in (v, u):
            if fmt == "gray":
                out += bytes([128]) * (cw * ch)
                continue
            for r in range(ch):
                for c in range(cw):
                    if fmt == "422":
                        a, b = plane[2 * r * sw + c], plane[(2 * r + 1) * sw + c]
                        out.append((a + b + 1) >> 1)
                    else:
                        s = (plane[2 * r * sw + 2 * c] + plane[2 * r * sw + 2 * c + 1] +
                             plane[(2 * r + 1) * sw + 2 * c] + plane[(2 * r + 1) * sw + 2 * c + 1])
                        out.append((s + 2) >> 2)
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main()
