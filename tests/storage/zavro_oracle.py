# Expected bytes of the image's fixed records, built with struct from the record tables alone.
# Prints one "name hex" line per record.
import hashlib
import struct
import sys

out = {}
out["disk_header"] = struct.pack("<20sIHHBIIIIBB17x", b"This is Zavro Magic\0", 254, 0x1234, 0xBEEF, 3,
                                 0x01020304, 0, 0xA1A2A3A4, 0xC1C2C3C4, 0x45, 0x46)
out["storage_header"] = struct.pack("<28sBIHBB", b"This is Zavro Storage Magic\0", 3, 0x11223344, 5,
                                    0x35, 0x36) + b"\xaa" * 27
out["layout"] = struct.pack("<10I", *[0x01000000 * (i + 1) + i for i in range(10)])
out["time_range"] = struct.pack("<6I", 0x01020304, 0x05060708, 0x090A0B0C, 0xFFFFFFFF, 0x03419F7D, 0)
signature = b"".join(hashlib.md5(c.encode()).digest() for c in "This is ReelcastInfo Magic")
signature += b"\x10" * (512 - len(signature))
assert hashlib.md5(signature).hexdigest() == "b2eb984b5613919da9e121a8f2a23931"
out["signature"] = signature
out["scan_header"] = struct.pack("<20sIHHBIIIIBB17x", b"This is Zavro Magic\0", 254, 1000, 0, 3, 0, 0, 0, 0,
                                 0, 0) + signature
for name, data in out.items():
    sys.stdout.write("%s %s\n" % (name, data.hex()))
