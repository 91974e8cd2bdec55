#!/usr/bin/env python3
"""Floating-point reference for the picture tests, written from the colour and filter equations.

  full W H in.yv12 out.bgr        full-form YV12 -> B,G,R bytes (nearest chroma; grey without chroma)
  box|sharpen W H in.y out.y      3 x 3 filter of the interior of one plane, border copied
  resize nn|linear SW SH DW DH C in out   centre-aligned scaling of a C-channel picture
  jobs FILE                       runs each line of FILE as one of the above (one start-up for many)
"""
import math
import sys


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def full(w, h, src, dst):
    data = open(src, 'rb').read()
    cw, ch = w // 2, h // 2
    ys, vs, us = data[:w * h], data[w * h:w * h + cw * ch], data[w * h + cw * ch:]
    out = bytearray()
    for y in range(h):
        for x in range(w):
            luma = ys[y * w + x]
            if cw == 0 or ch == 0:  # no chroma sample (width or height 1): grey
                cr = cb = 0
            else:
                ci = min(y // 2, ch - 1) * cw + min(x // 2, cw - 1)
                cr, cb = vs[ci] - 128, us[ci] - 128
            r = luma + 1.140 * cr
            g = luma - 0.394 * cb - 0.581 * cr
            b = luma + 2.032 * cb
            out += bytes(clamp(int(math.floor(c + 0.5))) for c in (b, g, r))
    open(dst, 'wb').write(out)


def filt(kind, w, h, src, dst):
    p = open(src, 'rb').read()
    out = bytearray(p)
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            s = sum(p[(y + dy) * w + x + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1))
            c = p[y * w + x]
            v = s / 9.0 if kind == 'box' else (16 * c - (s - c)) / 8.0
            out[y * w + x] = clamp(int(math.floor(v + 0.5)))
    open(dst, 'wb').write(out)


def resize(mode, sw, sh, dw, dh, c, src, dst):
    p = open(src, 'rb').read()
    out = bytearray()

    def nearest(i, f, n):
        return min(max(int(math.floor((i + 0.5) / f)), 0), n - 1)

    fx, fy = dw / sw, dh / sh
    for y in range(dh):
        for x in range(dw):
            for k in range(c):
                if mode == 'nn':
                    out.append(p[(nearest(y, fy, sh) * sw + nearest(x, fx, sw)) * c + k])
                    continue
                sx = min(max((x + 0.5) / fx - 0.5, 0.0), sw - 1.0)
                sy = min(max((y + 0.5) / fy - 0.5, 0.0), sh - 1.0)
                x0, y0 = int(sx), int(sy)
                x1, y1 = min(x0 + 1, sw - 1), min(y0 + 1, sh - 1)
                ax, ay = sx - x0, sy - y0

                def at(xx, yy):
                    return p[(yy * sw + xx) * c + k]
                top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax
                bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax
                out.append(clamp(int(math.floor(top * (1 - ay) + bottom * ay + 0.5))))
    open(dst, 'wb').write(out)


def main(a):
    if a[0] == 'full':
        full(int(a[1]), int(a[2]), a[3], a[4])
    elif a[0] in ('box', 'sharpen'):
        filt(a[0], int(a[1]), int(a[2]), a[3], a[4])
    elif a[0] == 'resize':
        resize(a[1], *map(int, a[2:7]), a[7], a[8])
    elif a[0] == 'jobs':
        for line in open(a[1]):
            if line.strip():
                main(line.split())
    else:
        sys.exit('unknown mode')


if __name__ == '__main__':
    main(sys.argv[1:])
