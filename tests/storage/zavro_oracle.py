# Expected bytes of the image's fixed records, built with struct from the record tables alone.
# Prints one "name hex" line per record.
import struct
import sys

out = {}
out["disk_header"] = struct.pack("<20sIHHBIIIIBB17x", b"This is Zavro Magic\0", 254, 0x1234, 0xBEEF, 3,
                                 0x01020304, 0, 0xA1A2A3A4, 0xC1C2C3C4, 0x45, 0x46)
out["storage_header"] = struct.pack("<28sBIHBB", b"This is Zavro Storage Magic\0", 3, 0x11223344, 5,
                                    0x35, 0x36) + b"\xaa" * 27
out["layout"] = struct.pack("<10I", *[0x01000000 * (i + 1) + i for i in range(10)])
out["time_range"] = struct.pack("<6I", 0x01020304, 0x05060708, 0x090A0B0C, 0xFFFFFFFF, 0x03419F7D, 0)
for name, data in out.items():
    sys.stdout.write("%s %s\n" % (name, data.hex()))
