#!/usr/bin/env python3
"""Prints one line per calendar day 1970-01-01..2033-12-31: year month day hour minute second and the
seconds that calendar.timegm gives for those UTC fields. The time of day varies from day to day."""
import calendar
import datetime

day = datetime.date(1970, 1, 1)
end = datetime.date(2033, 12, 31)
i = 0
out = []
while day <= end:
    h, m, s = (i * 7) % 24, (i * 13) % 60, (i * 31) % 60
    if i % 5 == 0:
        h, m, s = 0, 0, 0
    if i % 7 == 0:
        h, m, s = 23, 59, 59
    t = calendar.timegm((day.year, day.month, day.day, h, m, s, 0, 0, 0))
    out.append(f"{day.year} {day.month} {day.day} {h} {m} {s} {t}")
    day += datetime.timedelta(days=1)
    i += 1
print("\n".join(out))
