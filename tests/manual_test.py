#!/usr/bin/python3
"""Checks the manual page against the program's sources, so it cannot fall behind.

Usage: /usr/bin/python3 tests/manual_test.py SOURCE_DIR

The page doc/rowcast.1 must format without a warning under groff -man -ww, and
its rendered text must hold every section a manual needs, every option letter
the option reader knows (as a tag in OPTIONS), every script command of the
command table (as a tag in SCRIPTS), every text of the message table (as a tag
in DIAGNOSTICS), every file the program makes (in FILES), and the version that
CMakeLists.txt sets; and the --help text must have a line for every letter and
command.  The letters, commands and messages are read from the
code, wherever the units that hold them live.  The last line printed is
"N passed, M failed"; the exit status is 1 when anything failed.
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from checklist import report, summary

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FIELD WORDS", "SCRIPTS", "FILES",
            "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "CAVEATS", "SEE ALSO"]
FILES = [".DBF", ".DBT", ".CPG", ".BAK", ".BTK", ".DEF", "pipe.xyz"]
# The fewest the code can hold; fewer found means the sources were misread.
MIN_LETTERS, MIN_COMMANDS, MIN_MESSAGES = 14, 20, 14

# groff -Tutf8 may typeset these for the ASCII characters of the source.
TYPESET = str.maketrans({"\u2010": "-", "\u2011": "-", "\u2212": "-", "\u2018": "'",
                         "\u2019": "'", "\u201c": '"', "\u201d": '"'})

def source_files(root):
    skip = {"build", ".git", "tests"}
    for path in glob.glob(os.path.join(root, "**", "*.cc"), recursive=True):
        parts = os.path.relpath(path, root).split(os.sep)
        if not any(p in skip or p.startswith("build") for p in parts):
            yield path


def find_source(root, marker):
    """The text of the one program source that holds `marker`."""
    for path in sorted(source_files(root)):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if marker in text:
            return path, text
    raise SystemExit(f"manual_test: no source under {root} holds {marker!r}")


def option_letters(root):
    _, text = find_source(root, "void apply_options(")
    return sorted(set(re.findall(r"case '([0-9A-Z])':", text)))


def command_names(root):
    _, text = find_source(root, "kCommandNames[] = {")
    body = text[text.index("kCommandNames[] = {"):]
    body = body[:body.index("};")]
    return re.findall(r'"([A-Z]+)"', body)


def message_texts(root):
    rows = []
    for path in glob.glob(os.path.join(root, "*", "failure.cc")):
        with open(path, encoding="utf-8") as f:
            rows += re.findall(r'\{\s*Message::\w+\s*,\s*Class::\w+\s*,\s*"((?:[^"\\]|\\.)*)"\s*\}', f.read())
    return rows


def project_version(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*rowcast\s+VERSION\s+([0-9.]+)", f.read())
    return match.group(1) if match else None


def render(page):
    # A very long line keeps each paragraph on one line: no breaks, no hyphens.
    out = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=2000n", "-P-cbou", page],
                         check=True, capture_output=True, text=True).stdout
    out = re.sub(".\b", "", out).translate(TYPESET)
    sections, name = {}, None
    for line in out.splitlines():
        if line and not line[0].isspace() and line.rstrip() in SECTIONS:
            name = line.rstrip()
            sections[name] = []
        elif name:
            sections[name].append(line)
    return {k: "\n".join(v) for k, v in sections.items()}


def tag_present(section_text, tag):
    """True when a line of the section begins with `tag`, as an entry's tag does."""
    return re.search(r"(?m)^\s+" + re.escape(tag) + r"(?![A-Z0-9])", section_text) is not None


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    page = os.path.join(root, "doc", "rowcast.1")
    if shutil.which("groff") is None:
        report(False, "groff is installed", "install groff-base")
        return summary()

    check = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    report(check.returncode == 0 and not check.stdout and not check.stderr,
           "groff -man -ww -z prints nothing", (check.stderr or check.stdout).strip())

    sections = render(page)
    missing = [s for s in SECTIONS if s not in sections]
    report(not missing, "every section is there", ", ".join(missing))

    letters, commands, messages = option_letters(root), command_names(root), message_texts(root)
    report(len(letters) >= MIN_LETTERS, f"option letters read from the code ({len(letters)})")
    report(len(commands) >= MIN_COMMANDS, f"script commands read from the code ({len(commands)})")
    report(len(messages) >= MIN_MESSAGES, f"messages read from the code ({len(messages)})")

    options = sections.get("OPTIONS", "")
    missing = [x for x in letters if not tag_present(options, "-" + x)]
    report(not missing, "OPTIONS has an entry for every option letter", " ".join(missing))

    scripts = sections.get("SCRIPTS", "")
    missing = [x for x in commands if not tag_present(scripts, "#" + x)]
    report(not missing, "SCRIPTS has an entry for every command", " ".join(missing))

    diagnostics = sections.get("DIAGNOSTICS", "")
    missing = [x for x in messages if not re.search(r"(?m)^\s+" + re.escape(x) + r"\s*$", diagnostics)]
    report(not missing, "DIAGNOSTICS has an entry for every message", "; ".join(missing))

    files = sections.get("FILES", "")
    missing = [x for x in FILES if x not in files]
    report(not missing, "FILES names every file rowcast makes", " ".join(missing))

    # The --help text, as the source holds it, has a line for each too.
    _, usage = find_source(root, "kHelp[] = {")
    help_text = usage[usage.index("kHelp[] = {"):]
    help_text = "\n".join(re.findall(r'"((?:[^"\\]|\\.)*)"', help_text[:help_text.index("};")]))
    missing = [x for x in letters if not re.search(r"(?m)^  -" + x, help_text)]
    missing += [x for x in commands if not re.search(r"(?m)^  #" + x.lower() + r"\b", help_text)]
    report(not missing, "--help has a line for every option letter and command", " ".join(missing))

    version = project_version(root)
    with open(page, encoding="utf-8") as f:
        th = next((line for line in f if line.startswith(".TH ")), "")
    shown = f"rowcast {version}"
    report(version is not None and shown in th and shown in sections.get("OPTIONS", ""),
           f"the page carries the project's version ({version})")

    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
