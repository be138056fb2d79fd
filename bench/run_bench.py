#!/usr/bin/env python3
"""Measures rowcast's record path on three generated listings, beside a floor written in C.

The listings (bench/make_listing.py): `listing`, a directory listing whose
lines all hold five values; `ragged`, the same kind of lines as real output has
them (one in ten without an extension, so its later values sit one field to the
left; sizes of 1 to 8 digits); `csv`, the listing's values as CSV cells, read
with -Q when the binary has that option (found in its --help), skipped otherwise.

It prints, for each listing:
  - instructions per line (callgrind, exact): the count on 11,000 lines less the
    count on 1,000 lines, over 10,000, for the plain loop, the filtered loop (-t),
    whole-line mode and safe mode, -Q on the CSV listing, and the C floors;
  - wall times, median of --runs interleaved runs: the plain loop beside the C
    floor (bench/floor.c, compiled here with cc -O2: the same job and the same
    bytes, with delimiters found by AVX2 or SSE2, padded copies and 256 KiB
    writes), safe mode beside the safe floor (the floor's work plus the three
    system calls of a checkpoint every eight records), as ratios: each the median
    of the ratios of the runs of one round; on the CSV listing, -Q beside the
    CSV floor (floor.c -q: the same job under the CSV rules) and beside the
    plain loop and the floor on the listing whose values the cells hold;
  - peak RSS of the plain loop at --lines and --big-lines lines;
  - system calls per safe-mode checkpoint (strace).

    python3 bench/run_bench.py [--rowcast build/rowcast] [--runs 11] [--big-lines 0]
    python3 bench/run_bench.py --rowcast NEW --compare OLD [--only plain]

--compare times NEW and OLD in rounds of A B B A and prints NEW's wall time over
OLD's (the median over the rounds, and its quartiles), with the CPU-time ratio,
both binaries' instructions a line and system calls a 1,000 lines beside it.
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_listing import write_listing  # noqa: E402

BENCH = os.path.dirname(os.path.abspath(__file__))
FIELDS = ["name,c,8", "ext,c,3", "size,n,8", "date,d", "time,c,6"]
HEADER_LENGTH = 193
AWK_PROGRAM = ('{split($4, d, "-"); '
               'printf " %-8.8s%-3.3s%8d%04d%02d%02d%-6.6s", $1, $2, $3, d[3] + 1900, d[1], d[2], $5}')
LISTINGS = ("listing", "ragged", "csv")


def has_csv_option(rowcast):
    """Whether the binary's --help names the CSV option -Q."""
    result = subprocess.run([rowcast, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return any(line.lstrip().startswith("-Q") for line in result.stdout.splitlines())


def rowcast_modes(rowcast, listing, csv):
    """The runs measured on a listing: name -> command (run in the work directory)."""
    if listing == "csv":
        if not csv:
            return {}
        return {"-Q plain loop": [rowcast, "-u", "-Q"] + FIELDS + ["dir"],
                "-Q filtered loop (-t)": [rowcast, "-u", "-Q", "-t"] + FIELDS + ["dir"],
                "-Q whole-line mode": [rowcast, "-u", "-Q", "wide"]}
    return {"plain loop": [rowcast, "-u"] + FIELDS + ["dir"],
            "filtered loop (-t)": [rowcast, "-u", "-t"] + FIELDS + ["dir"],
            "whole-line mode": [rowcast, "-u", "wide"],
            "safe mode (-s)": [rowcast, "-u", "-s"] + FIELDS + ["dir"]}


def make_input(directory, listing, lines):
    path = os.path.join(directory, f"{listing}{lines}.txt")
    if not os.path.exists(path):
        with open(path, "wb") as out:
            write_listing(lines, out, listing)
    return path


class Run(collections.namedtuple("Run", "wall cpu")):
    """One timed run: its wall time, and the CPU time (user and system) the child took."""


def timed(command, stdin_path, cwd, stdout_path=None):
    """Times one run. The table it makes is removed first, untimed, so that no
    run pays for dropping the pages of the table before it."""
    table = stdout_path or os.path.join(cwd, command[-1] + ("" if "." in command[-1] else ".DBF"))
    if os.path.exists(table):
        os.remove(table)
    with open(stdin_path, "rb") as stdin:
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        try:
            start = time.perf_counter()
            child = subprocess.Popen(command, stdin=stdin, stdout=out, cwd=cwd)
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                raise subprocess.CalledProcessError(child.returncode, command)
            return Run(wall, usage.ru_utime + usage.ru_stime)
        finally:
            if stdout_path:
                out.close()


def build_floor(directory):
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        return None
    floor = os.path.join(directory, "floor")
    subprocess.run([cc, "-O2", "-o", floor, os.path.join(BENCH, "floor.c")], check=True)
    return floor


def interleaved(tasks, runs):
    """Runs every task once a round, `runs` rounds, each round starting one task
    later than the one before, so that no task always follows the same one;
    gives name -> list of seconds."""
    times = {name: [] for name in tasks}
    names = list(tasks)
    for round_number in range(runs):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            times[name].append(tasks[name]())
    return times


def paired_ratio(times, name, base, kind="wall"):
    """The median over the rounds of one task's time over another's in the same round."""
    return statistics.median(getattr(a, kind) / getattr(b, kind) for a, b in zip(times[name], times[base]))


def ratio_text(times, name, base):
    """The wall ratio, and beside it the CPU-time ratio, which a loaded machine moves less."""
    return f"{paired_ratio(times, name, base):8.2f}  (CPU time {paired_ratio(times, name, base, 'cpu'):.2f})"


def same_file(a, b):
    with open(a, "rb") as one, open(b, "rb") as other:
        return one.read() == other.read()


def wall_section(rowcast, floor, directory, listing, lines, runs, csv):
    """Wall times of one listing, with the floors where they do the same job."""
    input_path = make_input(directory, listing, lines)
    modes = rowcast_modes(rowcast, listing, csv)
    if not modes:
        return
    tasks = {}
    for name, command in modes.items():
        tasks["rowcast " + name] = (lambda c=command: timed(c, input_path, directory))
    floors = floor and listing != "csv"
    if floors:
        tasks["C floor"] = lambda: timed([floor, "floor"], input_path, directory)
        tasks["C safe floor (-s)"] = lambda: timed([floor, "-s", "floor"], input_path, directory)
    elif floor:
        tasks["C CSV floor (-q)"] = lambda: timed([floor, "-q", "floor"], input_path, directory)
    awk = shutil.which("mawk") or shutil.which("awk")
    awk_name = os.path.basename(awk) + " one-liner" if awk else None
    if awk and listing == "listing":
        tasks[awk_name] = lambda: timed([awk, AWK_PROGRAM], input_path, directory, os.path.join(directory, "awk.out"))
    times = interleaved(tasks, runs)
    print(f"\n  wall, {lines:,} lines, median of {runs} interleaved runs:")
    for name, values in times.items():
        print(f"    {name:34} {statistics.median(run.wall for run in values):8.3f} s"
              f"  (CPU {statistics.median(run.cpu for run in values):.3f} s)")
    if floors:
        print(f"    plain loop / C floor:             {ratio_text(times, 'rowcast plain loop', 'C floor')}")
        print(f"    safe mode / C safe floor:         "
              f"{ratio_text(times, 'rowcast safe mode (-s)', 'C safe floor (-s)')}")
        print(f"    safe mode / plain loop:           "
              f"{ratio_text(times, 'rowcast safe mode (-s)', 'rowcast plain loop')}")
        # The floors write rowcast's bytes: check them on this listing.
        same = []
        for rowcast_mode, floor_args in (("plain loop", []), ("safe mode (-s)", ["-s"])):
            timed(modes[rowcast_mode], input_path, directory)
            timed([floor] + floor_args + ["floor"], input_path, directory)
            same.append(same_file(os.path.join(directory, "dir.DBF"), os.path.join(directory, "floor.DBF")))
        print(f"    floor tables identical to rowcast's: plain {'yes' if same[0] else 'NO'},"
              f" safe {'yes' if same[1] else 'NO'}")
    if awk_name in times:
        timed(modes["plain loop"], input_path, directory)
        with open(os.path.join(directory, "dir.DBF"), "rb") as table, \
                open(os.path.join(directory, "awk.out"), "rb") as out:
            same = table.read()[HEADER_LENGTH:-1] == out.read()
        print(f"    {awk_name} / plain loop:       {ratio_text(times, awk_name, 'rowcast plain loop')}"
              f"  (awk records identical: {'yes' if same else 'NO'})")
    if listing == "csv" and floor:
        print(f"    -Q plain loop / C CSV floor:      "
              f"{ratio_text(times, 'rowcast -Q plain loop', 'C CSV floor (-q)')}")
        timed(modes["-Q plain loop"], input_path, directory)
        timed([floor, "-q", "floor"], input_path, directory)
        same = same_file(os.path.join(directory, "dir.DBF"), os.path.join(directory, "floor.DBF"))
        print(f"    CSV floor table identical to rowcast -Q's: {'yes' if same else 'NO'}")
    if listing == "csv":
        # The CSV cells hold the listing's values: the same job as the plain loop there.
        plain_input = make_input(directory, "listing", lines)
        plain = rowcast_modes(rowcast, "listing", csv)["plain loop"]
        pair = {"-Q": lambda: timed(modes["-Q plain loop"], input_path, directory),
                "plain": lambda: timed(plain, plain_input, directory)}
        if floor:
            pair["floor"] = lambda: timed([floor, "floor"], plain_input, directory)
        times = interleaved(pair, runs)
        print(f"    -Q plain loop / plain loop on the listing: {ratio_text(times, '-Q', 'plain')}")
        if floor:
            print(f"    -Q plain loop / C floor on the listing:    {ratio_text(times, '-Q', 'floor')}")


def peak_rss_kib(command, listing, lines, directory):
    """The run's peak RSS with the listing fed through a pipe (no file of 10^7 lines)."""
    def feed(pipe):
        try:
            write_listing(lines, pipe, listing)
        except BrokenPipeError:
            pass
        finally:
            pipe.close()

    if os.path.exists("/usr/bin/time"):
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + command, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=directory)
        feeder = threading.Thread(target=feed, args=(child.stdin,))
        feeder.start()
        err = child.stderr.read().decode()
        child.wait()
        feeder.join()
        return int(err.strip().splitlines()[-1])
    # getrusage would count the Python that forks the child, so the child's own
    # high-water mark is read from /proc while it runs; it only grows.
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, cwd=directory)
    feeder = threading.Thread(target=feed, args=(child.stdin,))
    feeder.start()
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
    feeder.join()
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


def per_line(command, listing, directory):
    large, small = make_input(directory, listing, 11_000), make_input(directory, listing, 1_000)
    return (instructions(command, large, directory) - instructions(command, small, directory)) / 10_000


def instruction_section(rowcast, floor, directory, listing, csv, plain_listing):
    print("\n  instructions per line (callgrind, 11,000 lines less 1,000, / 10,000):")
    counts = {}
    commands = dict(rowcast_modes(rowcast, listing, csv))
    if floor and listing != "csv":
        commands["C floor"] = [floor, "floor"]
        commands["C safe floor (-s)"] = [floor, "-s", "floor"]
    elif floor:
        commands["C CSV floor (-q)"] = [floor, "-q", "floor"]
    for name, command in commands.items():
        counts[name] = per_line(command, listing, directory)
        print(f"    {name:34} {counts[name]:8.0f}")
    if listing == "csv" and plain_listing:
        print(f"    -Q plain loop / plain loop on the listing: {counts['-Q plain loop'] / plain_listing:6.2f}")
    return counts


def system_calls(command, stdin_path, directory):
    """System calls of one run, as strace -f -c counts them."""
    out_file = os.path.join(directory, "strace.out")
    with open(stdin_path, "rb") as stdin:
        subprocess.run(["strace", "-f", "-c", "-o", out_file] + command, stdin=stdin,
                       stdout=subprocess.DEVNULL, cwd=directory, check=True)
    with open(out_file) as summary:
        total = [line for line in summary if line.split()[-1:] == ["total"]]
    return int(total[0].split()[3])   # % time, seconds, usecs/call, calls


def calls_per_line(command, listing, directory):
    large, small = make_input(directory, listing, 11_000), make_input(directory, listing, 1_000)
    return (system_calls(command, large, directory) - system_calls(command, small, directory)) / 10_000


def compare(rowcast, other, directory, lines, runs, only):
    """Both binaries interleaved, rowcast's wall over OTHER's. A round runs them
    in the order A B B A, which cancels a drift of the machine's speed and any
    cost of going first; its ratio is A's two times over B's two."""
    print(f"rowcast: {rowcast}\nother:   {other}")
    print(f"{lines:,} lines a listing; {runs} rounds of 4 interleaved runs (A B B A); ratio = the median"
          f" over the rounds of rowcast's time / other's, with its quartiles")
    csv = has_csv_option(rowcast) and has_csv_option(other)
    print(f"\n{'':38} {'rowcast s':>10} {'other s':>10} {'ratio':>7} {'quartiles':>15}")
    for listing in LISTINGS:
        mine, theirs = rowcast_modes(rowcast, listing, csv), rowcast_modes(other, listing, csv)
        if not mine:
            print(f"{listing}: skipped (no -Q in both binaries)")
            continue
        input_path = make_input(directory, listing, lines)
        for name in mine:
            if only and not any(word in f"{listing}: {name}" for word in only):
                continue
            a, b, ratios, cpu_ratios = [], [], [], []
            for _ in range(runs):
                first = timed(mine[name], input_path, directory)
                b.append(timed(theirs[name], input_path, directory))
                b.append(timed(theirs[name], input_path, directory))
                a.extend([first, timed(mine[name], input_path, directory)])
                ratios.append((a[-1].wall + a[-2].wall) / (b[-1].wall + b[-2].wall))
                cpu_ratios.append((a[-1].cpu + a[-2].cpu) / (b[-1].cpu + b[-2].cpu))
            quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
            print(f"{listing + ': ' + name:38} {statistics.median(r.wall for r in a):10.3f}"
                  f" {statistics.median(r.wall for r in b):10.3f}"
                  f" {statistics.median(ratios):7.3f} {quartiles[0]:7.3f}-{quartiles[2]:.3f}")
            quartiles = statistics.quantiles(cpu_ratios, n=4) if len(cpu_ratios) > 1 else [cpu_ratios[0]] * 3
            print(f"{'  CPU time (user + system)':38} {statistics.median(r.cpu for r in a):10.3f}"
                  f" {statistics.median(r.cpu for r in b):10.3f}"
                  f" {statistics.median(cpu_ratios):7.3f} {quartiles[0]:7.3f}-{quartiles[2]:.3f}")
            # The counts that the load does not move, beside the wall times.
            if shutil.which("valgrind"):
                x, y = per_line(mine[name], listing, directory), per_line(theirs[name], listing, directory)
                print(f"{'  instructions a line (callgrind)':38} {x:10.0f} {y:10.0f} {x / y:7.3f}")
            if shutil.which("strace"):
                x, y = calls_per_line(mine[name], listing, directory), calls_per_line(theirs[name], listing, directory)
                print(f"{'  system calls a 1,000 lines (strace)':38} {1000 * x:10.1f} {1000 * y:10.1f}"
                      f" {x / y if y else float('nan'):7.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(BENCH)
    parser.add_argument("--rowcast", default=os.path.join(root, "build", "rowcast"))
    parser.add_argument("--compare", metavar="OTHER_ROWCAST",
                        help="time OTHER_ROWCAST interleaved with --rowcast and print the ratios only")
    parser.add_argument("--only", action="append", metavar="WORD",
                        help="with --compare: only the runs whose name ('listing: plain loop') holds WORD; repeatable")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--big-lines", type=int, default=10_000_000, help="second size for peak RSS; 0 skips it")
    parser.add_argument("--no-wall", action="store_true", help="skip the wall times (instructions and RSS only)")
    parser.add_argument("--workdir", help="where inputs and tables go (default: a new temporary directory)")
    args = parser.parse_args()
    rowcast = os.path.abspath(args.rowcast)
    directory = args.workdir or tempfile.mkdtemp(prefix="rowcast-bench-")
    os.makedirs(directory, exist_ok=True)
    try:
        if args.compare:
            compare(rowcast, os.path.abspath(args.compare), directory, args.lines, args.runs, args.only)
            return
        csv = has_csv_option(rowcast)
        floor = build_floor(directory)
        print(f"rowcast: {rowcast}")
        print(f"fields: {' '.join(FIELDS)}")
        print(f"C floor: {'bench/floor.c, cc -O2' if floor else 'no C compiler: skipped'}")
        if not shutil.which("valgrind"):
            print("valgrind not found: no instruction counts")
        plain_listing = None
        for listing in LISTINGS:
            print(f"\n== {listing} ==")
            if listing == "csv" and not csv:
                print("  skipped: this rowcast has no -Q (CSV cutting)")
                continue
            if shutil.which("valgrind"):
                counts = instruction_section(rowcast, floor, directory, listing, csv, plain_listing)
                if listing == "listing":
                    plain_listing = counts["plain loop"]
            if not args.no_wall:
                wall_section(rowcast, floor, directory, listing, args.lines, args.runs, csv)
            print(f"\n  peak RSS of the {'-Q ' if listing == 'csv' else ''}plain loop (KiB):")
            plain = rowcast_modes(rowcast, listing, csv)["-Q plain loop" if listing == "csv" else "plain loop"]
            for lines in [args.lines] + ([args.big_lines] if args.big_lines else []):
                print(f"    {lines:>12,} lines: {peak_rss_kib(plain, listing, lines, directory)}")
            for table in ("dir.DBF", "wide.DBF", "floor.DBF"):
                if os.path.exists(os.path.join(directory, table)):
                    os.remove(os.path.join(directory, table))

        if shutil.which("strace"):
            # Safe mode checkpoints after every eighth record; it drops the first line.
            large, small = make_input(directory, "listing", 80_001), make_input(directory, "listing", 8_001)
            safe = rowcast_modes(rowcast, "listing", csv)["safe mode (-s)"]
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
