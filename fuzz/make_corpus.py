#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the black-box cases and the examples.

    python3 fuzz/make_corpus.py          # rewrites fuzz/corpus/<target>/

The inputs in fuzz/found/<target>/, each of which once found a fault, join
their target's corpus as they are. Each seed is named by the SHA-1 of its bytes, as libFuzzer names the inputs it
keeps. The formats are those the targets read (see the comment at the top of
each fuzz/*.cc).
"""
import glob
import hashlib
import os
import re
import shlex
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
DATE = b"\x7f\x01\x01"


def decode(text):
    """The bytes of one body line, as the case runner decodes them."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            e = text[i + 1]
            if e == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "a": b"\a", "\\": b"\\"}[e]
            i += 2
        elif c == "{":
            close = text.index("}", i)
            inner = text[i + 1:close]
            i = close + 1
            if inner == "date":
                out += DATE
            elif inner.startswith("rep*"):
                count, piece = inner[4:].split(":", 1)
                out += decode(piece) * int(count)
            else:
                out += bytes([int(inner[:2], 16)]) * int(inner[3:])
        else:
            out += c.encode("latin-1")
            i += 1
    return bytes(out)


def read_cases(path):
    """Yields each case as a dict: command (args only), stdin, given {name: bytes}."""
    case = None
    body = None
    with open(path, encoding="latin-1") as f:
        for line in f.read().split("\n"):
            if line.startswith("== "):
                if case:
                    yield case
                case = {"args": None, "stdin": b"", "given": {}}
                body = None
            elif case is None or line.startswith("#") and not line.startswith("    "):
                continue
            elif line.startswith("    "):
                if body is not None:
                    body[0][body[1]] += decode(line[4:])
            elif line.startswith("args:"):
                case["args"] = line[5:].strip()
                body = None
            elif line.startswith("stdin:"):
                body = (case, "stdin")
            elif line.startswith("given ") and line.endswith(":"):
                name = line[6:-1]
                case["given"][name] = b""
                body = (case["given"], name)
            else:
                body = None
    if case:
        yield case


def split_args(text):
    try:
        return shlex.split(text)
    except ValueError:
        return text.split()


def script_words_and_data(script):
    """Field words, DATE and DELIM words and inline data lines of a script."""
    words, data = [], []
    inline = False
    for raw in script.split(b"\n"):
        line = raw.rstrip(b"\r")
        if inline:
            if line.lower().startswith(b"#end"):
                inline = False
            else:
                data.append(line)
            continue
        stripped = line.strip()
        low = stripped.lower()
        if low.startswith(b"#inline"):
            inline = True
        elif low.startswith(b"#date") or low.startswith(b"#delim"):
            parts = stripped[1:].split(None, 1)
            argument = parts[1].strip(b'"') if len(parts) > 1 else b""
            words.append(b"#" + parts[0] + b":" + argument.replace(b" ", b""))
        elif not stripped.startswith((b"#", b"&", b"*")) and b"," in stripped:
            words.append(b",".join(stripped.replace(b"\t", b",").replace(b";", b",").split()))
    return words, data


def add(seeds, data, limit=4096):
    if 0 < len(data) <= limit:
        seeds[hashlib.sha1(data).hexdigest()] = data


def main():
    record, script, options, line_reader = {}, {}, {}, {}
    scripts = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "cases", "*.cases"))):
        for case in read_cases(path):
            for name, content in case["given"].items():
                if b"#" in content or name.lower().endswith(".def"):
                    scripts.append(content)
            for stream in [case["stdin"]] + list(case["given"].values()):
                # Reads of a block, then of 1, 7 and 2 bytes with a byte taken
                # after the first line, into a first block of 6 bytes.
                add(line_reader, b"\x00" + stream)
                add(line_reader, b"\x53\x81\x02\x0c" + stream)
            if case["args"] is None:
                continue
            args = split_args(case["args"])
            # Options and field words, then the lines of standard input.
            kept = [a.encode("latin-1") for a in args if a.startswith(("-", "/")) or "," in a]
            lines = case["stdin"].split(b"\n")[:32]
            add(record, b" ".join(kept) + b"\n" + b"\n".join(lines))
            add(options, b"\n".join(a.encode("latin-1") for a in args if a.startswith(("-", "/"))))
            # The same run with its given files beside the script; its standard
            # input, if any, becomes a file that -i names.
            words = [a.encode("latin-1") for a in args]
            sections = b""
            for name, content in case["given"].items():
                sections += b"%%" + name.encode("latin-1") + b"\n" + content
                if not content.endswith(b"\n"):
                    sections += b"\n"
            if case["stdin"]:
                words.append(b"-iin.txt")
                sections += b"%%in.txt\n" + case["stdin"]
            add(script, b" ".join(words) + b"\n" + sections)
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "*.def"))):
        with open(path, "rb") as f:
            scripts.append(f.read())
    for content in scripts:
        add(script, b"\n" + content)
        words, data = script_words_and_data(content)
        if words:
            add(record, b" ".join(words) + b"\n" + b"\n".join(data[:32]))
        delims = [w.split(b":", 1)[1] for w in words if w.lower().startswith(b"#delim")]
        if delims:
            add(options, b"\n".join(delims))

    for target, seeds in (("record_fuzz", record), ("script_fuzz", script), ("options_fuzz", options),
                          ("line_reader_fuzz", line_reader)):
        directory = os.path.join(CORPUS, target)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        for path in sorted(glob.glob(os.path.join(ROOT, "fuzz", "found", target, "*"))):
            with open(path, "rb") as f:
                add(seeds, f.read(), limit=1 << 20)
        for name, data in sorted(seeds.items()):
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
