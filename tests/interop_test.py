#!/usr/bin/python3
"""Interoperability test: tables written by rowcast must open in other readers.

Usage: /usr/bin/python3 tests/interop_test.py path/to/rowcast

Each entry of TABLES below builds one table in its own temporary directory
and lists what a reader must find in it.  Every table is then read back with
dbfread (parsed and raw, in the table's encoding), GDAL's ogrinfo (with the
encoding GDAL takes from a .CPG), and python3-dbf where it is installed; the
tables marked geojson are also converted by ogr2ogr, whose output must be
valid UTF-8 and hold the values as written, null where they are blank.  One line is printed per check group; the last line is
"N passed, M failed" and the exit status is 1 when anything failed.
"""

import datetime
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import traceback

import dbfread

try:
    import dbf as pydbf
except ImportError:  # optional reader
    pydbf = None


class BlankDate(str):
    """Expected value of a date field given no date: the raw text on disk.

    rowcast stores such dates as 19000000, which is not a calendar date, so
    strict date parsers refuse it; readers are asked for the raw text instead.
    """


NO_DATE = BlankDate("19000000")
D = datetime.date


class Null:
    """Expected value of a field stored blank under -Z: every reader must give null."""

    def __repr__(self):
        return "NULL"


NULL = Null()


def field(name, ftype, length, decimals=0):
    return (name, ftype, length, decimals)


def table(**kw):
    kw.setdefault("stdin", "")
    kw.setdefault("version", 0x03)
    kw.setdefault("extra_header", 0)
    kw.setdefault("raw", {})
    kw.setdefault("encoding", None)   # the text encoding readers are told, and the .CPG holds
    kw.setdefault("geojson", False)   # also converted by ogr2ogr and checked there
    kw.setdefault("stdin_encoding", "utf-8")   # how the input's text is written
    kw.setdefault("driver", 0)        # header byte 29, the language driver of -C's code page
    # Under -M: what GDAL shows of each memo field, its block numbers, since it
    # does not read the memo file; readers that do give the text in "records".
    kw.setdefault("memo_blocks", {})
    kw.setdefault("xbase", False)     # also read with perl's DBD::XBase (XBase.pm)
    return kw


WIDE_VALUES = [("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")[i % 36] for i in range(128)]

TABLES = [
    table(
        title="all types",
        # no -u here: a fresh directory must not get a backup file anyway
        args=["name,c,10", "price,n,6,2", "qty,n,5", "born,d,8", "ok,l,1",
              "notes,m,10", "MIXED"],
        stdin=("Apple 2.675 12 12/25/87 t\n"
               "Pear,-3.5,-42,3-17-1987,n\n"
               "Fig@@12.5\t\t0 , 2/29/2000 y\n"
               "Kiwi 3.14159 7 1/2/03 f\n"
               "Plum -0.5 1 07/04/1976 1\n"),
        dbf_name="MIXED.DBF",
        files={"MIXED.DBF", "MIXED.DBT"},
        version=0x83,
        fields=[field("NAME", "C", 10), field("PRICE", "N", 6, 2),
                field("QTY", "N", 5), field("BORN", "D", 8),
                field("OK", "L", 1), field("NOTES", "M", 10)],
        records=[
            ("Apple", 2.68, 12, D(1987, 12, 25), True, None),
            ("Pear", -3.5, -42, D(1987, 3, 17), False, None),
            ("Fig", 12.5, 0, D(2000, 2, 29), True, None),
            ("Kiwi", 3.14, 7, D(1903, 1, 2), False, None),
            ("Plum", -0.5, 1, D(1976, 7, 4), True, None),
        ],
        raw={
            "NAME": [b"Apple     ", b"Pear      ", b"Fig       ",
                     b"Kiwi      ", b"Plum      "],
            "PRICE": [b"  2.68", b" -3.50", b" 12.50", b"  3.14", b" -0.50"],
            "QTY": [b"   12", b"  -42", b"    0", b"    7", b"    1"],
            "BORN": [b"19871225", b"19870317", b"20000229", b"19030102",
                     b"19760704"],
            "OK": [b"T", b"F", b"T", b"F", b"T"],
            "NOTES": [b" " * 10] * 5,
        },
    ),
    table(
        title="blank date",
        args=["-u", "who,c,6", "when,d,8", "ok,l,1", "NODATE"],
        stdin="Ann 1/2/03 f\nBob\n",
        dbf_name="NODATE.DBF",
        files={"NODATE.DBF"},
        fields=[field("WHO", "C", 6), field("WHEN", "D", 8), field("OK", "L", 1)],
        records=[("Ann", D(1903, 1, 2), False), ("Bob", NO_DATE, True)],
        raw={"WHEN": [b"19030102", b"19000000"], "OK": [b"F", b"T"],
             "WHO": [b"Ann   ", b"Bob   "]},
    ),
    table(
        title="no records (-e)",
        args=["-u", "-e", "id,n,4", "label,c,12", "EMPTY"],
        stdin="1 must-not-be-read\n2 nor-this\n",
        dbf_name="EMPTY.DBF",
        files={"EMPTY.DBF"},
        fields=[field("ID", "N", 4), field("LABEL", "C", 12)],
        records=[],
    ),
    table(
        title="padded header (-3)",
        args=["-u", "-3", "code,c,3", "amount,n,7,1", "layout.dbf"],
        stdin="abc 1.25\nXYZ -12.34\n",
        dbf_name="layout.dbf",
        files={"layout.dbf"},
        extra_header=1,
        fields=[field("CODE", "C", 3), field("AMOUNT", "N", 7, 1)],
        records=[("abc", 1.3), ("XYZ", -12.3)],
        raw={"CODE": [b"abc", b"XYZ"], "AMOUNT": [b"    1.3", b"  -12.3"]},
    ),
    table(
        title="128 fields",
        args=["-u"] + ["f%d,c,1" % i for i in range(1, 129)] + ["WIDE"],
        stdin=" ".join(WIDE_VALUES) + "\n",
        dbf_name="WIDE.DBF",
        files={"WIDE.DBF"},
        fields=[field("F%d" % i, "C", 1) for i in range(1, 129)],
        records=[tuple(WIDE_VALUES)],
        raw={"F%d" % i: [WIDE_VALUES[i - 1].encode()] for i in (1, 36, 37, 128)},
    ),
    table(
        title="default whole-line field",
        args=["-u", "LINES"],
        stdin=("hello world, with commas @ and at\n"
               "   indented\tand tabbed\n"
               "last\n"),
        dbf_name="LINES.DBF",
        files={"LINES.DBF"},
        fields=[field("LINES", "C", 78)],
        records=[("hello world, with commas @ and at",),
                 ("   indented\tand tabbed",),
                 ("last",)],
        raw={"LINES": [b"hello world, with commas @ and at".ljust(78),
                       b"   indented\tand tabbed".ljust(78),
                       b"last".ljust(78)]},
    ),
    table(
        title="memo of a lower-case table name",
        # the memo file takes the case of the name: notes.dbf finds notes.dbt
        args=["-u", "title,c,8", "body,m", "notes.dbf"],
        stdin="one\ntwo\n",
        dbf_name="notes.dbf",
        files={"notes.dbf", "notes.dbt"},
        version=0x83,
        fields=[field("TITLE", "C", 8), field("BODY", "M", 10)],
        records=[("one", None), ("two", None)],
    ),
    table(
        title="numbers too wide for their field",
        # asterisks keep the record length; readers take them as no value
        args=["-u", "id,n,2", "qty,n,3", "big,n,6,2", "WIDE3"],
        stdin="1 123456 1e300\n2 5 -9999.999\n",
        dbf_name="WIDE3.DBF",
        files={"WIDE3.DBF"},
        fields=[field("ID", "N", 2), field("QTY", "N", 3), field("BIG", "N", 6, 2)],
        records=[(1, None, None), (2, 5, None)],
        raw={"QTY": [b"***", b"  5"], "BIG": [b"******", b"******"]},
    ),
    table(
        title="UTF-8 in narrow fields (-C)",
        # each width falls inside a character somewhere: the cut moves back
        args=["-u", "-CUTF-8", "name,c,2", "city,c,5", "place,c,4", "mark,c,3", "UTF8"],
        stdin=("M\u00fcller Z\u00fcrich \u6771\u4eac\u90fd \U0001f600x\n"
               "caf\u00e9 \u00c6r\u00f8 \u5317\u4eac ok\n"
               "\u00d1u \u00c6\u00d8\u00c5 ab\u20ac \U0001f600\n"),
        dbf_name="UTF8.DBF",
        files={"UTF8.DBF", "UTF8.CPG"},
        encoding="utf-8",
        cpg=b"UTF-8",
        geojson=True,
        fields=[field("NAME", "C", 2), field("CITY", "C", 5), field("PLACE", "C", 4),
                field("MARK", "C", 3)],
        records=[
            ("M", "Z\u00fcri", "\u6771", ""),
            ("ca", "\u00c6r\u00f8", "\u5317", "ok"),
            ("\u00d1", "\u00c6\u00d8", "ab", ""),
        ],
        raw={
            "NAME": [b"M ", b"ca", b"\xc3\x91"],
            "CITY": [b"Z\xc3\xbcri", b"\xc3\x86r\xc3\xb8", b"\xc3\x86\xc3\x98 "],
            "PLACE": [b"\xe6\x9d\xb1 ", b"\xe5\x8c\x97 ", b"ab  "],
            "MARK": [b"   ", b"ok ", b"   "],
        },
    ),
    table(
        title="blanks for null (-Z)",
        args=["-u", "-Z", "-dd\\44", "who,c,4", "amt,n,6,2", "qty,n,4", "born,d", "ok,l", "NULLS"],
        stdin=("empty\n"
               "napp,n/a,-,13/45/87,x\n"
               "wide,1e9,12345,2/30/99,?\n"
               "leap,12abc,7,2/29/00,n\n"
               "real,2.675,-3,2/29/2000,Y\n"),
        dbf_name="NULLS.DBF",
        files={"NULLS.DBF"},
        geojson=True,
        fields=[field("WHO", "C", 4), field("AMT", "N", 6, 2), field("QTY", "N", 4),
                field("BORN", "D", 8), field("OK", "L", 1)],
        records=[
            ("empt", NULL, NULL, NULL, NULL),
            ("napp", NULL, NULL, NULL, NULL),
            ("wide", NULL, NULL, NULL, NULL),
            ("leap", 12.0, 7, NULL, False),
            ("real", 2.68, -3, D(2000, 2, 29), True),
        ],
        raw={
            "AMT": [b" " * 6] * 3 + [b" 12.00", b"  2.68"],
            "QTY": [b" " * 4] * 3 + [b"   7", b"  -3"],
            "BORN": [b" " * 8] * 4 + [b"20000229"],
            "OK": [b" "] * 3 + [b"F", b"T"],
        },
    ),
    table(
        title="memo",
        args=["-u", "title,c,20", "body,m,10", "MEMOS"],
        stdin="first-note\nsecond-note\n",
        dbf_name="MEMOS.DBF",
        files={"MEMOS.DBF", "MEMOS.DBT"},
        version=0x83,
        fields=[field("TITLE", "C", 20), field("BODY", "M", 10)],
        records=[("first-note", None), ("second-note", None)],
        raw={"BODY": [b" " * 10] * 2},
    ),
]


LONG_MEMO = "".join("%d," % i for i in range(200))   # 690 bytes, which take two blocks

TABLES += [
    table(
        title="memo text (-M)",
        # -dd59: values are cut at ';' only, so they keep their blanks and commas
        args=["-u", "-M", "-dd59", "title,c,8", "body,m", "more,m", "MEMOT"],
        stdin=("one;first note, with commas;x\n"
               "two\n"
               "three;" + LONG_MEMO + ";short\n"
               "four;   ;y\n"),
        dbf_name="MEMOT.DBF",
        files={"MEMOT.DBF", "MEMOT.DBT"},
        version=0x83,
        xbase=True,
        fields=[field("TITLE", "C", 8), field("BODY", "M", 10), field("MORE", "M", 10)],
        records=[("one", "first note, with commas", "x"), ("two", None, None),
                 ("three", LONG_MEMO, "short"), ("four", "   ", "y")],
        raw={"BODY": [b"         1", b" " * 10, b"         3", b"         6"],
             "MORE": [b"         2", b" " * 10, b"         5", b"         7"]},
        memo_blocks={"BODY": ["1", None, "3", "6"], "MORE": ["2", None, "5", "7"]},
    ),
    table(
        title="memo text of a lower-case table name (-M)",
        args=["-u", "-M", "title,c,8", "body,m", "notes.dbf"],
        stdin="one first\ntwo second\n",
        dbf_name="notes.dbf",
        files={"notes.dbf", "notes.dbt"},
        version=0x83,
        xbase=True,
        fields=[field("TITLE", "C", 8), field("BODY", "M", 10)],
        records=[("one", "first"), ("two", "second")],
        memo_blocks={"BODY": ["1", "2"]},
    ),
    table(
        title="DOS code page (-Ccp437), read with no encoding given",
        args=["-u", "-Ccp437", "name,c,8", "city,c,8", "DOS"],
        stdin="M\u00fcller Z\u00fcrich\ncaf\u00e9 Gr\u00f6\u00dfe\n",
        stdin_encoding="cp437",
        dbf_name="DOS.DBF",
        files={"DOS.DBF", "DOS.CPG"},
        cpg=b"cp437",
        driver=0x01,
        xbase=True,
        fields=[field("NAME", "C", 8), field("CITY", "C", 8)],
        records=[("M\u00fcller", "Z\u00fcrich"), ("caf\u00e9", "Gr\u00f6\u00dfe")],
        raw={"NAME": [b"M\x81ller  ", b"caf\x82    "]},
    ),
    table(
        title="Windows code page (-Ccp1252) with memo text, read with no encoding given",
        args=["-u", "-Ccp1252", "-M", "name,c,8", "note,m", "WIN"],
        stdin="caf\u00e9 cr\u00e8me\u20ac\n\u00c5sa \u00e6\u00f8\u00e5\n",
        stdin_encoding="cp1252",
        dbf_name="WIN.DBF",
        files={"WIN.DBF", "WIN.DBT", "WIN.CPG"},
        version=0x83,
        cpg=b"cp1252",
        driver=0x03,
        xbase=True,
        fields=[field("NAME", "C", 8), field("NOTE", "M", 10)],
        records=[("caf\u00e9", "cr\u00e8me\u20ac"), ("\u00c5sa", "\u00e6\u00f8\u00e5")],
        raw={"NAME": [b"caf\xe9    ", b"\xc5sa     "]},
        memo_blocks={"NOTE": ["1", "2"]},
    ),
]


# --------------------------------------------------------------------------
# bookkeeping

class Failure(Exception):
    pass


RESULTS = {"passed": 0, "failed": 0}


def check(cond, message):
    if not cond:
        raise Failure(message)


def group(label, fn, *args):
    """Run one check group, print its outcome, never raise."""
    try:
        fn(*args)
    except Failure as exc:
        RESULTS["failed"] += 1
        print("FAIL %s: %s" % (label, exc))
        return False
    except Exception as exc:  # a reader refused the file
        RESULTS["failed"] += 1
        print("FAIL %s: %s: %s" % (label, type(exc).__name__, exc))
        if os.environ.get("INTEROP_TRACE"):
            traceback.print_exc()
        return False
    RESULTS["passed"] += 1
    print("ok   %s" % label)
    return True


# --------------------------------------------------------------------------
# checks

def run_rowcast(rowcast, tbl, workdir):
    proc = subprocess.run([rowcast] + tbl["args"], cwd=workdir,
                          input=tbl["stdin"].encode(tbl["stdin_encoding"]),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    check(proc.returncode == 0, "exit status %d, stderr: %r"
          % (proc.returncode, proc.stderr.decode("utf-8", "replace")))
    present = set(os.listdir(workdir))
    check(present == tbl["files"],
          "files made: %s, expected %s" % (sorted(present), sorted(tbl["files"])))
    if "cpg" in tbl:
        cpg = os.path.join(workdir, os.path.splitext(tbl["dbf_name"])[0] + ".CPG")
        with open(cpg, "rb") as f:
            got = f.read()
        check(got == tbl["cpg"], "the .CPG holds %r, expected %r" % (got, tbl["cpg"]))


def check_layout(tbl, path):
    """The header numbers and file size agree with the fields and records."""
    with open(path, "rb") as f:
        data = f.read()
    nfields = len(tbl["fields"])
    nrec = len(tbl["records"])
    hlen = 32 + 32 * nfields + 1 + tbl["extra_header"]
    rlen = 1 + sum(fl[2] for fl in tbl["fields"])
    check(len(data) >= 32, "file shorter than a header")
    version, count, got_hlen, got_rlen = (data[0],) + struct.unpack("<IHH", data[4:12])
    check(version == tbl["version"],
          "version byte 0x%02x, expected 0x%02x" % (version, tbl["version"]))
    check(data[29] == tbl["driver"],
          "language driver 0x%02x, expected 0x%02x" % (data[29], tbl["driver"]))
    check(count == nrec, "record count %d, expected %d" % (count, nrec))
    check(got_hlen == hlen, "header length %d, expected %d" % (got_hlen, hlen))
    check(got_rlen == rlen, "record length %d, expected %d" % (got_rlen, rlen))
    term = 32 + 32 * nfields
    check(data[term:term + 1] == b"\r",
          "no 0x0d terminator after the field descriptors")
    if tbl["extra_header"]:
        check(data[term + 1:hlen] == b"\0" * tbl["extra_header"],
              "padding after terminator is %r" % data[term + 1:hlen])
    body = hlen + nrec * rlen
    check(len(data) in (body, body + 1),
          "file size %d, expected %d (+1 for end marker)" % (len(data), body))
    if len(data) == body + 1:
        check(data[-1:] == b"\x1a", "trailing byte %r is not 0x1a" % data[-1:])
    for i in range(nrec):
        flag = data[hlen + i * rlen:hlen + i * rlen + 1]
        check(flag == b" ", "record %d has deletion flag %r" % (i, flag))
    memos = [n for n in tbl["files"] if n.upper().endswith(".DBT")]
    for name in memos:
        with open(os.path.join(os.path.dirname(path), name), "rb") as f:
            memo = f.read()
        if not tbl["memo_blocks"]:
            check(memo == b"\x01" + bytes(511), "%s is %d bytes, not one empty block" % (name, len(memo)))
            continue
        # Whole blocks, the next free one after the last, and each value ends with two bytes 26.
        next_free = struct.unpack_from("<I", memo)[0]
        check(len(memo) == 512 * next_free and memo[4:512] == bytes(508),
              "%s is %d bytes, its next free block %d" % (name, len(memo), next_free))
        for blocks in tbl["memo_blocks"].values():
            for block in blocks:
                if block is not None:
                    check(b"\x1a\x1a" in memo[512 * int(block):], "no end of text after block %s" % block)


class RawBlankDates(dbfread.FieldParser):
    """Parse as usual, but hand back an impossible date as its raw text."""

    def parseD(self, field, data):
        try:
            return super().parseD(field, data)
        except ValueError:
            return data.decode("ascii")


def same_value(got, want):
    if isinstance(want, Null):
        return got is None
    if isinstance(want, BlankDate):
        return got == str(want)
    if want is None:
        return got is None or got == ""
    if isinstance(want, bool):
        return isinstance(got, bool) and got == want
    if isinstance(want, int):
        return type(got) is int and got == want
    if isinstance(want, float):
        return isinstance(got, float) and got == want
    if isinstance(want, datetime.date):
        return isinstance(got, datetime.date) and got == want
    return got == want


def check_dbfread_schema(tbl, path):
    t = dbfread.DBF(path, parserclass=RawBlankDates, encoding=tbl["encoding"])
    got = [(f.name, f.type, f.length, f.decimal_count) for f in t.fields]
    check(got == tbl["fields"], "fields %r, expected %r" % (got, tbl["fields"]))
    check(t.header.dbversion == tbl["version"],
          "dbversion 0x%02x" % t.header.dbversion)
    check(t.header.numrecords == len(tbl["records"]),
          "header says %d records" % t.header.numrecords)
    has_memo = any(f[1] == "M" for f in tbl["fields"])
    check(bool(t.memofilename) == has_memo,
          "memo file found: %r" % t.memofilename)


def check_dbfread_values(tbl, path):
    t = dbfread.DBF(path, parserclass=RawBlankDates, load=True, encoding=tbl["encoding"])
    check(len(t) == len(tbl["records"]),
          "%d records read, expected %d" % (len(t), len(tbl["records"])))
    check(len(t.deleted) == 0, "%d deleted records" % len(t.deleted))
    names = [f[0] for f in tbl["fields"]]
    for i, (rec, want) in enumerate(zip(t.records, tbl["records"])):
        got = [rec[n] for n in names]
        for name, g, w in zip(names, got, want):
            check(same_value(g, w),
                  "record %d field %s: %r (%s), expected %r"
                  % (i, name, g, type(g).__name__, w))


def check_dbfread_raw(tbl, path):
    t = dbfread.DBF(path, raw=True)
    recs = list(t)
    for name, want in tbl["raw"].items():
        got = [r[name] for r in recs]
        check(got == want, "field %s stored as %r, expected %r" % (name, got, want))
    # every stored record is exactly as long as its fields
    for r in recs:
        for name, _, length, _ in tbl["fields"]:
            check(len(r[name]) == length, "field %s has %d bytes" % (name, len(r[name])))


def ogr_type(ftype, length, decimals):
    """How GDAL's shapefile driver presents a dBase field: (type, width, precision)."""
    if ftype == "N":
        if decimals > 0:
            return ("Real", length, decimals)
        if length < 10:
            return ("Integer", length, 0)
        if length < 19:
            return ("Integer64", length, 0)
        return ("Real", length, 0)
    if ftype == "D":
        return ("Date", None, 0)     # GDAL reports its own width for dates
    return ("String", length, 0)     # C, and L and M read as text


def ogrinfo(*args):
    proc = subprocess.run(["ogrinfo", "-ro"] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    check(proc.returncode == 0, "ogrinfo exit %d: %s"
          % (proc.returncode, proc.stderr.decode("utf-8", "replace").strip()))
    err = proc.stderr.decode("utf-8", "replace").strip()
    check("ERROR" not in err, "ogrinfo reported: %s" % err)
    return proc.stdout.decode("utf-8", "replace")


def check_ogr_summary(tbl, path):
    out = ogrinfo("-al", "-so", path)
    m = re.search(r"^Feature Count: (\d+)$", out, re.M)
    check(m is not None, "no feature count in:\n" + out)
    check(int(m.group(1)) == len(tbl["records"]),
          "feature count %s, expected %d" % (m.group(1), len(tbl["records"])))
    got = re.findall(r"^(\w+): (\w+) \((\d+)\.(\d+)\)$", out, re.M)
    check(len(got) == len(tbl["fields"]),
          "%d fields listed, expected %d" % (len(got), len(tbl["fields"])))
    for (gname, gtype, gw, gp), (name, ftype, length, dec) in zip(got, tbl["fields"]):
        wtype, wwidth, wprec = ogr_type(ftype, length, dec)
        check(gname == name, "field %s listed as %s" % (name, gname))
        check(gtype == wtype, "field %s is %s, expected %s" % (name, gtype, wtype))
        if wwidth is not None:
            check((int(gw), int(gp)) == (wwidth, wprec),
                  "field %s is (%s.%s), expected (%d.%d)"
                  % (name, gw, gp, wwidth, wprec))


def ogr_text(want):
    """The text ogrinfo prints for an expected value, or None to skip it."""
    if isinstance(want, (BlankDate, Null)) or want is None:
        return None
    if isinstance(want, bool):
        return "T" if want else "F"
    if isinstance(want, datetime.date):
        return want.strftime("%Y/%m/%d")
    return want


def check_ogr_values(tbl, path):
    out = ogrinfo("-al", path)
    features = re.split(r"^OGRFeature\(\w+\):\d+$", out, flags=re.M)[1:]
    check(len(features) == len(tbl["records"]),
          "%d features listed, expected %d" % (len(features), len(tbl["records"])))
    for i, (feat, want) in enumerate(zip(features, tbl["records"])):
        values = dict(re.findall(r"^  (\w+) \(\w+(?:\(\w+\))?\) = (.*)$", feat, re.M))
        for (name, ftype, _, _), w in zip(tbl["fields"], want):
            if name in tbl["memo_blocks"]:
                w = tbl["memo_blocks"][name][i]   # GDAL shows the block number
            expect = ogr_text(w)
            if isinstance(w, Null):
                # an unset field is not listed; a null one is listed as (null)
                check(values.get(name, "(null)") == "(null)",
                      "feature %d %s = %r, expected null" % (i, name, values.get(name)))
            if expect is None:
                continue
            if isinstance(expect, str) and expect.strip() == "":
                # GDAL takes a blank text field as null too
                check(values.get(name, "(null)") in ("(null)", ""),
                      "feature %d %s = %r, expected blank" % (i, name, values.get(name)))
                continue
            check(name in values, "feature %d has no %s" % (i, name))
            got = values[name]
            if isinstance(expect, (int, float)) and not isinstance(expect, bool):
                ok = type(expect)(got) == expect
            else:
                # ogrinfo trims blanks at both ends of text fields
                ok = got == expect.strip()
            check(ok, "feature %d %s = %r, expected %r" % (i, name, got, expect))


def check_ogr_encoding(tbl, path):
    """GDAL takes the encoding from the .CPG, and has none to take without one."""
    out = ogrinfo("-al", "-so", "-mdd", "all", path)
    got = re.search(r"^  SOURCE_ENCODING=(.*)$", out, re.M)
    if tbl["encoding"] == "utf-8":
        check(got is not None and got.group(1) == "UTF-8",
              "SOURCE_ENCODING %r, expected UTF-8" % (got and got.group(1)))
    check(("ENCODING_FROM_CPG=" in out) == ("cpg" in tbl),
          "ENCODING_FROM_CPG %s" % ("missing" if "cpg" in tbl else "without a .CPG"))


def geojson_value(want):
    """The value ogr2ogr writes into GeoJSON for an expected value."""
    if isinstance(want, Null):
        return None
    if isinstance(want, bool):
        return "T" if want else "F"   # GDAL reads a logical field as text
    if isinstance(want, datetime.date):
        return want.isoformat()
    return want


def check_geojson(tbl, path):
    out = os.path.join(os.path.dirname(path), "out.geojson")
    proc = subprocess.run(["ogr2ogr", "-f", "GeoJSON", out, path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    check(proc.returncode == 0, "ogr2ogr exit %d: %s"
          % (proc.returncode, proc.stderr.decode("utf-8", "replace").strip()))
    try:
        with open(out, "rb") as f:
            text = f.read().decode("utf-8")   # strict: invalid UTF-8 fails here
    finally:
        if os.path.exists(out):
            os.remove(out)
    features = json.loads(text)["features"]
    check(len(features) == len(tbl["records"]),
          "%d features, expected %d" % (len(features), len(tbl["records"])))
    names = [f[0] for f in tbl["fields"]]
    for i, (feat, want) in enumerate(zip(features, tbl["records"])):
        props = feat["properties"]
        for name, w in zip(names, want):
            g, expect = props.get(name), geojson_value(w)
            if isinstance(expect, str) and expect == "":
                ok = g in (None, "")   # a blank text field is unset in GDAL
            else:
                ok = g == expect and type(g) is type(expect)
            check(ok, "feature %d %s = %r, expected %r" % (i, name, g, expect))


def check_pydbf(tbl, path):
    t = pydbf.Table(path, codepage=tbl["encoding"] and tbl["encoding"].replace("-", ""))
    t.open(pydbf.READ_ONLY)
    try:
        names = [f[0].lower() for f in tbl["fields"]]
        check(list(t.field_names) == names, "fields %r" % (t.field_names,))
        for name, ftype, length, dec in tbl["fields"]:
            info = tuple(t.field_info(name.lower())[:3])
            check(info == (ord(ftype), length, dec),
                  "field %s info %r" % (name, info))
        check(len(t) == len(tbl["records"]), "%d records" % len(t))
        for i, want in enumerate(tbl["records"]):
            rec = t[i]
            for name, w in zip(names, want):
                if isinstance(w, BlankDate):
                    continue     # this reader has no raw mode for dates
                g = rec[name]
                if isinstance(g, str):
                    # this reader takes the blanks off the end of text and of memo text
                    g = g.rstrip(" ")
                    ok = g == (w.rstrip(" ") if w is not None else "")
                elif isinstance(w, datetime.date):
                    ok = g is not None and datetime.date(g.year, g.month, g.day) == w
                elif isinstance(w, bool):
                    ok = g is not None and bool(g) is w
                else:
                    ok = same_value(g, w)
                check(ok, "record %d field %s: %r, expected %r" % (i, name, g, w))
    finally:
        t.close()


XBASE_READER = r"""
use strict;
use XBase;
my $table = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $table->last_record) {
  my ($deleted, @values) = $table->get_record($i);
  die "record $i is deleted\n" if $deleted;
  print join("\x1f", map { defined $_ ? $_ : "\\N" } @values), "\x1e";
}
"""


def check_xbase(tbl, path):
    """perl's DBD::XBase reads every record; memo fields give their text."""
    if not tbl["xbase"]:
        return
    proc = subprocess.run(["perl", "-e", XBASE_READER, path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    check(proc.returncode == 0, "perl exit %d: %s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")))
    encoding = tbl["encoding"] or (tbl["stdin_encoding"] if tbl["driver"] else "ascii")
    rows = proc.stdout.decode(encoding).split("\x1e")[:-1]
    check(len(rows) == len(tbl["records"]), "%d records read, expected %d" % (len(rows), len(tbl["records"])))
    for i, (row, want) in enumerate(zip(rows, tbl["records"])):
        got = row.split("\x1f")
        for (name, ftype, _, _), g, w in zip(tbl["fields"], got, want):
            if ftype == "C":
                g = g.rstrip(" ")   # XBase.pm keeps the padding of text fields
            ok = g in ("\\N", "") if w is None else g == w
            check(ok, "record %d field %s: %r, expected %r" % (i, name, g, w))


READERS = [
    ("layout", check_layout),
    ("dbfread schema", check_dbfread_schema),
    ("dbfread values", check_dbfread_values),
    ("dbfread raw", check_dbfread_raw),
    ("ogrinfo -so", check_ogr_summary),
    ("ogrinfo -al", check_ogr_values),
    ("ogrinfo encoding", check_ogr_encoding),
]
if pydbf is not None:
    READERS.append(("python3-dbf", check_pydbf))
READERS.append(("DBD::XBase", check_xbase))


def main(argv):
    if len(argv) != 2:
        print("usage: %s path/to/rowcast" % argv[0], file=sys.stderr)
        return 2
    rowcast = os.path.abspath(argv[1])
    with tempfile.TemporaryDirectory(prefix="rowcast-interop-") as top:
        for n, tbl in enumerate(TABLES):
            workdir = os.path.join(top, "t%02d" % n)
            os.mkdir(workdir)
            path = os.path.join(workdir, tbl["dbf_name"])
            label = tbl["title"]
            if not group("%s: rowcast %s" % (label, tbl["args"][-1]),
                         run_rowcast, rowcast, tbl, workdir):
                if not os.path.exists(path):
                    continue
            for reader, fn in READERS:
                group("%s: %s" % (label, reader), fn, tbl, path)
            if tbl["geojson"]:
                group("%s: ogr2ogr -f GeoJSON" % label, check_geojson, tbl, path)
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]))
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
