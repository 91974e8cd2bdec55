#!/usr/bin/env python3
"""The optimised player as built: no debug sections in the program, its debug information in the file
beside it, named by the program's .gnu_debuglink with that file's CRC-32, and the symbol table kept.
Reads the ELF section headers with struct alone.  Usage: split_debug_check.py PROGRAM DEBUGFILE"""
import os
import struct
import sys
import zlib


def sections(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit(f"{path}: not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = []
    for i in range(shnum):
        name, kind, _flags, _addr, offset, size = struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)
        headers.append((name, kind, offset, size))
    strtab = headers[shstrndx]
    names = data[strtab[2]:strtab[2] + strtab[3]]
    result = {}
    for name, kind, offset, size in headers:
        text = names[name:names.index(b"\0", name)].decode()
        result[text] = (kind, data[offset:offset + size] if kind != 8 else b"", size)
    return result


program, debug = sys.argv[1], sys.argv[2]
ours = sections(program)
found = [n for n in ours if n.startswith(".debug_")]
if found:
    sys.exit(f"{program} still carries {', '.join(sorted(found))}")
if ".symtab" not in ours:
    sys.exit(f"{program} lost its symbol table")
if ".gnu_debuglink" not in ours:
    sys.exit(f"{program} has no .gnu_debuglink")
link = ours[".gnu_debuglink"][1]
name = link[:link.index(b"\0")].decode()
crc_at = (len(name) + 1 + 3) // 4 * 4
crc, = struct.unpack_from("<I", link, crc_at)
if name != os.path.basename(debug):
    sys.exit(f"the debug link names {name}, not {os.path.basename(debug)}")
if zlib.crc32(open(debug, "rb").read()) & 0xFFFFFFFF != crc:
    sys.exit(f"{debug} is not the file the debug link was made for")
theirs = sections(debug)
if ".debug_info" not in theirs or theirs[".debug_info"][2] == 0:
    sys.exit(f"{debug} holds no .debug_info")
print(f"ok {os.path.getsize(program)} bytes, debug {os.path.getsize(debug)} bytes")
