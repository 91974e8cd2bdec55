#!/usr/bin/env python3
"""The tick masks of the video export, computed in exact fractions: n frames of a second are drawn at
the ticks round(30 k / n) - 1 for k = 1..n (halves rounded up); one frame is drawn at the middle tick 14;
16..29 frames leave out the ticks that 30 - n frames would draw; 30 or more draw every tick. Counts 1..14
also carry bits 30 and 31. Prints the 31 masks in hexadecimal, one a line."""
from fractions import Fraction
import math


def ticks(n):
    if n == 0:
        return set()
    if n == 1:
        return {14}
    if n <= 15:
        return {math.floor(Fraction(30 * k, n) + Fraction(1, 2)) - 1 for k in range(1, n + 1)}
    if n < 30:
        return set(range(30)) - ticks(30 - n)
    return set(range(30))


for n in range(31):
    m = sum(1 << t for t in ticks(n))
    if 1 <= n <= 14:
        m |= 0xC0000000
    assert bin(m & 0x3FFFFFFF).count('1') == n
    print('%08x' % m)
