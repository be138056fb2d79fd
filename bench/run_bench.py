#!/usr/bin/env python3
"""Measures rowcast's record path beside the I/O limit and an awk one-liner.

Wall times are taken interleaved over several runs and shown as medians and as
ratios to the I/O limit (reading the input once with cat, plus writing a file of
the table's size in 4096-byte blocks with dd). Peak RSS comes from /usr/bin/time
(or /proc while the run lasts); instructions per line from callgrind when valgrind is present;
system calls per safe-mode checkpoint from strace when it is present.

    python3 bench/run_bench.py [--rowcast build/rowcast] [--runs 5]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_listing import write_listing  # noqa: E402

FIELDS = ["name,c,8", "ext,c,3", "size,n,8", "date,d", "time,c,6"]
RECORD_LENGTH = 34
WHOLE_LINE_LENGTH = 79   # the default field: C, 78 wide, and the deletion flag
HEADER_LENGTH = 193
AWK_PROGRAM = ('{split($4, d, "-"); '
               'printf " %-8.8s%-3.3s%8d%04d%02d%02d%-6.6s", $1, $2, $3, d[3] + 1900, d[1], d[2], $5}')


def rowcast_modes(rowcast):
    return {
        "plain loop": [rowcast, "-u"] + FIELDS + ["dir"],
        "filtered loop (-t)": [rowcast, "-u", "-t"] + FIELDS + ["dir"],
        "whole-line mode": [rowcast, "-u", "wide"],
        "safe mode (-s)": [rowcast, "-u", "-s"] + FIELDS + ["dir"],
    }


def make_input(directory, lines):
    path = os.path.join(directory, f"listing{lines}.txt")
    if not os.path.exists(path):
        with open(path, "wb") as out:
            write_listing(lines, out)
    return path


def timed(command, stdin_path, stdout_path=None, cwd=None):
    with open(stdin_path, "rb") as stdin:
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        try:
            start = time.perf_counter()
            subprocess.run(command, stdin=stdin, stdout=out, cwd=cwd, check=True)
            return time.perf_counter() - start
        finally:
            if stdout_path:
                out.close()


def io_limit(input_path, table_bytes, directory):
    start = time.perf_counter()
    subprocess.run(["cat", input_path], stdout=subprocess.DEVNULL, check=True)
    blocks = (table_bytes + 4095) // 4096
    subprocess.run(["dd", "if=/dev/zero", f"of={os.path.join(directory, 'dd.out')}", "bs=4096",
                    f"count={blocks}"], stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def awk_binary():
    return shutil.which("mawk") or shutil.which("awk")


def wall_times(rowcast, directory, lines, runs):
    input_path = make_input(directory, lines)
    table_bytes = HEADER_LENGTH + RECORD_LENGTH * lines + 1
    wide_bytes = 33 + 32 + WHOLE_LINE_LENGTH * lines + 1
    awk = awk_binary()
    tasks = {"I/O limit (cat + dd bs=4096)": lambda: io_limit(input_path, table_bytes, directory),
             "I/O limit, whole-line table": lambda: io_limit(input_path, wide_bytes, directory)}
    for name, command in rowcast_modes(rowcast).items():
        tasks["rowcast " + name] = (lambda c=command: timed(c, input_path, cwd=directory))
    awk_out = os.path.join(directory, "awk.out")
    tasks[os.path.basename(awk) + " one-liner"] = lambda: timed([awk, AWK_PROGRAM], input_path, awk_out)
    times = {name: [] for name in tasks}
    for _ in range(runs):
        for name, task in tasks.items():
            times[name].append(task())
    # The awk records are rowcast's records byte for byte, so both did the same work.
    timed(rowcast_modes(rowcast)["plain loop"], input_path, cwd=directory)
    with open(os.path.join(directory, "dir.DBF"), "rb") as table, open(awk_out, "rb") as out:
        same = table.read()[HEADER_LENGTH:-1] == out.read()
    return {name: statistics.median(values) for name, values in times.items()}, same


def peak_rss_kib(command, stdin_path, directory):
    if os.path.exists("/usr/bin/time"):
        with open(stdin_path, "rb") as stdin:
            result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdin=stdin,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=directory,
                                    check=True, text=True)
        return int(result.stderr.strip().splitlines()[-1])
    # getrusage would count the Python that forks the child, so the child's own
    # high-water mark is read from /proc while it runs; it only grows.
    with open(stdin_path, "rb") as stdin:
        child = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL, cwd=directory)
        peak = None
        while child.poll() is None:
            try:
                with open(f"/proc/{child.pid}/status") as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            peak = int(line.split()[1])
            except OSError:
                pass
            time.sleep(0.005)
    return peak


def instructions(command, stdin_path, directory):
    out_file = os.path.join(directory, "callgrind.out")
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}"] + command,
                                stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=directory,
                                check=True, text=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    raise RuntimeError("callgrind gave no count:\n" + result.stderr)


def system_calls(command, stdin_path, directory):
    """System calls of one run, as strace -f -c counts them."""
    out_file = os.path.join(directory, "strace.out")
    with open(stdin_path, "rb") as stdin:
        subprocess.run(["strace", "-f", "-c", "-o", out_file] + command, stdin=stdin,
                       stdout=subprocess.DEVNULL, cwd=directory, check=True)
    with open(out_file) as summary:
        total = [line for line in summary if line.split()[-1:] == ["total"]]
    return int(total[0].split()[3])   # % time, seconds, usecs/call, calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--rowcast", default=os.path.join(root, "build", "rowcast"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--big-lines", type=int, default=10_000_000, help="second size for peak RSS; 0 skips it")
    parser.add_argument("--workdir", help="where inputs and tables go (default: a new temporary directory)")
    args = parser.parse_args()
    rowcast = os.path.abspath(args.rowcast)
    directory = args.workdir or tempfile.mkdtemp(prefix="rowcast-bench-")
    os.makedirs(directory, exist_ok=True)
    try:
        print(f"rowcast: {rowcast}")
        print(f"fields: {' '.join(FIELDS)}; {args.lines:,} listing lines; median of {args.runs} interleaved runs")
        medians, same = wall_times(rowcast, directory, args.lines, args.runs)
        limit = medians["I/O limit (cat + dd bs=4096)"]
        wide_limit = medians["I/O limit, whole-line table"]
        print(f"\n{'':34} {'median s':>9} {'x I/O limit':>12}")
        for name, seconds in medians.items():
            base = wide_limit if "whole-line" in name else limit
            print(f"{name:34} {seconds:9.3f} {seconds / base:12.2f}")
        awk_name = os.path.basename(awk_binary()) + " one-liner"
        print(f"\n{awk_name} / rowcast plain loop: {medians[awk_name] / medians['rowcast plain loop']:.2f}"
              f"  (awk records identical: {'yes' if same else 'NO'})")
        print(f"safe mode / plain loop: {medians['rowcast safe mode (-s)'] / medians['rowcast plain loop']:.2f}")

        print("\npeak RSS (KiB), plain loop:")
        plain = rowcast_modes(rowcast)["plain loop"]
        for lines in [args.lines] + ([args.big_lines] if args.big_lines else []):
            path = make_input(directory, lines)
            print(f"  {lines:>12,} lines: {peak_rss_kib(plain, path, directory)}")
            if lines != args.lines:
                os.remove(path)

        if shutil.which("valgrind"):
            print("\ninstructions per line (callgrind, 11,000 lines less 1,000 lines, / 10,000):")
            large, small = make_input(directory, 11_000), make_input(directory, 1_000)
            for name, command in rowcast_modes(rowcast).items():
                per_line = (instructions(command, large, directory) - instructions(command, small, directory)) / 10_000
                print(f"  {name:24} {per_line:8.0f}")
        else:
            print("\nvalgrind not found: no instruction counts")

        if shutil.which("strace"):
            # Safe mode checkpoints after every eighth record; the filtered loop drops the first line.
            large, small = make_input(directory, 80_001), make_input(directory, 8_001)
            safe = rowcast_modes(rowcast)["safe mode (-s)"]
            per_checkpoint = (system_calls(safe, large, directory) - system_calls(safe, small, directory)) / 9_000
            print(f"\nsystem calls per safe-mode checkpoint (strace -f -c, 80,000 records less 8,000, / 9,000):"
                  f" {per_checkpoint:.2f}")
        else:
            print("\nstrace not found: no system call counts")
    finally:
        if not args.workdir:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
