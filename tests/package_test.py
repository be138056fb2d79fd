#!/usr/bin/python3
"""Checks the Debian package that `cpack -G DEB` makes in a Release build.

Usage: /usr/bin/python3 tests/package_test.py SOURCE_DIR path/to/rowcast_VERSION_ARCH.deb

The package must hold the manual page compressed (and equal to doc/rowcast.1),
a machine-readable `copyright` file with the licence of LICENSE in the doc
directory, a Debian `changelog.gz` there, and a stripped binary that runs; and
lintian must report no error. The last line printed is "N passed, M failed";
the exit status is 1 when anything failed.
"""

import gzip
import os
import subprocess
import sys
import tempfile

from checklist import report, summary


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    root, deb = argv[1], os.path.abspath(argv[2])
    with tempfile.TemporaryDirectory(prefix="rowcast-package-") as tree:
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        docdir = os.path.join(tree, "usr", "share", "doc", "rowcast")
        man = os.path.join(tree, "usr", "share", "man", "man1")

        page = os.path.join(man, "rowcast.1.gz")
        with open(os.path.join(root, "doc", "rowcast.1"), "rb") as f:
            source_page = f.read()
        ok = os.path.exists(page) and not os.path.exists(os.path.join(man, "rowcast.1"))
        report(ok and gzip.open(page).read() == source_page,
               "the manual page is compressed, and is doc/rowcast.1")

        copyright_path = os.path.join(docdir, "copyright")
        text = open(copyright_path, encoding="utf-8").read() if os.path.exists(copyright_path) else ""
        with open(os.path.join(root, "LICENSE"), encoding="utf-8") as f:
            licence = [line.strip() for line in f if line.strip()]
        body = [line.strip() for line in text.splitlines()]
        missing = [line for line in licence[2:] if line not in body]   # past the title and holder
        report(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
               and "License: Expat" in body and not missing,
               "the doc directory has a copyright file with the licence", "; ".join(missing[:2]))

        changelog = os.path.join(docdir, "changelog.gz")
        first = gzip.open(changelog).readline().decode() if os.path.exists(changelog) else ""
        report(first.startswith("rowcast ("), "the doc directory has a Debian changelog", first.strip())

        binary = os.path.join(tree, "usr", "bin", "rowcast")
        sections = subprocess.run(["readelf", "-S", "-W", binary], capture_output=True, text=True).stdout
        report(".symtab" not in sections and ".debug_" not in sections, "the binary is stripped")
        version = subprocess.run([binary, "--version"], capture_output=True, text=True)
        report(version.returncode == 0 and version.stdout.startswith("rowcast "),
               "the packaged binary runs", version.stdout.strip())

    lint = subprocess.run(["lintian", deb], capture_output=True, text=True)
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    report(not errors and lint.returncode == 0, "lintian reports no error",
           "; ".join(errors) or lint.stderr.strip())
    for line in lint.stdout.splitlines():
        print(f"     lintian: {line}")

    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
