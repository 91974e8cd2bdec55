"""The section layout and bank records of a sample image, read with struct alone; shared by the e2e oracles."""
import struct

NAMES = ["executable", "bankInfo.info", "storageInfo.dat", "clip.idx", "clip.dat", "frame.idx", "frame.dat",
         "eventLog.dat", "textIn.idx", "textIn.dat"]


def time_text(raw):
    return "%04d-%02d-%02d %02d:%02d:%02d" % ((raw >> 26) + 1970, (raw >> 22) & 15, (raw >> 17) & 31,
                                              (raw >> 12) & 31, (raw >> 6) & 63, raw & 63)


def layout(img, exe):
    """Where each section starts and how long it is, by name, and the 64-byte bank records in stored order."""
    info = exe + (1 << 20)  # storageInfo.dat follows the 1 MiB bankInfo.info
    sizes = list(struct.unpack_from("<10I", img, info + 64))
    sizes[0] = exe
    base, size, off = {}, {}, 0
    for name, n in zip(NAMES, sizes):
        base[name], size[name] = off, n
        off += n
    count = struct.unpack_from("<H", img, info + 33)[0]
    banks = [img[info + 104 + 64 * i: info + 168 + 64 * i] for i in range(count)]
    return base, size, banks
