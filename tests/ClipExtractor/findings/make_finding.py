#!/usr/bin/env python3
"""Writes one of the damaged recordings the export was found to mishandle: recording.zvd.gz (2 cameras
H.264, G.711 sound, text-in, 2019-06-07 08:30:00-09) with the finding's bytes changed, checked by MD5.

usage: make_finding.py NAME OUT
"""
import gzip
import hashlib
import os
import sys

# Per finding: (offset, hex bytes) or (offset, "zero", length), and the MD5 of the result.
FINDINGS = {
    # The frame bank's first index moved to its last entry but one: the player plays nothing.
    "source-plays-nothing": ([(0x1000da, "e031")], "a1105d4fbf800adab79017e8568fce6f"),
    # One sound frame's generation 0, in its entry and its record.
    "generation-zero-frame": ([(0x208962, "zero", 1), (0x229a4a, "zero", 1)], "6b928b6b1b3c07fab99244c326a53a10"),
    # One frame's time a day back, in its entry and its record.
    "frame-day-back": ([(0x208f28, "8c"), (0x23e01a, "8c")], "a74677a28ab495e3efc67f39e5558641"),
    # The first 4 KiB of "frame.idx" zeroed.
    "index-start-zeroed": ([(0x208002, "zero", 4087)], "ef109f062011e63653be5a0a5920dfac"),
    # The frame bank's first index moved a few entries on.
    "note-count-first-index": ([(0x1000da, "40")], "c39a7262faf0155922ae93cb3dc84e15"),
}


def main():
    name, out = sys.argv[1], sys.argv[2]
    changes, md5 = FINDINGS[name]
    img = bytearray(gzip.open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "recording.zvd.gz")).read())
    for change in changes:
        at = change[0]
        data = bytes(change[2]) if change[1] == "zero" else bytes.fromhex(change[1])
        img[at:at + len(data)] = data
    if hashlib.md5(img).hexdigest() != md5:
        print("FAIL the finding does not come out as recorded")
        return
    open(out, "wb").write(img)
    print("ok")


if __name__ == "__main__":
    main()
