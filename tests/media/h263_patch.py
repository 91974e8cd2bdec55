#!/usr/bin/env python3
"""Rewrites the picture headers of a byte-aligned H.263 stream into the variants the recorders use.

    h263_patch.py VARIANT IN OUT

Variants (the decoded pictures must not change, except where said):
  freeze     PTYPE bit 5 set on every picture
  split      PTYPE bit 3 set, bits 1 and 2 left at (1, 0)
  second     PTYPE bits 1 and 2 = (0, 1): the second size table
  wide       PTYPE bits (1, 1) and bit 3 = 1: format + 272 gives the standard size (4CIF's 4 becomes 5)
  narrow     like wide with bit 3 = 0: 4CIF becomes 704 x 480
  hold       reference-hold bit (PTYPE bit 4) on every other inter picture
  plus       the extended header: PLUSPTYPE with UFEP 1 on the first picture, UFEP 0 on the others,
             bits (1, 1) and bit 3 = 1
  nullptype  PTYPE bits 1 and 2 = (0, 0) on the first picture
  gob4cif    GOB numbers doubled (the recorders number macroblock rows), each picture cut before the
             first GOB whose row does not fit in five bits
"""
import sys

PSC = "0000000000000000100000"


def bits_of(data):
    return "".join(f"{b:08b}" for b in data)


def bytes_of(bits):
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def pictures(data):
    starts = [i for i in range(len(data) - 2) if data[i] == 0 and data[i + 1] == 0 and (data[i + 2] & 0xFC) == 0x80]
    return [data[s:(starts[k + 1] if k + 1 < len(starts) else len(data))] for k, s in enumerate(starts)]


def setbit(b, pos, v):
    return b[:pos] + v + b[pos + 1:]


def patch(variant, k, b):
    # 0-21 PSC, 22-29 TR, 30 bit1, 31 bit2, 32 bit3, 33 bit4, 34 bit5, 35-37 format, 38 type,
    # 39-42 options, 43-47 PQUANT, 48 CPM, 49 PEI
    assert b.startswith(PSC)
    fmt = int(b[35:38], 2)
    ptype = b[38]
    if variant == "freeze":
        return setbit(b, 34, "1")
    if variant == "split":
        return setbit(b, 32, "1")
    if variant == "second":
        return b[:30] + "01" + b[32:]
    if variant in ("wide", "narrow"):
        f = 5 if fmt == 4 else fmt
        return b[:30] + "11" + ("1" if variant == "wide" else "0") + b[33:35] + f"{f:03b}" + b[38:]
    if variant == "hold":
        return setbit(b, 33, "1") if ptype == "1" and k % 2 == 1 else b
    if variant == "nullptype":
        return b[:30] + "00" + b[32:] if k == 0 else b
    if variant == "plus":
        f = 5 if fmt == 4 else fmt
        head = b[:30] + "11" + "1" + b[33:35] + "111"
        if k == 0:
            head += "001" + f"{f:03b}" + "0" * 10 + "0" + "1000"
        else:
            head += "000"
        head += "00" + ptype + "000" + "001" + "0" + b[43:48]
        return head + b[49:]
    if variant == "gob4cif":
        out = b[:49]
        i = 49
        while True:
            j = b.find("00000000000000001", i)
            if j < 0:
                return out + b[i:]
            gn = int(b[j + 17:j + 22], 2)
            if 2 * gn > 30:
                return out + b[i:j]
            out += b[i:j + 17] + f"{2 * gn:05b}"
            i = j + 22
    raise SystemExit("unknown variant " + variant)


def main():
    variant, src, dst = sys.argv[1:4]
    data = open(src, "rb").read()
    out = b"".join(bytes_of(patch(variant, k, bits_of(p))) for k, p in enumerate(pictures(data)))
    open(dst, "wb").write(out)


main()
