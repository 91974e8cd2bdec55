#!/usr/bin/env python3
"""Grows a make-sample image (a data file, no player part) into a large one for the listing benchmark.

usage: grow_sample.py [--banks] BASE OUT TIMES [FRAME_DATA_SECTION]
Writes OUT with the base's frames TIMES over: repetition r is the base's frame bank again with every spot's
generation raised by r (so the repetitions follow each other in play order) and its data positions moved
past the repetitions before it. The other sections are copied as they are. FRAME_DATA_SECTION, when given,
sizes "frame.dat" beyond the frames (zeros, written sparse), so that the image reaches a given size while
its frame data stays within the 32-bit section. With --banks each repetition is a frame bank of its own
(its record appended to the bank table, the password and clip information records moved behind it), as a
recorder fills bank after bank; without, one bank holds them all. Also writes OUT.frames.json with one entry per frame (the
entries carry only what the benchmark counts). Streams: memory stays small whatever the size.
"""
import shutil
import struct
import sys

NAMES = ["executable", "bankInfo.info", "storageInfo.dat", "clip.idx", "clip.dat", "frame.idx", "frame.dat",
         "eventLog.dat", "textIn.idx", "textIn.dat"]
STEP = 16 << 10


def up(n):
    return (n + STEP - 1) // STEP * STEP


PASSWORD = 32
CLIP_INFO = 1130


def main():
    args = [a for a in sys.argv[1:] if a != "--banks"]
    banks = len(args) < len(sys.argv) - 1
    base_path, out_path, times = args[0], args[1], int(args[2])
    src = open(base_path, "rb")
    head = src.read(2 << 20)
    info = 1 << 20  # "storageInfo.dat" follows the 1 MiB "bankInfo.info"
    sizes = list(struct.unpack_from("<10I", head, info + 64))
    base, off = {}, 0
    for name, size in zip(NAMES, sizes):
        base[name] = off
        off += size
    count = struct.unpack_from("<H", head, info + 33)[0]
    frame_banks = [i for i in range(count) if head[info + 104 + 64 * i] == 5]
    if len(frame_banks) != 1:
        sys.exit("expected one frame bank")
    rec_at = info + 104 + 64 * frame_banks[0]
    first, = struct.unpack_from("<I", head, rec_at + 50)
    last, data_end = struct.unpack_from("<II", head, rec_at + 26)
    if first != 0:
        sys.exit("expected a frame bank from its first entry")
    entries = last // 32

    new = list(sizes)
    new[5] = up(last * times)
    new[6] = max(up(data_end * times), int(args[3]) if len(args) > 3 else 0)
    if new[6] > 0xFFFFC000:
        sys.exit("the frame data does not fit one section")
    hdr = bytearray(head)
    struct.pack_into("<10I", hdr, info + 64, *new)
    if banks:
        # Repetition r in a bank of its own: the base's record with the generations raised by r and the
        # offsets moved past the repetitions before it.
        tail = bytes(hdr[info + 104 + 64 * count: info + 104 + 64 * count + PASSWORD + CLIP_INFO])
        for r in range(1, times):
            rec = bytearray(hdr[rec_at:rec_at + 64])
            for at in (2, 14):
                gen, = struct.unpack_from("<I", rec, at)
                struct.pack_into("<I", rec, at, gen + r)
            struct.pack_into("<II", rec, 26, last * (r + 1), data_end * (r + 1))
            struct.pack_into("<I", rec, 50, last * r)
            at = info + 104 + 64 * (count + r - 1)
            hdr[at:at + 64] = rec
        at = info + 104 + 64 * (count + times - 1)
        hdr[at:at + len(tail)] = tail
        struct.pack_into("<H", hdr, info + 33, count + times - 1)
    else:
        # The bank now ends with the last repetition's last frame and holds every repetition's entries.
        end_gen, = struct.unpack_from("<I", hdr, rec_at + 14)
        struct.pack_into("<I", hdr, rec_at + 14, end_gen + times - 1)
        struct.pack_into("<II", hdr, rec_at + 26, last * times, data_end * times)

    with open(out_path, "wb") as out:
        out.write(hdr[:base["frame.idx"]] if base["frame.idx"] <= len(hdr) else hdr)
        if base["frame.idx"] > len(hdr):
            src.seek(len(hdr))
            out.write(src.read(base["frame.idx"] - len(hdr)))
        src.seek(base["frame.idx"])
        index = src.read(last)
        for r in range(times):
            grown = bytearray(index)
            for e in range(0, last, 32):
                gen, = struct.unpack_from("<I", grown, e + 2)
                pos, = struct.unpack_from("<I", grown, e + 14)
                struct.pack_into("<I", grown, e + 2, gen + r)
                struct.pack_into("<I", grown, e + 14, pos + r * data_end)
            out.write(grown)
        out.truncate(base["frame.idx"] + new[5])
        out.seek(base["frame.idx"] + new[5])
        for r in range(times):
            src.seek(base["frame.dat"])
            left = data_end
            while left > 0:
                # Each record repeats its index entry at its head: the same generation and position.
                chunk = bytearray(src.read(min(left, 64 << 20)))
                left -= len(chunk)
                out.write(chunk)
        # The repeated records' heads still carry repetition 0's generation and position: patch them.
        for r in range(1, times):
            for e in range(0, last, 32):
                entry = bytearray(index[e:e + 32])
                gen, = struct.unpack_from("<I", entry, 2)
                pos, = struct.unpack_from("<I", entry, 14)
                struct.pack_into("<I", entry, 2, gen + r)
                struct.pack_into("<I", entry, 14, pos + r * data_end)
                out.seek(base["frame.idx"] + new[5] + r * data_end + pos)
                out.write(entry)
        rest = base["frame.idx"] + new[5] + new[6]
        out.truncate(rest)
        out.seek(rest)
        src.seek(base["eventLog.dat"])
        shutil.copyfileobj(src, out, 64 << 20)
    with open(out_path + ".frames.json", "w") as m:
        m.write("[\n" + ",\n".join(["{}"] * (entries * times)) + "\n]\n")


if __name__ == "__main__":
    main()
