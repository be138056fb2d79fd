#!/usr/bin/env python3
"""Shows a dBase III table (.DBF) as a person reads it: its fields, then its records.

Usage: python3 show_table.py TABLE.DBF [ENCODING]

ENCODING (default utf-8) decodes the text; bytes it cannot decode show as U+FFFD.
Values are shown as stored, without their padding: dates as YYYYMMDD (19000000
for an empty date), numbers as written, memo fields blank.  Needs only Python 3.
"""

import signal
import struct
import sys

HEADER_SIZE = 32
DESCRIPTOR_SIZE = 32
HEADER_TERMINATOR = 0x0D


def read_table(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_SIZE:
        raise ValueError(f"{path}: {len(data)} bytes, too short for a table header")
    version, year, month, day, count, header_length, record_length = struct.unpack_from(
        "<BBBBIHH", data, 0)
    fields = []
    offset = HEADER_SIZE
    while offset < len(data) and data[offset] != HEADER_TERMINATOR:
        raw = data[offset:offset + DESCRIPTOR_SIZE]
        if len(raw) < DESCRIPTOR_SIZE:
            raise ValueError(f"{path}: the field descriptors run past the end of the file")
        name = raw[:11].split(b"\0", 1)[0].decode("ascii", "replace")
        fields.append((name, chr(raw[11]), raw[16], raw[17]))
        offset += DESCRIPTOR_SIZE
    records = []
    for i in range(count):
        start = header_length + i * record_length
        raw = data[start:start + record_length]
        if len(raw) < record_length:
            raise ValueError(f"{path}: the header counts {count} records, the file holds {i}")
        records.append(raw)
    return {
        "version": version,
        "date": f"{1900 + year:04d}-{month:02d}-{day:02d}",
        "fields": fields,
        "records": records,
    }


def cut_values(raw, fields, encoding):
    values = []
    position = 1  # past the deletion flag
    for _, _, width, _ in fields:
        text = raw[position:position + width].decode(encoding, "replace")
        values.append(text.strip())
        position += width
    return values


def main(argv):
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet under head
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    path = argv[1]
    encoding = argv[2] if len(argv) == 3 else "utf-8"
    try:
        table = read_table(path)
    except (OSError, ValueError) as error:
        sys.stderr.write(f"show_table: {error}\n")
        return 1
    fields = table["fields"]
    memo = " with a memo file" if table["version"] == 0x83 else ""
    print(f"{path}: {len(table['records'])} records, {len(fields)} fields{memo}, "
          f"dated {table['date']}")
    for name, kind, width, decimals in fields:
        size = f"{width},{decimals}" if kind == "N" else f"{width}"
        print(f"  {name:<10}  {kind}  {size}")
    if not fields:
        return 0
    rows = [cut_values(raw, fields, encoding) for raw in table["records"]]
    deleted = [raw[:1] == b"*" for raw in table["records"]]
    widths = [max([len(f[0])] + [len(row[i]) for row in rows]) for i, f in enumerate(fields)]
    right = [f[1] == "N" for f in fields]

    def line(cells):
        parts = [c.rjust(w) if r else c.ljust(w) for c, w, r in zip(cells, widths, right)]
        return "  ".join(parts).rstrip()

    print()
    print(line([f[0] for f in fields]))
    print(line(["-" * w for w in widths]))
    for row, gone in zip(rows, deleted):
        print(line(row) + ("  (deleted)" if gone else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
