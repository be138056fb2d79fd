#!/usr/bin/env python3
"""Writes N lines of a directory listing, as rowcast's usage example reads it:
name, extension, size, date and time, e.g. 'COMMAND  COM    25307   3-17-87  12:00p'.
The lines vary but repeat from run to run (a fixed seed)."""
import random
import sys

NAMES = ["COMMAND", "AUTOEXEC", "CONFIG", "README", "SETUP", "INSTALL", "PRINT", "FORMAT",
         "CHKDSK", "EDLIN", "DEBUG", "LINK", "ASSIGN", "BACKUP", "DISKCOPY", "X", "AB", "REPORT87"]
EXTS = ["COM", "EXE", "BAT", "SYS", "TXT", "DOC", "DBF", "C", "H", "BAS"]


def listing_lines(count, seed=1987):
    rng = random.Random(seed)
    # A pool of distinct lines, cycled: generating 10,000,000 lines one by one is slow.
    pool = []
    for _ in range(min(count, 65536)):
        name = rng.choice(NAMES)
        if rng.random() < 0.5:
            name = (name + str(rng.randrange(100)))[:8]
        ext = rng.choice(EXTS)
        size = rng.choice([rng.randrange(10), rng.randrange(1000), rng.randrange(100000),
                           rng.randrange(10000000)])
        date = f"{rng.randrange(1, 13)}-{rng.randrange(1, 29)}-{rng.randrange(80, 100):02d}"
        time = f"{rng.randrange(1, 13)}:{rng.randrange(60):02d}{rng.choice('ap')}"
        pool.append(f"{name:<8} {ext:<3} {size:>8} {date:>9} {time:>6}\n")
    return pool


def write_listing(count, out):
    pool = listing_lines(count)
    whole, rest = divmod(count, len(pool)) if pool else (0, 0)
    block = "".join(pool).encode()
    for _ in range(whole):
        out.write(block)
    out.write("".join(pool[:rest]).encode())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_listing.py LINES > FILE")
    write_listing(int(sys.argv[1]), sys.stdout.buffer)
