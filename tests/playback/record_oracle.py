#!/usr/bin/env python3
"""Expected walk order of the text-in or event-log records of an image, read straight from its sections.

usage: record_oracle.py IMAGE KIND:PARTITION:ORDER:INDEX_BASE:DATA_BASE:END ...
KIND is "textin" or "eventlog"; the records of each kind are printed as one block, text-in first.
Text-in: the 32-byte index entries from INDEX_BASE up to END; each entry's text is taken from the data
section at its data position, after the 32-byte header stored there. Event log: the 64-byte records from
DATA_BASE up to END. Within a kind, records are ordered by partition, then Spot (generation, packed time, tick), then the
bank's ORDER, then their place in the bank.
Prints one line per record: the kind, generation, time, tick and the text-in text or the event-log word and
text.
"""
import struct
import sys

TEXT_ENTRY = struct.Struct("<BBBIIIIII5x")
EVENT = struct.Struct("<BBIIIII32s10x")


def main():
    data = open(sys.argv[1], "rb").read()
    records = []
    for spec in sys.argv[2:]:
        kind, rest = spec.split(":", 1)
        part, order, index, base, end = (int(x) for x in rest.split(":"))
        if kind == "textin":
            for seq, off in enumerate(range(0, end, 32)):
                (_c0, _c1, _c2, gen, time, tick, pos, length, _mask) = TEXT_ENTRY.unpack_from(data, index + off)
                text = data[base + pos + 32 : base + pos + 32 + length].decode("latin-1")
                records.append(((0, part, gen, time, tick, order, seq), (kind, gen, time, tick, text)))
        else:
            for seq, off in enumerate(range(0, end, 64)):
                (_b0, _b1, gen, time, tick, word1, _w2, text) = EVENT.unpack_from(data, base + off)
                text = text.split(b"\0")[0].decode("latin-1")
                records.append(((1, part, gen, time, tick, order, seq), (kind, gen, time, tick, word1, text)))
    records.sort(key=lambda r: r[0])
    for _, r in records:
        print(*r)


main()
