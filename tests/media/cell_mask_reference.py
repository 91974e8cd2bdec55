#!/usr/bin/env python3
"""Reference for cell-mask drawing: paints a YV12 picture (Y 200, V 60, U 70) from a 150-byte mask and
prints the MD5 of the result, one line per case. Arguments: width height mask-hex, repeated."""
import hashlib
import sys

D = [0, 2, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 2, 0, 0,
     2, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 0]
E = [2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2]


def bit(mask, r, c):
    return (mask[5 * r + c // 8] >> (7 - c % 8)) & 1


def spans(w, h):
    """(column spans, row spans) as lists of (start, end) in pixels; None when nothing is drawn."""
    if w <= 704 and h <= 576:
        cw = 16 if w in (640, 704) else 8
        ch = {240: 8, 288: 8, 480: 16, 576: 16}.get(h)
        if ch is None:
            return None
        widths = [cw + (D[c] * cw // 8 if w in (352, 360, 704) else 0) for c in range(40)]
        heights = [ch + (E[r] * ch // 8 if h in (288, 576) else 0) for r in range(30)]
        cols, x = [], 0
        for wd in widths:
            cols.append((x, x + wd))
            x += wd
        rows, y = [], 0
        for hd in heights:
            rows.append((y, y + hd))
            y += hd
        return cols, rows
    cols = [(c * w // 40, c * w // 40 + w // 40) for c in range(40)]
    rows = [(r * h // 30, r * h // 30 + h // 30) for r in range(30)]
    return cols, rows


def orBytes(a, b):
    return (int.from_bytes(a, "big") | int.from_bytes(b, "big")).to_bytes(len(a), "big")


def draw(w, h, mask):
    black = [bytearray(w) for _ in range(h)]
    s = spans(w, h)
    if s is not None:
        cols, rows = s
        for r, (y0, y1) in enumerate(rows):
            for c, (x0, x1) in enumerate(cols):
                if bit(mask, r, c):
                    x0, x1 = max(x0, 0), min(x1, w)
                    for y in range(max(y0, 0), min(y1, h)):
                        if x0 < x1:
                            black[y][x0:x1] = b"\x01" * (x1 - x0)
    luma = bytes(range(256)).replace(b"\x00", b"\xc8", 1).replace(b"\x01", b"\x00", 1)
    y_plane = b"".join(bytes(row).translate(luma) for row in black)
    cw, ch = w // 2, h // 2
    hits = []
    for cy in range(ch):
        # A chroma sample is black when any luma sample it covers is.
        both = orBytes(black[2 * cy], black[2 * cy + 1])
        hits.append(orBytes(both[0:2 * cw:2], both[1:2 * cw:2]))
    v_table = bytearray(range(256))
    v_table[0], v_table[1] = 60, 128
    u_table = bytearray(range(256))
    u_table[0], u_table[1] = 70, 128
    v_plane = b"".join(hit.translate(v_table) for hit in hits)
    u_plane = b"".join(hit.translate(u_table) for hit in hits)
    return hashlib.md5(y_plane + v_plane + u_plane).hexdigest()


def main():
    args = sys.argv[1:]
    for i in range(0, len(args), 3):
        print(draw(int(args[i]), int(args[i + 1]), bytes.fromhex(args[i + 2])))


main()
