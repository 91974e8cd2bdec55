#!/usr/bin/env python3
"""Independent answers for the base-library tests, from Python's own codecs, struct and time modules.

  utf8-decode HEX...     UTF-16LE hex of each UTF-8 input decoded with U+FFFD replacement
  utf16-encode HEX...    UTF-8 hex of each UTF-16LE input, unpaired surrogates replaced by U+FFFD
  string-record HEX...   the stream form of each UTF-8 text: u16 little-endian length, then the bytes
  strftime               lines "index|separator|year|month|day|hour|minute|second|text" for the date and
                         time format table
"""
import struct
import sys
import time

FORMATS = ["%Y?%m?%d", "%m?%d?%Y", "%d?%m?%Y", "%y?%m?%d", "%m?%d?%y", "%d?%m?%y", "%H:%M", "%H:%M:%S",
           "%I:%M", "%I:%M:%S", "%I:%M %p", "%I:%M:%S %p", "%p %I:%M", "%p %I:%M:%S"]


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "utf8-decode":
        for a in args:
            print(bytes.fromhex(a).decode("utf-8", "replace").encode("utf-16-le").hex())
    elif cmd == "utf16-encode":
        for a in args:
            print(bytes.fromhex(a).decode("utf-16-le", "replace").encode("utf-8").hex())
    elif cmd == "string-record":
        for a in args:
            b = bytes.fromhex(a)
            print((struct.pack("<H", len(b)) + b).hex())
    elif cmd == "strftime":
        for index, fmt in enumerate(FORMATS):
            for sep in ("-", "/", "."):
                if sep != "-" and index > 5:
                    continue
                f = fmt.replace("?", sep)
                for year in (2000, 2009):
                    for hour in (0, 11, 12, 13, 23):
                        fields = (year, 3, 29, hour, 7, 5)
                        t = time.struct_time(fields + (0, 1, -1))
                        text = time.strftime(f, t)
                        print("|".join([str(index), sep] + [str(v) for v in fields] + [text]))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
