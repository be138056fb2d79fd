#!/usr/bin/python3
"""Checks tools/show_table.py, the reader the README's first command uses.

Usage: /usr/bin/python3 tests/show_table_test.py path/to/rowcast tools/show_table.py

Builds a table of every field type with rowcast and compares what show_table
prints with the text a reader must see; a cut UTF-8 character shows as U+FFFD.
The last line is "N passed, M failed"; the exit status is 1 when anything failed.
"""

import datetime
import os
import subprocess
import sys
import tempfile

CASES = [
    {
        "title": "every field type, an empty date and a memo file",
        "args": ["name,c,8", "qty,n,6,2", "born,d", "ok,l", "note,m", "people"],
        "stdin": b"Ada 3.5 12/10/15 y\nGrace 12 \"\" n\n",
        "table": "people.DBF",
        "encoding": [],
        "expected": [
            "people.DBF: 2 records, 5 fields with a memo file, dated {date}",
            "  NAME        C  8",
            "  QTY         N  6,2",
            "  BORN        D  8",
            "  OK          L  1",
            "  NOTE        M  10",
            "",
            "NAME     QTY  BORN      OK  NOTE",
            "-----  -----  --------  --  ----",
            "Ada     3.50  19151210  T",
            "Grace  12.00  19000000  F",
        ],
    },
    {
        "title": "a UTF-8 character cut in two shows as U+FFFD",
        "args": ["name,c,2", "city,c,6", "cut"],
        "stdin": "Müller Köln\n".encode("utf-8"),
        "table": "cut.DBF",
        "encoding": [],
        "expected": [
            "cut.DBF: 1 records, 2 fields, dated {date}",
            "  NAME        C  2",
            "  CITY        C  6",
            "",
            "NAME  CITY",
            "----  ----",
            "M\ufffd    Köln",
        ],
    },
    {
        "title": "Latin-1 text decoded as asked",
        "args": ["name,c,6", "latin"],
        "stdin": "Jörg\n".encode("latin-1"),
        "table": "latin.DBF",
        "encoding": ["latin-1"],
        "expected": [
            "latin.DBF: 1 records, 1 fields, dated {date}",
            "  NAME        C  6",
            "",
            "NAME",
            "----",
            "Jörg",
        ],
    },
    {
        "title": "a table without records",
        "args": ["-e", "empty"],
        "stdin": b"",
        "table": "empty.DBF",
        "encoding": [],
        "expected": [
            "empty.DBF: 0 records, 1 fields, dated {date}",
            "  EMPTY       C  78",
            "",
            "EMPTY",
            "-----",
        ],
    },
]


def main(argv):
    rowcast, show_table = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    passed = failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            before = datetime.date.today().isoformat()
            subprocess.run([rowcast] + case["args"], cwd=scratch, input=case["stdin"],
                           capture_output=True, check=True)
            after = datetime.date.today().isoformat()
            shown = subprocess.run([sys.executable, show_table, case["table"]] + case["encoding"],
                                   cwd=scratch, capture_output=True, text=True, check=True).stdout
        lines = shown.splitlines()
        ok = any(lines == [e.format(date=d) for e in case["expected"]] for d in (before, after))
        if ok:
            passed += 1
            print(f"ok   {case['title']}")
        else:
            failed += 1
            print(f"FAIL {case['title']}: show_table printed\n{shown}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
