#!/usr/bin/env python3
"""Prints 'length hexdigest' for the test message of each length given on the command line. Message
byte i is (i * 131 + 7) mod 256, the same pattern the C++ tests generate."""
import hashlib
import sys

longest = max(int(a) for a in sys.argv[1:])
data = bytes((i * 131 + 7) % 256 for i in range(longest))
for a in sys.argv[1:]:
    n = int(a)
    print(n, hashlib.md5(data[:n]).hexdigest())
