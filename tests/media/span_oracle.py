#!/usr/bin/env python3
"""Interval-set oracle for the span timeline: random spans, their union per generation laid end to end,
and positions of query times. Times are wall-clock readings (naive datetimes), as the recorder stores them.

Seeds 1..N (the argument), each opened by a line "seed S". Output lines: "span G b e" (added ranges), "total N", "query G t position" (t in a span or a gap),
with times as Y-M-D-h-m-s."""
import datetime as dt
import random
import sys

# Around both 2026 DST changes of Europe/Berlin (29 March, 25 October).
bases = [dt.datetime(2026, 3, 29, 0, 0, 0), dt.datetime(2026, 10, 25, 0, 0, 0)]


def fmt(t):
    return "%d-%d-%d-%d-%d-%d" % (t.year, t.month, t.day, t.hour, t.minute, t.second)


def case(rng):
    spans = []
    for _ in range(rng.randint(1, 40)):
        g = rng.choice([0, 0, 1, 2])
        b = bases[rng.randint(0, 1)] + dt.timedelta(seconds=rng.randint(0, 6 * 3600))
        e = b + dt.timedelta(seconds=rng.randint(1, 3600))
        spans.append((g, b, e))
        print("span", g, fmt(b), fmt(e))

    union = {}
    for g, b, e in spans:
        union.setdefault(g, []).append([b, e])
    laid = []  # (g, b, e, start)
    pos = 0
    for g in sorted(union):
        merged = []
        for b, e in sorted(union[g]):
            if merged and b <= merged[-1][1]:
                merged[-1][1] = max(merged[-1][1], e)
            else:
                merged.append([b, e])
        for b, e in merged:
            laid.append((g, b, e, pos))
            pos += int((e - b).total_seconds())
    print("total", pos)


    def position(g, t):
        before = 0
        for sg, b, e, start in laid:
            if (sg, b) > (g, t):
                break
            if sg == g and b <= t <= e:
                return start + int((t - b).total_seconds())
            before = start + int((e - b).total_seconds())
        return before


    for _ in range(60):
        g = rng.choice([0, 1, 2, 3])
        t = bases[rng.randint(0, 1)] + dt.timedelta(seconds=rng.randint(-600, 8 * 3600))
        print("query", g, fmt(t), position(g, t))


for seed in range(1, int(sys.argv[1]) + 1):
    print("seed", seed)
    case(random.Random(seed))
