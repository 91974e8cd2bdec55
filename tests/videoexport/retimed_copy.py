#!/usr/bin/env python3
"""Damaged copies of a one-camera clip and what its video export must hold, with struct alone.

usage: retimed_copy.py damage SOURCE COPY SPEC...
  SPEC is KIND:WHAT:N:V on the N-th picture (WHAT "picture") or sound frame ("sound") in stored order,
  changed in its index entry and its record alike (damage a recorder could have stored):
    retime:WHAT:N:S   its time moves S seconds (negative: back); its tick stays
    type:WHAT:N:V     its frame type becomes V (0 key, 1 inter)
usage: retimed_copy.py expect LISTING FPS
  LISTING is `make-sample --list` of the copy (the player's play) of a clip of FPS pictures a second.
  Ticks are 20 ms from the first picture's, which starts the first second: a frame whose time is not the
  second its tick lies in leapt. Prints one line per picture played: "P position" (its place in the file at
  30 a second: its second's, and its place among the FPS of that second, spread evenly) or "L" (left out),
  then one line per sound frame played: "S index" or "L index" (index in recorded order).
"""
import calendar
import json
import struct
import sys
import time

sys.path.insert(0, __file__.rsplit("/", 2)[0] + "/fixtures")
from image_layout import layout  # noqa: E402


def unix(raw):
    return calendar.timegm(((raw >> 26) + 1970, (raw >> 22) & 15, (raw >> 17) & 31, (raw >> 12) & 31,
                            (raw >> 6) & 63, raw & 63))


def packed(t):
    y, mo, d, h, mi, s = time.gmtime(t)[:6]
    return (y - 1970) << 26 | mo << 22 | d << 17 | h << 12 | mi << 6 | s


def damage(source, copy, specs):
    img = bytearray(open(source, "rb").read())
    base, _, banks = layout(img, 0)
    entries = []
    for rec in banks:
        if 5 <= rec[0] <= 38:
            first, = struct.unpack_from("<I", rec, 50)
            last, = struct.unpack_from("<I", rec, 26)
            entries += [base["frame.idx"] + e for e in range(first, last, 32)]
    pictures = [e for e in entries if img[e] != 2]
    sound = [e for e in entries if img[e] == 2]
    for spec in specs:
        kind, what, n, v = spec.split(":")
        at = (pictures if what == "picture" else sound)[int(n)]
        pos, = struct.unpack_from("<I", img, at + 14)
        for where in (at, base["frame.dat"] + pos):
            if kind == "retime":
                raw, = struct.unpack_from("<I", img, where + 6)
                struct.pack_into("<I", img, where + 6, packed(unix(raw) + int(v)))
            elif kind == "type":
                img[where] = int(v)
            else:
                sys.exit("unknown damage " + spec)
    open(copy, "wb").write(img)


def expect(listing, fps):
    played = json.load(open(listing))
    first = next(f for f in played if f["type"] != "audio")
    start = calendar.timegm(time.strptime(first["time"], "%Y-%m-%d %H:%M:%S"))
    lines, sound, seen = [], [], {}
    for f in played:
        second = (f["tick"] - first["tick"]) // 50
        fits = calendar.timegm(time.strptime(f["time"], "%Y-%m-%d %H:%M:%S")) - start == second
        if f["type"] != "audio":
            # Its place among the pictures recorded in its second (by ticks), the left out ones included.
            j = seen.get(second, 0)
            seen[second] = j + 1
            lines.append("P %d" % (30 * second + j * 30 // fps) if fits else "L")
        else:
            sound.append(("S %d" if fits else "L %d") % len(sound))
    print("\n".join(lines + sound))


if __name__ == "__main__":
    if sys.argv[1] == "damage":
        damage(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        expect(sys.argv[2], int(sys.argv[3]))
