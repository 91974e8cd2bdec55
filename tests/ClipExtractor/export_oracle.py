#!/usr/bin/env python3
"""Checks a written Reelcast against its source with struct and hashlib alone.

usage: export_oracle.py TARGET SOURCE SOURCE_EXE PROGRAM PART MASK BEGIN END TEXTIN PASSWORD
BEGIN and END are "GEN,TIME,TICK" (TIME the packed value) or "-" for open. PART is the size of the
program's executable part, PASSWORD "-" for none. Prints "ok FRAMES BEGIN" (the corrected begin) or
"FAIL why".
"""
import hashlib
import struct
import sys

from clip_records import clip_lines, spot_text
from image_layout import layout

MIB = 1 << 20


def fail(msg):
    print("FAIL " + msg)
    sys.exit(0)


def unix(raw):
    import calendar
    y, mo, d = (raw >> 26) + 1970, (raw >> 22) & 15, (raw >> 17) & 31
    h, mi, s = (raw >> 12) & 31, (raw >> 6) & 63, raw & 63
    return calendar.timegm((y, mo, d, h, mi, s))


def frames_of(img, exe):
    """Every stored frame of the frame banks: (spot, channel, type, audio channel, entry, data, fp, bank)."""
    base, _, banks = layout(img, exe)
    out = []
    for number, rec in enumerate(banks):
        if rec[0] != 5:
            continue
        last, = struct.unpack_from("<I", rec, 26)
        for e in range(0, last, 32):
            entry = img[base["frame.idx"] + e: base["frame.idx"] + e + 32]
            ftype, ch = entry[0], entry[1]
            spot = struct.unpack_from("<III", entry, 2)
            pos, = struct.unpack_from("<I", entry, 14)
            size, = struct.unpack_from("<I", entry, 19)
            head = base["frame.dat"] + pos
            ext = 0 if ftype == 2 else 35
            data = img[head + 32 + ext: head + 32 + ext + size]
            fp = img[head + 32 + ext + size: head + 64 + ext + size] if entry[23] & 0x10 else b""
            out.append((spot, ch, ftype, entry[18], entry, data, fp))
    return out


def parse_spot(text):
    return None if text == "-" else tuple(int(x) for x in text.split(","))


def main():
    target, source, source_exe, program, part = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], \
        int(sys.argv[5])
    mask, begin, end = int(sys.argv[6]), parse_spot(sys.argv[7]), parse_spot(sys.argv[8])
    textin, password = sys.argv[9] == "1", sys.argv[10]
    img = open(target, "rb").read()
    src = open(source, "rb").read()
    prog = open(program, "rb").read()[:part]

    # The player part: the program's executable part, then zeros up to the image at a whole MiB.
    E = next((o for o in range(0, len(img), MIB) if img[o:o + 19] == b"This is Zavro Magic"), None)
    if E is None:
        fail("no disk header at any MiB")
    if E != (part + MIB - 1) // MIB * MIB:
        fail("image at %d, the player part is %d bytes" % (E, part))
    if img[:part] != prog or any(img[part:E]):
        fail("the player part is not the program's executable part followed by zeros")
    if img[E + 64:E + 64 + 512] != src[source_exe + 64:source_exe + 64 + 512]:
        fail("signature block at E+64 differs from the source's")
    info = E + MIB
    if img[info:info + 27] != b"This is Zavro Storage Magic":
        fail("no storage header at E+1MiB")
    count, = struct.unpack_from("<H", img, info + 33)
    if count != 5:
        fail("%d bank records" % count)
    pw = img[info + 424: info + 456]
    want_pw = (1 if password != "-" else 0, hashlib.md5((password if password != "-" else "").encode()).digest())
    if (pw[0] != 0) != bool(want_pw[0]) or pw[1:17] != want_pw[1]:
        fail("password record %s" % pw[:17].hex())
    ci = img[info + 456: info + 456 + 1130]
    if ci[40:56] != b"Internal-Copy\0\0\0":
        fail("user text %r" % ci[40:56])

    # The frames a copy must hold: each chosen camera's (pictures and sound) from its own begin to the end,
    # its begin moved back to its last key frame when its first picture from the begin on is an inter frame.
    sframes = frames_of(src, source_exe)
    video = lambda f: f[2] != 2  # noqa: E731
    owner = lambda f: f[3] if f[2] == 2 else f[1]  # noqa: E731
    chosen = lambda f: (mask >> owner(f)) & 1  # noqa: E731
    starts = {}
    if begin is not None:
        corrected = begin
        for cam in range(32):
            if not (mask >> cam) & 1:
                continue
            mine = sorted(f for f in sframes if video(f) and f[1] == cam)
            after = [f for f in mine if f[0] >= begin and (end is None or f[0] <= end)]
            starts[cam] = begin
            if after and after[0][2] == 1:
                keys = [f for f in mine if f[2] == 0 and f[0] < begin]
                if keys:
                    starts[cam] = keys[-1][0]
                    corrected = min(corrected, keys[-1][0])
    else:
        corrected = min(f[0] for f in sframes)
    want = [f for f in sframes if chosen(f) and f[0] >= starts.get(owner(f), corrected) and
            (end is None or f[0] <= end)]
    tframes = frames_of(img, E)
    key = lambda f: (f[0], f[1], f[2], f[3])  # noqa: E731
    if sorted(map(key, tframes)) != sorted(map(key, want)):
        fail("%d frames copied, %d selected" % (len(tframes), len(want)))
    if [f[0] for f in tframes] != sorted(f[0] for f in tframes):
        fail("frames not stored in spot order")
    by_key = {key(f): f for f in want}
    for f in tframes:
        s = by_key[key(f)]
        if f[5] != s[5] or f[6] != s[6] or f[4][:14] != s[4][:14] or f[4][18:] != s[4][18:]:
            fail("frame %s of camera %d differs from its source (data, fingerprint or header)" % (f[0], f[1]))

    # Clip records: one per stretch of each camera, split by a gap of a whole minute.
    expect = []
    for cam in range(32):
        mine = [f for f in tframes if video(f) and f[1] == cam]
        run = []
        for f in mine:
            if run and (f[0][0] != run[-1][0][0] or abs(unix(f[0][1]) - unix(run[-1][0][1])) // 60 != 0):
                expect.append("%d 5 %s %s" % (cam, spot_text(*run[0][0]), spot_text(*run[-1][0])))
                run = []
            run.append(f)
        if run:
            expect.append("%d 5 %s %s" % (cam, spot_text(*run[0][0]), spot_text(*run[-1][0])))
    lines = clip_lines(target, E)
    if sorted(lines) != sorted(expect):
        fail("clip records %s, expected %s" % (lines, expect))

    # Clip information: range, recorded seconds (runs of video frames at most 10 s apart), cameras.
    seconds, seg = 0, None
    for f in tframes:
        if not video(f):
            continue
        t = unix(f[0][1])
        if seg and f[0][0] == seg[0] and abs(t - seg[2]) <= 10:
            seg[2] = t
        else:
            if seg:
                seconds += abs(seg[2] - seg[1])
            seg = [f[0][0], t, t]
    if seg:
        seconds += abs(seg[2] - seg[1])
    rb, re_ = struct.unpack_from("<3I", ci, 0), struct.unpack_from("<3I", ci, 12)
    duration, = struct.unpack_from("<I", ci, 24)
    cams, = struct.unpack_from("<I", ci, 56)
    want_cams = 0
    for f in tframes:
        if video(f):
            want_cams |= 1 << f[1]
    # The scope, narrowed to the span of the frames the export holds (sound included).
    shown = sorted(f[0] for f in tframes)
    want_rb = max(corrected, shown[0]) if shown else corrected
    want_re = (min(end, shown[-1]) if end is not None else shown[-1]) if shown else end
    if rb != want_rb or (want_re is not None and re_ != want_re):
        fail("clip information range %s ~ %s, expected %s ~ %s" % (rb, re_, want_rb, want_re))
    if duration != seconds or cams != want_cams:
        fail("clip information: %d seconds, cameras %x; expected %d, %x" % (duration, cams, seconds, want_cams))
    # Text-in records only when asked for.
    def texts(image, exe):
        return sum(struct.unpack_from("<I", rec, 26)[0] // 32 for rec in layout(image, exe)[2] if rec[0] == 4)
    if textin != (texts(img, E) > 0) and texts(src, source_exe) > 0:
        fail("%d text-in records with text-in %s" % (texts(img, E), "on" if textin else "off"))
    print("ok %d %d,%d,%d" % (len(tframes), corrected[0], corrected[1], corrected[2]))


if __name__ == "__main__":
    main()
