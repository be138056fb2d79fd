#!/usr/bin/env python3
"""Writes N lines of a directory listing, as rowcast's usage example reads it:
name, extension, size, date and time, e.g. 'COMMAND  COM    25307   3-17-87  12:00p'.
The lines vary but repeat from run to run (fixed seeds). Three kinds:

  listing  the listing above: every line has all five values.
  ragged   lines as real output has them: one in ten has no extension (a file
           without one), so its later values sit one field to the left; sizes of
           1 to 8 digits; months and days of one and two digits.
  csv      the listing's values as comma-separated cells: a quarter of them
           quoted, one cell in ten empty.
"""
import argparse
import random
import sys

NAMES = ["COMMAND", "AUTOEXEC", "CONFIG", "README", "SETUP", "INSTALL", "PRINT", "FORMAT",
         "CHKDSK", "EDLIN", "DEBUG", "LINK", "ASSIGN", "BACKUP", "DISKCOPY", "X", "AB", "REPORT87"]
EXTS = ["COM", "EXE", "BAT", "SYS", "TXT", "DOC", "DBF", "C", "H", "BAS"]
KINDS = ("listing", "ragged", "csv")
# A pool of distinct lines, cycled: generating 10,000,000 lines one by one is slow.
POOL_LINES = 65536


def listing_values(count, seed=1987):
    """The values of the listing's lines: name, extension, size, date, time."""
    rng = random.Random(seed)
    pool = []
    for _ in range(min(count, POOL_LINES)):
        name = rng.choice(NAMES)
        if rng.random() < 0.5:
            name = (name + str(rng.randrange(100)))[:8]
        ext = rng.choice(EXTS)
        size = rng.choice([rng.randrange(10), rng.randrange(1000), rng.randrange(100000),
                           rng.randrange(10000000)])
        date = f"{rng.randrange(1, 13)}-{rng.randrange(1, 29)}-{rng.randrange(80, 100):02d}"
        time = f"{rng.randrange(1, 13)}:{rng.randrange(60):02d}{rng.choice('ap')}"
        pool.append((name, ext, str(size), date, time))
    return pool


def listing_lines(count, seed=1987):
    return [f"{name:<8} {ext:<3} {size:>8} {date:>9} {time:>6}\n"
            for name, ext, size, date, time in listing_values(count, seed)]


def ragged_lines(count, seed=2026):
    rng = random.Random(seed)
    pool = []
    for _ in range(min(count, POOL_LINES)):
        name = rng.choice(NAMES)
        if rng.random() < 0.5:
            name = (name + str(rng.randrange(100)))[:8]
        ext = "" if rng.random() < 0.1 else rng.choice(EXTS)
        digits = rng.randrange(1, 9)
        size = rng.randrange(10 ** (digits - 1) if digits > 1 else 0, 10 ** digits)
        month, day = rng.randrange(1, 13), rng.randrange(1, 32)
        date = f"{month}-{day}-{rng.randrange(80, 100):02d}"
        time = f"{rng.randrange(1, 13)}:{rng.randrange(60):02d}{rng.choice('ap')}"
        # The extension's column stays blank, so the blanks between the values
        # run together and the size is the line's second value.
        pool.append(f"{name:<8} {ext:<3} {size:>8} {date:>9} {time:>6}\n")
    return pool


def csv_lines(count, seed=1987):
    rng = random.Random(seed + 1)
    pool = []
    for values in listing_values(count, seed):
        cells = []
        for value in values:
            draw = rng.random()
            if draw < 0.1:
                cells.append("")
            elif draw < 0.1 + 0.25 * 0.9:   # a quarter of the values that are there
                cells.append(f'"{value}"')
            else:
                cells.append(value)
        pool.append(",".join(cells) + "\n")
    return pool


LINES = {"listing": listing_lines, "ragged": ragged_lines, "csv": csv_lines}


def write_listing(count, out, kind="listing"):
    pool = LINES[kind](count)
    whole, rest = divmod(count, len(pool)) if pool else (0, 0)
    block = "".join(pool).encode()
    for _ in range(whole):
        out.write(block)
    out.write("".join(pool[:rest]).encode())


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     usage="make_listing.py [--kind KIND] LINES > FILE")
    parser.add_argument("lines", type=int)
    parser.add_argument("--kind", choices=KINDS, default="listing")
    args = parser.parse_args()
    write_listing(args.lines, sys.stdout.buffer, args.kind)
