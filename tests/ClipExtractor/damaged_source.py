#!/usr/bin/env python3
"""Damages a copy of an image, and checks an export of a damaged image against the source's listing, with
struct and hashlib alone.

usage: damaged_source.py damage SOURCE COPY SPEC...
  SPEC is KIND:ENTRY:VALUE on the ENTRY-th 32-byte entry of "frame.idx":
    flip:E:B   flip bit B (0..255) of the entry         gen:E:V   its generation becomes V
    year:E:Y   its time's year becomes Y                spot:E:F  its Spot becomes that of entry F
    tick:E:V   its tick becomes V
    size:E:V   its data size becomes V                  chan:E:V  its channel becomes V
  or, on the entry and its frame's record alike (damage the recorder itself could have stored):
    retime:E:S[:T]  its Spot moves S seconds (and T ticks) later    keyid:E:V  its key id becomes V
    unsign:E        its fingerprint flag (0x10) is cleared
  or textzero:N (the time in the N-th text-in record's own header becomes 0, its index entry intact)
  or drop:E (the entry is removed from its frame bank, the entries after it move up: a frame the recorder
  no longer holds, as where a ring buffer freed its oldest bank), garble:E (a byte in the middle of its
  frame's data inverted: the record reads, its fingerprint fails where that byte is sampled), firstidx (the first frame bank's first
  index moved to its last entry), swapends (the first frame bank's begin and end swapped in its record)
  or zero:dat+K:N (N bytes of "frame.dat" from K become zeros)
  or tlen:E:V (the E-th text-in entry's text length becomes V)
  or layout:NAME:D (the section NAME's size in the layout changes by D bytes; the sections after it then
  lie D bytes off where the recorder wrote them)
  or cut:N (the copy ends after N bytes; N may be "idx+K" or "dat+K", counted from the section's start).
usage: damaged_source.py compare SOURCE SOURCE_LIST TARGET TARGET_LIST MASK BEGIN END [natural] [prefix]
  BEGIN and END are "GEN,TIME,TICK" (TIME packed) or "-". The export's listing must be exactly the source's
  listing within BEGIN..END for the cameras of MASK, and the frames stored in the export (read here) must be
  those frames with the same data. natural (a whole-range export): "frame.dat" is at most one 16 KiB step
  larger than the frames stored in it, and the clip information spans every frame stored (sound included)
  and counts the seconds of the pictures stored. prefix: the export may lack frames whose Spot is END (a copy shortened where room ran out).
  leadin: each camera's frames start at its last key picture before BEGIN when its first picture from
  BEGIN on is an inter frame (its lead-in), else at BEGIN or, where the export holds that key picture,
  there.
  Prints "same N" or "FAIL why"; with TARGET "-" (no export) "wanted N", the count of frames in the range.
usage: damaged_source.py textins IMAGE
  The text-in records stored in IMAGE (an image alone or behind a player part), one a line: the Spot of
  the index entry, "/", the Spot in the text's own header (GEN,TIME,TICK), then the text's MD5.
usage: damaged_source.py missing SOURCE SOURCE_LIST
  The frames stored in SOURCE's index that the player does not play: "N FIRST LAST" (spots as
  GEN,TIME,TICK, "-" when there is none).
"""
import hashlib
import json
import struct
import sys

from export_oracle import frames_of, unix
from image_layout import NAMES, layout, time_text

MIB = 1 << 20
TYPES = {0: "key", 1: "inter", 2: "audio"}


def image_offset(img):
    """Where the image starts: behind a player part, at a whole MiB (0 for an image alone or none found)."""
    return next((o for o in range(0, len(img), MIB) if img[o:o + 19] == b"This is Zavro Magic"), 0)


def damage(source, copy, specs):
    img = bytearray(open(source, "rb").read())
    exe = image_offset(img)
    base, size, _ = layout(img, exe)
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
        if kind == "textzero":
            entry = base["textIn.idx"] + 32 * int(args[0])
            pos, = struct.unpack_from("<I", img, entry + 15)
            struct.pack_into("<I", img, base["textIn.dat"] + pos + 7, 0)
            continue
        if kind in ("drop", "firstidx", "swapends"):
            info = exe + (1 << 20)
            count = struct.unpack_from("<H", img, info + 33)[0]
            at = next(info + 104 + 64 * i for i in range(count) if img[info + 104 + 64 * i] == 5)
            last, = struct.unpack_from("<I", img, at + 26)
            if kind == "firstidx":
                struct.pack_into("<I", img, at + 50, last - 32)
                continue
            if kind == "swapends":
                img[at + 2:at + 26] = img[at + 14:at + 26] + img[at + 2:at + 14]
                continue
            e = idx + 32 * int(args[0])
            img[e:idx + last] = img[e + 32:idx + last] + bytes(32)
            struct.pack_into("<I", img, at + 26, last - 32)
            continue
        if kind == "garble":
            at = idx + 32 * int(args[0])
            pos, = struct.unpack_from("<I", img, at + 14)
            size, = struct.unpack_from("<I", img, at + 19)
            img[base["frame.dat"] + pos + 32 + (0 if img[at] == 2 else 35) + size // 2] ^= 0xFF
            continue
        if kind == "tlen":
            struct.pack_into("<I", img, base["textIn.idx"] + 32 * int(args[0]) + 19, int(args[1], 0))
            continue
        if kind == "layout":
            info = exe + MIB + 64 + 4 * NAMES.index(args[0])  # storageInfo.dat's size table, after bankInfo.info
            size, = struct.unpack_from("<I", img, info)
            struct.pack_into("<I", img, info, size + int(args[1], 0))
            continue
        if kind == "zero":
            start = base["frame.dat"] + int(args[0][4:], 0)
            img[start:start + int(args[1], 0)] = bytes(int(args[1], 0))
            continue
        if kind in ("retime", "keyid", "unsign"):
            e = int(args[0])
            at = idx + 32 * e
            pos, = struct.unpack_from("<I", img, at + 14)
            for where in (at, base["frame.dat"] + pos):
                if kind == "retime":
                    raw, tick = struct.unpack_from("<I", img, where + 6)[0], struct.unpack_from("<I", img, where + 10)[0]
                    struct.pack_into("<II", img, where + 6, packed(unix(raw) + int(args[1])),
                                     tick + (int(args[2]) if len(args) > 2 else 0))
                elif kind == "keyid":
                    struct.pack_into("<I", img, where + 24, int(args[1], 0))
                else:
                    img[where + 23] &= ~0x10
            continue
        e, v = int(args[0]), int(args[1], 0)
        at = idx + 32 * e
        if kind == "flip":
            img[at + v // 8] ^= 1 << (v % 8)
        elif kind == "gen":
            struct.pack_into("<I", img, at + 2, v)
        elif kind == "tick":
            struct.pack_into("<I", img, at + 10, v)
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


def packed(t):
    import time
    y, mo, d, h, mi, sec = time.gmtime(t)[:6]
    return (y - 1970) << 26 | mo << 22 | d << 17 | h << 12 | mi << 6 | sec


def spot(text):
    if text == "-":
        return None
    g, t, k = (int(x) for x in text.split(","))
    return (g, time_text(t), k)


def camera_begins(entries, camera_of, begin, exported):
    """Per camera, where its play over a range from begin starts: the camera's last key picture before
    begin when its first picture from begin on is an inter frame (the lead-in it needs to show); else
    begin, or that last key picture where the export holds the camera from there (a lead-in it may have)."""
    begins = {}
    last_key = {}
    for e in entries:
        cam, at = camera_of(e), (e["generation"], e["time"], e["tick"])
        if e["type"] == "audio" or cam in begins:
            continue
        if at < begin:
            if e["type"] == "key":
                last_key[cam] = at
            continue
        lead = last_key.get(cam)
        begins[cam] = lead if lead and (e["type"] == "inter" or lead in exported.get(cam, ())) else begin
    return begins


def compare(source, source_list, target, target_list, mask, begin, end, natural, prefix, leadin=False):
    src = open(source, "rb").read()
    # An audio frame belongs to the camera of its audio channel, which the listing does not show.
    owner = {}
    for s, ch, ftype, audio_ch, _, _, _ in frames_of(src, image_offset(src)):
        owner[(s[0], time_text(s[1]), s[2], ch, TYPES.get(ftype, "other"))] = audio_ch if ftype == 2 else ch

    def key(e):
        return (e["generation"], e["time"], e["tick"], e["camera"], e["type"])

    listed = json.load(open(source_list))
    begins = {}
    if leadin and begin and target != "-":
        exported = {}
        for e in json.load(open(target_list)):
            if e["type"] != "audio":
                exported.setdefault(owner.get(key(e), 99), set()).add((e["generation"], e["time"], e["tick"]))
        begins = camera_begins(listed, lambda e: owner.get(key(e), 99), begin, exported)

    def inside(e):
        at = (e["generation"], e["time"], e["tick"])
        first = begins.get(owner.get(key(e), 99), begin)
        return (first is None or first <= at) and (end is None or at <= end)

    want = [e for e in listed if inside(e) and (mask >> owner.get(key(e), 99)) & 1]
    if target == "-":
        return "wanted %d" % len(want)
    got = json.load(open(target_list))
    # The player shows an export's first picture, then plays the sound stored before it, then what follows.
    lead = 0
    while lead < len(want) and want[lead]["type"] == "audio":
        lead += 1
    if 0 < lead < len(want):
        want = [want[lead]] + want[:lead] + want[lead + 1:]
    if prefix:
        # A copy shortened where room ran out: a beginning of the range, short only of frames at its end.
        if got == want[:len(got)] and all(key(e)[:3] == end for e in want[len(got):]):
            want = want[:len(got)]
    if got != want:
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
        every = sorted(s for s, _, _, _, _, _, _ in stored)
        if pictures and (rb != every[0] or re_ != every[-1] or duration != seconds):
            return "FAIL clip information %s ~ %s, %d s; the frames span %s ~ %s, the pictures %d s" % (
                rb, re_, duration, every[0], every[-1], seconds)
    if natural:
        return "same %d (frame.dat %d bytes for %d stored)" % (len(want), size["frame.dat"], used)
    return "same %d" % len(want)


def textins(image):
    img = open(image, "rb").read()
    exe = image_offset(img)
    base, _, banks = layout(img, exe)
    lines = []
    for rec in banks:
        if rec[0] != 4:
            continue
        last, = struct.unpack_from("<I", rec, 26)
        for e in range(0, last, 32):
            entry = base["textIn.idx"] + e
            spot = struct.unpack_from("<III", img, entry + 3)
            pos, length = struct.unpack_from("<II", img, entry + 15)
            head = base["textIn.dat"] + pos
            own = struct.unpack_from("<III", img, head + 3)
            text = img[head + 32:head + 32 + length]
            lines.append("%d,%d,%d/%d,%d,%d %s" % (spot + own + (hashlib.md5(text).hexdigest(),)))
    return "\n".join(lines)


def missing(source, source_list):
    played = {}
    for e in json.load(open(source_list)):
        k = (e["generation"], e["time"], e["tick"], e["camera"], e["type"])
        played[k] = played.get(k, 0) + 1
    left = []
    src = open(source, "rb").read()
    for s, ch, ftype, _, _, _, _ in frames_of(src, image_offset(src)):
        k = (s[0], time_text(s[1]), s[2], ch, TYPES.get(ftype, "other"))
        if played.get(k, 0) > 0:
            played[k] -= 1
        else:
            left.append(s)
    text = lambda s: "%d,%d,%d" % s  # noqa: E731
    return "%d %s %s" % (len(left), text(min(left)) if left else "-", text(max(left)) if left else "-")


def main():
    if sys.argv[1] == "missing":
        print(missing(sys.argv[2], sys.argv[3]))
        return
    if sys.argv[1] == "textins":
        print(textins(sys.argv[2]))
        return
    if sys.argv[1] == "damage":
        damage(sys.argv[2], sys.argv[3], sys.argv[4:])
        print("ok")
    else:
        a = sys.argv[2:]
        print(compare(a[0], a[1], a[2], a[3], int(a[4]), spot(a[5]), spot(a[6]), "natural" in a[7:],
                      "prefix" in a[7:], "leadin" in a[7:]))


if __name__ == "__main__":
    main()
