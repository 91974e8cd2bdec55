#!/usr/bin/env python3
"""The time window a go-to searches, by calendar arithmetic.

usage: goto_window_oracle.py "Y M D h m s PRECISION" ...
Prints "Y M D h m s Y M D h m s" for each argument: the window [from, to) of precision 3 (the second and the
two after it), 4 (the hour), 5 (the minute) or 6 (the second).
"""
import datetime
import sys


def window(t, precision):
    if precision == 3:
        return t, t + datetime.timedelta(seconds=3)
    if precision == 4:
        start = t.replace(minute=0, second=0)
        return start, start + datetime.timedelta(hours=1)
    if precision == 5:
        start = t.replace(second=0)
        return start, start + datetime.timedelta(minutes=1)
    if precision == 6:
        return t, t + datetime.timedelta(seconds=1)
    raise ValueError(precision)


def main():
    for arg in sys.argv[1:]:
        y, mo, d, h, mi, s, p = (int(x) for x in arg.split())
        a, b = window(datetime.datetime(y, mo, d, h, mi, s), p)
        print(a.year, a.month, a.day, a.hour, a.minute, a.second, b.year, b.month, b.day, b.hour, b.minute,
              b.second)


main()
