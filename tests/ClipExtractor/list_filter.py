#!/usr/bin/env python3
"""Compares the player's frame list of an export with its source's list, filtered to the frames the export
holds (read from the export with struct alone).

usage: list_filter.py SOURCE_LIST TARGET_LIST TARGET
The lists are make-sample --list output. Prints "same N" or "FAIL why".
"""
import json
import sys

from export_oracle import frames_of
from image_layout import time_text

MIB = 1 << 20


def main():
    source = json.load(open(sys.argv[1]))
    target = json.load(open(sys.argv[2]))
    img = open(sys.argv[3], "rb").read()
    exe = next(o for o in range(0, len(img), MIB) if img[o:o + 19] == b"This is Zavro Magic")
    types = {0: "key", 1: "inter", 2: "audio"}
    held = {}
    for spot, ch, ftype, _, _, _, _ in frames_of(img, exe):
        k = (spot[0], time_text(spot[1]), spot[2], ch, types.get(ftype, "other"))
        held[k] = held.get(k, 0) + 1
    kept = []
    for e in source:
        k = (e["generation"], e["time"], e["tick"], e["camera"], e["type"])
        if held.get(k, 0) > 0:
            held[k] -= 1
            kept.append(e)
    # The player shows an export's first picture, then plays the sound stored before it, then what follows.
    lead = 0
    while lead < len(kept) and kept[lead]["type"] == "audio":
        lead += 1
    if 0 < lead < len(kept):
        kept = [kept[lead]] + kept[:lead] + kept[lead + 1:]
    if target != kept:
        diff = next((i for i, (a, b) in enumerate(zip(target, kept)) if a != b), min(len(target), len(kept)))
        print("FAIL the export plays %d frames, the source %d of them; first difference at %d: %s / %s" %
              (len(target), len(kept), diff, target[diff] if diff < len(target) else None,
               kept[diff] if diff < len(kept) else None))
        return
    print("same %d" % len(kept))


if __name__ == "__main__":
    main()
