#!/usr/bin/env python3
"""Damages a copy of an image, and checks an export of a damaged image against the source's listing, with
struct and hashlib alone.

usage: damaged_source.py damage SOURCE COPY SPEC...
  SPEC is KIND:ENTRY:VALUE on the ENTRY-th 32-byte entry of "frame.idx":
    flip:E:B   flip bit B (0..255) of the entry         gen:E:V   its generation becomes V
    year:E:Y   its time's year becomes Y                spot:E:F  its Spot becomes that of entry F
    size:E:V   its data size becomes V                  chan:E:V  its channel becomes V
  or cut:N (the copy ends after N bytes; N may be "idx+K" or "dat+K", counted from the section's start).
usage: damaged_source.py compare SOURCE SOURCE_LIST TARGET TARGET_LIST MASK BEGIN END [natural] [prefix]
  BEGIN and END are "GEN,TIME,TICK" (TIME packed) or "-". The export's listing must be exactly the source's
  listing within BEGIN..END for the cameras of MASK, and the frames stored in the export (read here) must be
  those frames with the same data. natural (a whole-range export): "frame.dat" is at most one 16 KiB step
  larger than the frames stored in it, and the clip information spans and counts the pictures stored. prefix: the export may lack frames whose Spot is END (a copy shortened where room ran out).
  Prints "same N" or "FAIL why"; with TARGET "-" (no export) "wanted N", the count of frames in the range.
"""
import hashlib
import json
import struct
import sys

from export_oracle import frames_of, unix
from image_layout import layout, time_text

MIB = 1 << 20
TYPES = {0: "key", 1: "inter", 2: "audio"}


def damage(source, copy, specs):
    img = bytearray(open(source, "rb").read())
    base, size, _ = layout(img, 0)
    idx = base["frame.idx"]
    cut = None
    for spec in specs:
        kind, *args = spec.split(":")
        if kind == "cut":
            where = args[0]
            if where.startswith("idx+"):
                cut = idx + int(where[4:], 0)
            elif where.startswith("dat+"):
                cut = base["frame.dat"] + int(where[4:], 0)
            else:
                cut = int(where, 0)
            continue
        e, v = int(args[0]), int(args[1], 0)
        at = idx + 32 * e
        if kind == "flip":
            img[at + v // 8] ^= 1 << (v % 8)
        elif kind == "gen":
            struct.pack_into("<I", img, at + 2, v)
        elif kind == "year":
            raw, = struct.unpack_from("<I", img, at + 6)
            struct.pack_into("<I", img, at + 6, (raw & ((1 << 26) - 1)) | ((v - 1970) << 26))
        elif kind == "spot":
            img[at + 2:at + 14] = img[idx + 32 * v + 2:idx + 32 * v + 14]
        elif kind == "size":
            struct.pack_into("<I", img, at + 19, v)
        elif kind == "chan":
            img[at + 1] = v
        else:
            sys.exit("unknown damage " + spec)
    open(copy, "wb").write(img if cut is None else img[:cut])


def spot(text):
    if text == "-":
        return None
    g, t, k = (int(x) for x in text.split(","))
    return (g, time_text(t), k)


def compare(source, source_list, target, target_list, mask, begin, end, natural, prefix):
    src = open(source, "rb").read()
    # An audio frame belongs to the camera of its audio channel, which the listing does not show.
    owner = {}
    for s, ch, ftype, audio_ch, _, _, _ in frames_of(src, 0):
        owner[(s[0], time_text(s[1]), s[2], ch, TYPES.get(ftype, "other"))] = audio_ch if ftype == 2 else ch

    def key(e):
        return (e["generation"], e["time"], e["tick"], e["camera"], e["type"])

    def inside(e):
        at = (e["generation"], e["time"], e["tick"])
        return (begin is None or begin <= at) and (end is None or at <= end)

    want = [e for e in json.load(open(source_list)) if inside(e) and (mask >> owner.get(key(e), 99)) & 1]
    if target == "-":
        return "wanted %d" % len(want)
    got = json.load(open(target_list))
    # The player starts an export at its first picture: sound stored before it is not played (the stored
    # frames below must still hold it).
    lead = 0
    while lead < len(want) and want[lead]["type"] == "audio":
        lead += 1
    if prefix:
        # A copy shortened where room ran out: a beginning of the range, short only of frames at its end.
        if got == want[lead:lead + len(got)] and all(key(e)[:3] == end for e in want[lead + len(got):]):
            want = want[:lead + len(got)]
    if got != want and got != want[lead:]:
        diff = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        return "FAIL the export lists %d frames, the source %d in the range; first difference at %d: %s / %s" % (
            len(got), len(want), diff, got[diff] if diff < len(got) else None, want[diff] if diff < len(want) else None)

    img = open(target, "rb").read()
    exe = next((o for o in range(0, len(img), MIB) if img[o:o + 19] == b"This is Zavro Magic"), None)
    if exe is None:
        return "FAIL no image in the export"
    stored = frames_of(img, exe)
    held = sorted((s[0], time_text(s[1]), s[2], ch, TYPES.get(t, "other"), hashlib.md5(d).hexdigest())
                  for s, ch, t, _, _, d, _ in stored)
    if held != sorted(key(e) + (e["md5"],) for e in want):
        return "FAIL the export stores %d frames, %d wanted (or their data differ)" % (len(held), len(want))
    if natural:
        base, size, _ = layout(img, exe)
        used = 0
        for _, _, t, _, entry, data, fp in stored:
            pos, = struct.unpack_from("<I", entry, 14)
            used = max(used, pos + 32 + (0 if t == 2 else 35) + len(data) + len(fp))
        if not 0 <= size["frame.dat"] - used < 16384:
            return "FAIL frame.dat is %d bytes for %d stored" % (size["frame.dat"], used)
        # The clip information of a whole-range export: the span and the seconds (runs of pictures at most
        # 10 s apart) of the pictures it holds.
        pictures = sorted(s for s, _, t, _, _, _, _ in stored if t != 2)
        seconds, run = 0, None
        for g, raw, _ in pictures:
            t = unix(raw)
            if run and g == run[0] and abs(t - run[2]) <= 10:
                run[2] = t
            else:
                seconds += abs(run[2] - run[1]) if run else 0
                run = [g, t, t]
        seconds += abs(run[2] - run[1]) if run else 0
        ci = img[exe + MIB + 456: exe + MIB + 456 + 64]
        rb, re_ = struct.unpack_from("<3I", ci, 0), struct.unpack_from("<3I", ci, 12)
        duration, = struct.unpack_from("<I", ci, 24)
        if pictures and (rb != pictures[0] or re_ != pictures[-1] or duration != seconds):
            return "FAIL clip information %s ~ %s, %d s; the pictures span %s ~ %s, %d s" % (
                rb, re_, duration, pictures[0], pictures[-1], seconds)
    if natural:
        return "same %d (frame.dat %d bytes for %d stored)" % (len(want), size["frame.dat"], used)
    return "same %d" % len(want)


def main():
    if sys.argv[1] == "damage":
        damage(sys.argv[2], sys.argv[3], sys.argv[4:])
        print("ok")
    else:
        a = sys.argv[2:]
        print(compare(a[0], a[1], a[2], a[3], int(a[4]), spot(a[5]), spot(a[6]), "natural" in a[7:],
                      "prefix" in a[7:]))


if __name__ == "__main__":
    main()
