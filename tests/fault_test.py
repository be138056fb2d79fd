#!/usr/bin/python3
"""Fault test: runs that meet a closed standard stream, a signal, a broken
pipe, a kill, a file size limit or a lack of memory leave only tables that
open, with a header that counts the whole records on disk and nothing torn.

    /usr/bin/python3 tests/fault_test.py [--kill9] [--no-memory-limit] <rowcast>

--kill9 adds 100 runs in safe mode and 25 without it killed with SIGKILL at
random moments.
--no-memory-limit leaves out the address space limit, which a build with
AddressSanitizer cannot run under.
The file size limit is set at every byte offset of a table of 20-byte records,
and near every record end and page boundary (every 61st byte elsewhere) of a
table of 600-byte records; --every-offset takes every byte of that one too,
--sampled fewer of both, for a build whose every start is slow.
A real full disk needs root, to mount a small tmpfs; elsewhere it is skipped.

Prints one line per test and "N passed, M failed, K skipped"; exits 1 when a
test fails.
"""

import fcntl
import multiprocessing
import os
import random
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback

try:
    import dbfread
except ImportError:  # the layout checks below still run
    dbfread = None

TIME_LIMIT = 10.0
HEADER_SIZE = 32
DESCRIPTOR_SIZE = 32
END_MARK = 0x1A
MEMO_BLOCK = 512
CHECKPOINT_INTERVAL = 8
NOTED_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
FATAL = b"Fatal error.\n"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def shell_status(returncode):
    """The status as a shell shows it: 128 + n for a death by signal n."""
    return 128 - returncode if returncode < 0 else returncode


def default_signals():
    """In the child: the signals rowcast notes start with their default
    action, whatever the test itself was started with."""
    for number in NOTED_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


class Table:
    def __init__(self, path):
        data = open(path, "rb").read()
        name = os.path.basename(path)
        expect(len(data) >= HEADER_SIZE, "%s: %d bytes, shorter than a header" % (name, len(data)))
        expect(data[0] in (0x03, 0x83), "%s: version byte %#x" % (name, data[0]))
        self.count, self.header_length, self.record_length = struct.unpack_from("<IHH", data, 4)
        expect(len(data) >= self.header_length,
               "%s: %d bytes, header length %d" % (name, len(data), self.header_length))
        width = 0
        position = HEADER_SIZE
        self.fields = []   # (type letter, offset in the record, width)
        while position < self.header_length and data[position] != 0x0D:
            descriptor = data[position:position + DESCRIPTOR_SIZE]
            expect(len(descriptor) == DESCRIPTOR_SIZE and chr(descriptor[11]) in "CDLMN",
                   "%s: a torn field descriptor at %d" % (name, position))
            self.fields.append((chr(descriptor[11]), 1 + width, descriptor[16]))
            width += descriptor[16]
            position += DESCRIPTOR_SIZE
        expect(position in (self.header_length - 1, self.header_length - 2),
               "%s: header terminator at %d, header length %d" % (name, position, self.header_length))
        expect(self.record_length == 1 + width,
               "%s: record length %d, fields %d wide" % (name, self.record_length, width))
        self.name = name
        self.path = path
        self.body = data[self.header_length:]

    def records(self, body, unwritten_after=None):
        """The whole records of the body; each starts with the deletion flag, a
        space. Past record `unwritten_after` a record may also be one that a
        kill caught before its first page was written: it starts with a zero
        byte, which readers pass over, or with the end mark that was there, where
        they stop."""
        expect(len(body) % self.record_length == 0,
               "%s: a partial record: %d bytes after the header, records of %d"
               % (self.name, len(body), self.record_length))
        whole = len(body) // self.record_length
        for i in range(whole):
            flag = body[i * self.record_length]
            unwritten = unwritten_after is not None and i >= unwritten_after and flag in (0, END_MARK)
            expect(flag == 0x20 or unwritten, "%s: record %d starts with %#x" % (self.name, i + 1, flag))
        return whole


def check_complete(path):
    """A completed table: the header counts every record, the end mark follows
    them and nothing else. Gives the record count."""
    table = Table(path)
    expect(table.body[-1:] == bytes([END_MARK]), "%s: no end mark" % table.name)
    whole = table.records(table.body[:-1])
    expect(whole == table.count,
           "%s: the header counts %d records, %d are on disk" % (table.name, table.count, whole))
    if dbfread is not None:
        read = list(dbfread.DBF(path, ignore_missing_memofile=True, raw=True))
        expect(len(read) == table.count, "%s: dbfread finds %d records" % (table.name, len(read)))
    return table.count


def check_killed(path):
    """A safe-mode table killed at any moment: its header counts at most eight
    records fewer than the whole ones on disk, and none is torn."""
    table = Table(path)
    body = table.body
    if len(body) % table.record_length == 1 and body[-1] == END_MARK:
        body = body[:-1]
    whole = table.records(body, unwritten_after=table.count)
    expect(table.count <= whole <= table.count + CHECKPOINT_INTERVAL,
           "%s: the header counts %d records, %d are on disk" % (table.name, table.count, whole))
    return whole


def check_memo(path, table_path=None):
    """A memo file left whole: blocks of 512 bytes up to its next free one,
    which bytes 0-3 name, and nothing after. Every memo value that a counted
    record of its table names lies before it, ending with two bytes 26.
    Gives the next free block."""
    data = open(path, "rb").read()
    name = os.path.basename(path)
    expect(len(data) >= MEMO_BLOCK and data[4:MEMO_BLOCK] == bytes(MEMO_BLOCK - 4),
           "%s: %d bytes, no memo file's first block" % (name, len(data)))
    next_free = struct.unpack_from("<I", data)[0]
    expect(len(data) == MEMO_BLOCK * next_free,
           "%s: %d bytes, its next free block %d" % (name, len(data), next_free))
    if table_path is None or not os.path.exists(table_path):
        return next_free
    table = Table(table_path)
    for i in range(table.count):
        record = table.body[i * table.record_length:(i + 1) * table.record_length]
        for letter, offset, width in table.fields:
            value = record[offset:offset + width]
            if letter != "M" or value.strip() == b"":
                continue
            block = int(value)
            expect(1 <= block < next_free and data.find(b"\x1a\x1a", MEMO_BLOCK * block) != -1,
                   "%s: record %d names block %d, the next free is %d" % (name, i + 1, block, next_free))
    return next_free


class Workdir:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="rowcast-fault-")
        self.root = self.dir.name

    def path(self, name):
        return os.path.join(self.root, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def tables(self):
        return sorted(n for n in os.listdir(self.root) if n.upper().endswith(".DBF"))

    def check_files(self):
        """Every table and memo file left behind opens; a memo file covers
        the values its table's records name."""
        counts = {}
        for name in os.listdir(self.root):
            if name.upper().endswith(".DBF"):
                counts[name] = check_complete(self.path(name))
            elif name.upper().endswith(".DBT"):
                check_memo(self.path(name), self.path(name[:-1] + ("f" if name[-1] == "t" else "F")))
        return counts


def run(rowcast, workdir, args, stdin=b"", preexec=None, env=None):
    """Runs rowcast to its end; gives (shell status, stdout, stderr)."""
    def setup():
        default_signals()
        if preexec is not None:
            preexec()
    proc = subprocess.run([rowcast] + args, cwd=workdir.root, input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TIME_LIMIT, preexec_fn=setup, env=env)
    return shell_status(proc.returncode), proc.stdout, proc.stderr


def lines(count, text=b"line%d"):
    return b"".join(text % i + b"\n" for i in range(count))


# Closed standard streams: a table must never take descriptor 0, 1 or 2.

def closing(fd):
    return lambda: os.close(fd)


def test_closed_streams(rowcast):
    cases = [
        # (what, args, stdin, files, closed fd, records)
        ("standard output closed, lines echoed", ["-v", "x,c,5", "t"],
         b"aaa\nbbb\nccc\n", {}, 1, 2),
        ("standard error closed, WAIT prompts", ["-fjob", "t"], b"k",
         {"job.DEF": b"x,c,5\n#wait\n#input data\n", "data": b"aaa\nbbb\n"}, 2, 2),
        ("standard input closed", ["x,c,5", "t"], None, {}, 0, 0),
    ]
    for what, args, stdin, files, fd, records in cases:
        workdir = Workdir()
        for name, data in files.items():
            workdir.write(name, data)
        status, _, err = run(rowcast, workdir, args, stdin=stdin if stdin is not None else b"",
                             preexec=closing(fd))
        expect(status == 0, "%s: status %d, stderr %r" % (what, status, err))
        counts = workdir.check_files()
        expect(counts == {"t.DBF": records}, "%s: tables %r" % (what, counts))


# Signals: the table is completed and the run ends with status 128 + n.

def state_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wchan_of(pid):
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read()
    except OSError:
        return ""


def wait_until_reading(proc):
    """Waits until rowcast sleeps in a read of its (empty) input pipe."""
    deadline = time.monotonic() + TIME_LIMIT
    while time.monotonic() < deadline:
        expect(proc.poll() is None, "rowcast ended early, status %s" % proc.returncode)
        wchan = wchan_of(proc.pid)
        # It sleeps in the read itself, or in the wait for input before it.
        if state_of(proc.pid) == "S" and (wchan in ("", "0") or "pipe" in wchan or "poll" in wchan):
            return
        time.sleep(0.005)
    raise Failure("rowcast never waited for input")


def finish(proc):
    try:
        out, err = proc.communicate(timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise Failure("rowcast still runs after the signal")
    # A noted signal ends the run with an exit status of 128 + n, not by the signal.
    return proc.returncode, out, err


def test_signal_while_reading_a_pipe(rowcast):
    cases = [
        # (signal, args, records from 300 lines)
        (signal.SIGINT, ["x,c,8", "t"], 300),
        (signal.SIGTERM, ["x,c,8", "t"], 300),
        (signal.SIGHUP, ["x,c,8", "t"], 300),
        (signal.SIGTERM, ["-s", "x,c,8", "t"], 299),  # the filtered loop drops the first line
    ]
    for number, args, records in cases:
        what = "%s with %s" % (signal.Signals(number).name, " ".join(args))
        workdir = Workdir()
        proc = subprocess.Popen([rowcast] + args, cwd=workdir.root, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=default_signals)
        try:
            proc.stdin.write(lines(300))
            proc.stdin.flush()  # and held open: rowcast waits for more
            wait_until_reading(proc)
            proc.send_signal(number)
            status, out, err = finish(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        expect(status == 128 + number, "%s: status %d" % (what, status))
        expect(out == b"" and err == b"", "%s: prints %r %r" % (what, out, err))
        counts = workdir.check_files()
        expect(counts == {"t.DBF": records}, "%s: tables %r" % (what, counts))


def children_of(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(p) for p in f.read().split()]


def test_signal_while_a_command_runs(rowcast):
    workdir = Workdir()
    workdir.write("job.DEF", b"x,c,5\n#inline\nhead\naaa\nbbb\n#end\n#run exec sleep 30\n#echo not reached\n")
    proc = subprocess.Popen([rowcast, "-fjob", "t"], cwd=workdir.root, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=default_signals)
    command = []
    try:
        deadline = time.monotonic() + TIME_LIMIT
        while not command and time.monotonic() < deadline:
            command = children_of(proc.pid)
            time.sleep(0.005)
        expect(command, "RUN started no command")
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("rowcast waits for the command after the signal")
    finally:
        for pid in command:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        out = proc.stdout.read()  # the command held it open until now
        proc.stdout.close()
        proc.stderr.close()
    status = proc.returncode
    expect(status == 128 + signal.SIGTERM, "status %d" % status)
    expect(b"not reached" not in out, "the script went on: %r" % out)
    counts = workdir.check_files()
    expect(counts == {"t.DBF": 3}, "tables %r" % counts)


def test_broken_pipe_on_standard_output(rowcast):
    """rowcast -v x,c,8 t <data | head -1"""
    workdir = Workdir()
    workdir.write("data", lines(20000))
    with open(workdir.path("data"), "rb") as data:
        proc = subprocess.Popen([rowcast, "-v", "x,c,8", "t"], cwd=workdir.root, stdin=data,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=default_signals)
        first = proc.stdout.readline()
        proc.stdout.close()
        try:
            err = proc.stderr.read()
            proc.wait(timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise Failure("rowcast still runs into the closed pipe")
        finally:
            proc.stderr.close()
    expect(first == b"X\t\tC\t\t8\n", "first line %r" % first)
    status = proc.returncode
    expect(status == 128 + signal.SIGPIPE, "status %d, stderr %r" % (status, err))
    counts = workdir.check_files()
    expect(list(counts) == ["t.DBF"] and 0 < counts["t.DBF"] < 19999, "tables %r" % counts)


def wait_until_blocked(proc, where):
    """Waits until rowcast sleeps in the kernel at a place whose name holds
    `where`, or one of the names in it when it is a tuple."""
    places = (where,) if isinstance(where, str) else where
    deadline = time.monotonic() + TIME_LIMIT
    while time.monotonic() < deadline:
        expect(proc.poll() is None, "rowcast ended early, status %s" % proc.returncode)
        if state_of(proc.pid) == "S" and any(place in wchan_of(proc.pid) for place in places):
            return
        time.sleep(0.005)
    raise Failure("rowcast never blocked in %s" % where)


def test_signal_ends_a_blocked_run_at_once(rowcast):
    """A SIGTERM ends the run within a second, with the table complete,
    whether rowcast waits for input on a silent pipe or for a reader of its
    full standard output: rowcast -v -ibig s,c,40 t | sleep 8"""
    workdir = Workdir()
    workdir.write("big", lines(200000, b"a rather long line of text, number %d"))
    cases = [
        # (what, args, input from the file big?, wait channel, records)
        ("silent input pipe", ["x,c,8", "t"], False, "", 0),
        ("silent input pipe, filtered loop", ["-v", "x,c,8", "t"], False, "", 0),
        ("full standard output", ["-v", "-ibig", "s,c,40", "t"], True, "pipe_write", None),
        # A socket that nobody reads blocks a write just as a pipe does.
        ("full standard output on a socket", ["-v", "-ibig", "s,c,40", "t"], True, "sock", None),
    ]
    for what, args, from_file, where, records in cases:
        for name in workdir.tables():
            os.remove(workdir.path(name))
        input_end = None
        stdin = subprocess.DEVNULL
        if not from_file:
            stdin, input_end = os.pipe()   # held open and silent
        stdout, unread = subprocess.PIPE, None
        if where == "sock":
            unread, stdout = socket.socketpair()
        proc = subprocess.Popen([rowcast] + args, cwd=workdir.root, stdin=stdin,
                                stdout=stdout, stderr=subprocess.PIPE,
                                preexec_fn=default_signals)
        if input_end is not None:
            os.close(stdin)
        if unread is not None:
            stdout.close()
        try:
            if where:
                wait_until_blocked(proc, where)
            else:
                wait_until_reading(proc)
            sent = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                raise Failure("%s: rowcast still runs after the signal" % what)
            took = time.monotonic() - sent
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if unread is not None:
                unread.close()
            else:
                proc.stdout.close()
            proc.stderr.close()
            if input_end is not None:
                os.close(input_end)
        expect(took < 1.0, "%s: the run took %.2f s to end" % (what, took))
        expect(proc.returncode == 128 + signal.SIGTERM, "%s: status %d" % (what, proc.returncode))
        counts = workdir.check_files()
        expect(list(counts) == ["t.DBF"], "%s: tables %r" % (what, counts))
        if records is not None:
            expect(counts["t.DBF"] == records, "%s: %d records" % (what, counts["t.DBF"]))


def pipe_capacity(fd):
    return fcntl.fcntl(fd, getattr(fcntl, "F_GETPIPE_SZ", 1032))


# Two records from an inline block, then the state the signal meets; a command
# that would start after it leaves the file "started".
SCRIPT_HEAD = b"#file t\nn,c,5\n#inline\naaa\nbbb\n#end\n"
FILL_STDOUT = b"#run head -c %d /dev/zero\n"
FILL_STDERR = b"#run head -c %d /dev/zero >&2\n"
START_COMMAND = b"#run touch started\n"
# A FIFO with no writer: the open of it waits, or the poll that stands for it.
WAITING_FOR_A_WRITER = ("wait_for_partner", "fifo", "poll")


def test_signal_ends_every_wait(rowcast):
    """A SIGTERM ends the run within a second, with status 143 and the table
    complete, in every state where rowcast waits, and no command starts after
    it: WAIT about to prompt while standard output and standard error are both
    full pipes, a RUN or a PIPE about to start while standard output is full,
    and the open of an input FIFO that no process writes, named by -i or
    INPUT, or of a script FIFO."""
    cases = [
        # (what, args, script with %d for a pipe's capacity, full stdout, full stderr, wait channels, records)
        ("WAIT with standard output and standard error full", ["-fjob"],
         SCRIPT_HEAD + FILL_STDOUT + FILL_STDERR + b"#echo hello\n#wait\n" + START_COMMAND,
         True, True, "pipe_write", 2),
        ("a RUN after the signal, standard output full", ["-fjob"],
         SCRIPT_HEAD + FILL_STDOUT + b"#echo hello\n" + START_COMMAND, True, False, "pipe_write", 2),
        ("a PIPE after the signal, standard output full", ["-fjob"],
         SCRIPT_HEAD + FILL_STDOUT + b"#echo hello\n#pipe touch started\n", True, False, "pipe_write", 2),
        ("-i names a FIFO with no writer", ["-iin.fifo", "n,c,5", "t"], None,
         False, False, WAITING_FOR_A_WRITER, 0),
        ("INPUT names a FIFO with no writer", ["-fjob"],
         SCRIPT_HEAD + b"#input in.fifo\n" + START_COMMAND, False, False, WAITING_FOR_A_WRITER, 2),
        ("-f names a FIFO with no writer", ["-fin.fifo", "t"], None, False, False, WAITING_FOR_A_WRITER, 0),
    ]
    for what, args, script, full_stdout, full_stderr, where, records in cases:
        workdir = Workdir()
        os.mkfifo(workdir.path("in.fifo"))
        held = []   # the read ends of the full pipes, held open and never read
        streams = {}
        for name, full in (("stdout", full_stdout), ("stderr", full_stderr)):
            if full:
                read_end, write_end = os.pipe()
                held.append(read_end)
                streams[name] = write_end
            else:
                streams[name] = subprocess.DEVNULL
        if script is not None:
            capacity = pipe_capacity(streams["stdout"]) if full_stdout else 0
            fill = {FILL_STDOUT: FILL_STDOUT % capacity}
            if full_stderr:
                fill[FILL_STDERR] = FILL_STDERR % pipe_capacity(streams["stderr"])
            for line, filled in fill.items():
                script = script.replace(line, filled)
            workdir.write("job.DEF", script)
        # Every command rowcast starts inherits this pipe's write end, so its
        # end shows once rowcast and every command it started are gone.
        gone, holder = os.pipe()
        proc = subprocess.Popen([rowcast] + args, cwd=workdir.root, stdin=subprocess.DEVNULL,
                                stdout=streams["stdout"], stderr=streams["stderr"],
                                pass_fds=(holder,), preexec_fn=default_signals)
        os.close(holder)
        for stream in streams.values():
            if stream != subprocess.DEVNULL:
                os.close(stream)
        try:
            wait_until_blocked(proc, where)
            sent = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                raise Failure("%s: rowcast still runs after the signal" % what)
            took = time.monotonic() - sent
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            for fd in held:
                os.close(fd)
            ready, _, _ = select.select([gone], [], [], TIME_LIMIT)
            os.close(gone)
        expect(ready, "%s: a command still runs after rowcast ended" % what)
        expect(took < 1.0, "%s: the run took %.2f s to end" % (what, took))
        expect(proc.returncode == 128 + signal.SIGTERM, "%s: status %d" % (what, proc.returncode))
        expect(not os.path.exists(workdir.path("started")), "%s: a command started after the signal" % what)
        counts = workdir.check_files()
        expect(counts == {"t.DBF": records}, "%s: tables %r" % (what, counts))


def test_signal_as_a_fifo_is_opened(rowcast):
    """A signal that comes as the open of an input FIFO begins, sent by strace
    on the entry of that open, ends the run with status 143 and no message."""
    if shutil.which("strace") is None:
        raise Skip("skipped: no strace")
    if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise Skip("skipped: strace cannot trace here")
    cases = [
        # (what, args, script, records)
        ("-i", ["-iin.fifo", "n,c,5", "t"], None, 0),
        ("INPUT", ["-fjob"], SCRIPT_HEAD + b"#input in.fifo\n", 2),
    ]
    for what, args, script, records in cases:
        workdir = Workdir()
        os.mkfifo(workdir.path("in.fifo"))
        if script is not None:
            workdir.write("job.DEF", script)
        # Only the opens of in.fifo are traced, and the signal comes as each begins.
        traced = ["-qq", "-o", "/dev/null", "-P", "in.fifo", "-e", "trace=openat",
                  "-e", "inject=openat:signal=SIGTERM", rowcast]
        # LeakSanitizer cannot run under a tracer; the rest of a sanitizer build can.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        try:
            status, out, _ = run("strace", workdir, traced + args, env=env)
        except subprocess.TimeoutExpired:
            raise Failure("%s: rowcast still runs after the signal" % what)
        expect(status == 128 + signal.SIGTERM, "%s: status %d" % (what, status))
        expect(out == b"", "%s: prints %r" % (what, out))
        counts = workdir.check_files()
        expect(counts == {"t.DBF": records}, "%s: tables %r" % (what, counts))


# SIGKILL cannot be caught: safe mode's checkpoints are what keeps the table.

KILLS = 100
KILL_LINES = 50000
KILLED_BEFORE = 0.8   # each kill lands before this share of the records is on disk


def test_kill9_in_safe_mode(rowcast, enabled):
    if not enabled:
        raise Skip("needs --kill9")
    workdir = Workdir()
    data_path = workdir.path("data")
    workdir.write("data", lines(KILL_LINES, b"record %d"))
    args = [rowcast, "-s", "x,c,14", "t"]
    header_length = HEADER_SIZE + DESCRIPTOR_SIZE + 1

    def start():
        data = open(data_path, "rb")
        proc = subprocess.Popen(args, cwd=workdir.root, stdin=data, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=default_signals)
        data.close()
        return proc

    def size_of(table):
        try:
            return os.stat(table).st_size
        except FileNotFoundError:
            return 0

    def reached(proc, table, size):
        """Waits until the table holds `size` bytes; false when the run ended
        first. The file is watched without a pause, so the kill follows the
        run's own progress, however fast the machine runs it."""
        deadline = time.monotonic() + TIME_LIMIT
        while time.monotonic() < deadline:
            if size_of(table) >= size:
                return True
            if proc.poll() is not None:
                return False
            time.sleep(0)
        raise Failure("the table never reached %d bytes in %.0f s" % (size, TIME_LIMIT))

    table = workdir.path("t.DBF")
    proc = start()
    proc.wait(timeout=60)
    expect(check_complete(table) == KILL_LINES - 1, "the run without a kill")
    records_size = os.path.getsize(table) - header_length
    rng = random.Random(8)
    killed = 0
    for i in range(KILLS):
        os.remove(table)
        proc = start()
        # A kill before the header is on disk can leave only what create and
        # the first write managed; after it, anywhere in the records.
        if reached(proc, table, header_length):
            target = header_length + int(rng.uniform(0, KILLED_BEFORE) * records_size)
            if reached(proc, table, target):
                proc.send_signal(signal.SIGKILL)
        proc.wait()
        if proc.returncode == -signal.SIGKILL:
            killed += 1
        try:
            check_killed(table)
        except Failure as failure:
            raise Failure("kill %d: %s" % (i + 1, failure))
    expect(killed >= KILLS // 2, "only %d of %d runs were killed before their end" % (killed, KILLS))


# Without safe mode every write of records ends on a whole record, with the
# end mark and then the record count after it: a kill leaves a table that
# counts the records of its last whole write, and nothing after them that a
# reader of the count would take.

PLAIN_KILLS = 25
PLAIN_KILL_LINES = 200000
WRITE_SIZE = 512 * 1024   # a write of records: at most this and one record more


def test_kill9_plain_runs(rowcast, enabled):
    if not enabled:
        raise Skip("needs --kill9")
    workdir = Workdir()
    data_path = workdir.path("data")
    workdir.write("data", lines(PLAIN_KILL_LINES, b"record %d"))
    table_path = workdir.path("t.DBF")
    header_length = HEADER_SIZE + DESCRIPTOR_SIZE + 1
    record_length = 15
    records_size = PLAIN_KILL_LINES * record_length
    rng = random.Random(9)
    killed = 0
    for i in range(PLAIN_KILLS):
        if os.path.exists(table_path):
            os.remove(table_path)
        with open(data_path, "rb") as data:
            proc = subprocess.Popen([rowcast, "-u", "x,c,14", "t"], cwd=workdir.root, stdin=data,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=default_signals)
        target = header_length + int(rng.uniform(0, 0.9) * records_size)
        deadline = time.monotonic() + TIME_LIMIT
        while proc.poll() is None and time.monotonic() < deadline:
            if os.path.exists(table_path) and os.path.getsize(table_path) >= target:
                proc.send_signal(signal.SIGKILL)
                break
            time.sleep(0)
        proc.wait()
        killed += proc.returncode == -signal.SIGKILL
        case = "kill %d at %d bytes" % (i + 1, target)
        table = Table(table_path)
        on_disk = len(table.body) // table.record_length
        expect(table.count <= on_disk, "%s: the header counts %d records, %d are on disk"
               % (case, table.count, on_disk))
        expect(on_disk - table.count <= WRITE_SIZE // table.record_length + 1,
               "%s: the header counts %d records of the %d on disk" % (case, table.count, on_disk))
        if table.count < on_disk:
            counted_end = table.count * table.record_length
            # The end mark of the last whole write, or the first record of the next.
            expect(table.body[counted_end] in (END_MARK, 0x20), "%s: %#x after the counted records"
                   % (case, table.body[counted_end]))
        if dbfread is not None:
            # dbfread stops at the end mark, not at the count: it reads the
            # counted records, and those of a write that a kill caught just
            # before its count only whole.
            read = [r["X"] for r in dbfread.DBF(table_path, raw=True)]
            wanted = [(b"record %d" % n).ljust(14) for n in range(len(read))]
            differ = [n for n, (got, want) in enumerate(zip(read, wanted)) if got != want][:1]
            expect(read == wanted and table.count <= len(read) <= on_disk,
                   "%s: dbfread reads %d records, the header counts %d; first different: %s"
                   % (case, len(read), table.count, differ and (differ[0], read[differ[0]])))
    expect(killed >= PLAIN_KILLS // 2, "only %d of %d runs were killed before their end" % (killed, PLAIN_KILLS))


# A slow pipe: the table on disk counts each line soon after it arrives, since
# the records built so far are written before a read that would wait.

SLOW_LINES = 12
SLOW_PAUSE = 0.05


def table_count(path):
    try:
        with open(path, "rb") as f:
            header = f.read(8)
    except FileNotFoundError:
        return None
    return struct.unpack_from("<I", header, 4)[0] if len(header) == 8 else None


def test_slow_pipe(rowcast):
    cases = [
        # (what, args, records after n lines, the memo file)
        ("plain loop", ["x,c,8", "t"], lambda n: n, None),
        ("filtered loop", ["-t", "x,c,8", "t"], lambda n: n - 1, None),
        ("memo text", ["-M", "x,c,8", "m,m", "t"], lambda n: n, "t.DBT"),
    ]
    for what, args, records, memo in cases:
        workdir = Workdir()
        table_path = workdir.path("t.DBF")
        proc = subprocess.Popen([rowcast, "-u"] + args, cwd=workdir.root, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_signals)
        try:
            for n in range(1, SLOW_LINES + 1):
                proc.stdin.write(b"line%d text%d\n" % (n, n))
                proc.stdin.flush()
                want = records(n)
                deadline = time.monotonic() + TIME_LIMIT
                while table_count(table_path) != want and time.monotonic() < deadline:
                    expect(proc.poll() is None, "%s: rowcast ended early" % what)
                    time.sleep(0.002)
                count = table_count(table_path)
                expect(count == want, "%s: after %d lines the table counts %s records" % (what, n, count))
                # The table on disk is complete: its end mark after the records counted.
                try:
                    check_complete(table_path)
                    if memo is not None:
                        check_memo(workdir.path(memo), table_path)
                except Failure as failure:
                    raise Failure("%s: after %d lines: %s" % (what, n, failure))
                time.sleep(SLOW_PAUSE)
            proc.stdin.close()
            status = proc.wait(timeout=TIME_LIMIT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        expect(status == 0, "%s: status %d" % (what, status))
        counts = workdir.check_files()
        expect(counts == {"t.DBF": records(SLOW_LINES)}, "%s: tables %r" % (what, counts))


# File size limits: a file that cannot take its whole header is removed, and
# a table cut inside its records keeps the records that reached the disk whole.

def file_size_limit(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


CANT_WRITE = b"Rowcast Error: Can't write file\n\a" + FATAL
PLAIN_FIELDS = ["name,c,8", "size,n,6", "when,d"]   # header 129 bytes, records 23
MEMO_FIELDS = ["name,c,8", "size,n,6", "notes,m"]   # the memo file is made at 96 bytes of header


def test_file_size_limits(rowcast):
    cases = [
        # (what, limit, args, tables left with their records, memo files left)
        ("inside the first 32 bytes", 20, PLAIN_FIELDS, {}, []),
        ("inside the field descriptors", 60, PLAIN_FIELDS, {}, []),
        ("at the header terminator", 128, PLAIN_FIELDS, {}, []),
        ("inside the records", 700, PLAIN_FIELDS, {"t.DBF": 24}, []),
        ("inside the records, safe mode", 700, ["-s"] + PLAIN_FIELDS, {"t.DBF": 24}, []),
        ("inside the header, with a memo file", 20, MEMO_FIELDS, {}, []),
        ("inside the memo file", 300, MEMO_FIELDS, {"t.DBF": 0}, []),
        ("inside the records, with a memo file", 2000, MEMO_FIELDS, {"t.DBF": 74}, ["t.DBT"]),
        # -M: each record's value takes a block, so the memo file meets the
        # limit first; the record whose value did not fit is not kept.
        ("memo text, inside a block", 2000, ["-M"] + MEMO_FIELDS, {"t.DBF": 2}, ["t.DBT"]),
        ("memo text, at a block's end", 1536, ["-M"] + MEMO_FIELDS, {"t.DBF": 2}, ["t.DBT"]),
        ("memo text, safe mode", 2000, ["-M", "-s"] + MEMO_FIELDS, {"t.DBF": 2}, ["t.DBT"]),
        # Records of 761 bytes: the memo file takes 8 values, then the table only 6 of their records.
        ("memo text, the table meets the limit too", 5000, ["-M", "notes,m", "a1,c,253", "b1,c,253", "c1,c,253"],
         {"t.DBF": 6}, ["t.DBT"]),
    ]
    stdin = lines(200, b"n%d 12 1/2/03")
    for what, limit, args, tables, memos in cases:
        workdir = Workdir()
        status, out, _ = run(rowcast, workdir, ["-u"] + args + ["t"], stdin=stdin,
                             preexec=file_size_limit(limit))
        expect(status == 1, "%s: status %d" % (what, status))
        expect(out == CANT_WRITE, "%s: stdout %r" % (what, out))
        counts = workdir.check_files()
        expect(counts == tables, "%s: tables %r" % (what, counts))
        left = sorted(n for n in os.listdir(workdir.root) if n.upper().endswith(".DBT"))
        expect(left == memos, "%s: memo files %r" % (what, left))


# Every file size limit from the first byte to the end of a table of three
# checkpoints, in safe mode and without it: what is left is no table when its
# header did not fit, with the older table's backup kept, or a complete table
# of every record that fitted whole before the limit, its end mark after them
# and nothing after that.

SWEEP_RECORDS = 3 * CHECKPOINT_INTERVAL
SWEEP_TABLES = [
    # (what, fields, header length, record length)
    ("20-byte records", ["a1,c,19"], 65, 20),
    ("600-byte records", ["a1,c,253", "b1,c,253", "c1,c,93"], 129, 600),
]
OLDER_TABLE = b"the older table\n"
PAGE_SIZE = 4096


def sweep_limits(header_length, record_length, end, stride):
    """Every limit from 0 to `end` when `stride` is 1; else every stride-th
    and each within 3 bytes of the header's end, a record's end or a page
    boundary, where the outcomes change."""
    marks = [header_length + i * record_length for i in range(SWEEP_RECORDS + 1)]
    marks += range(0, end + 1, PAGE_SIZE)
    near = {limit for mark in marks for limit in range(mark - 3, mark + 4)}
    return [limit for limit in range(end + 1) if limit % stride == 0 or limit in near]


def run_under_limit(rowcast, workdir, args, stdin, limit):
    """Runs rowcast with its file size limit at `limit`. The limit is set in
    this process around the run, which writes no file meanwhile, so the child
    starts without a preexec function: several times faster."""
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard))
    try:
        proc = subprocess.run([rowcast] + args, cwd=workdir.root, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIME_LIMIT)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
    return shell_status(proc.returncode), proc.stdout


def sweep(rowcast, what, fields, header_length, record_length, safe, stride):
    """One table in one mode under every limit of the sweep; gives the runs made."""
    workdir = Workdir()
    table, backup = workdir.path("t.DBF"), workdir.path("t.BAK")
    end = header_length + SWEEP_RECORDS * record_length + 1
    # The filtered loop of safe mode drops the first line.
    args = (["-s"] if safe else []) + fields + ["t"]
    stdin = lines(SWEEP_RECORDS + safe, b"%d")
    limits = sweep_limits(header_length, record_length, end, stride)
    for limit in limits:
        case = "%s%s, limit %d" % (what, ", safe mode" if safe else "", limit)
        for name in (table, backup):
            if os.path.exists(name):
                os.remove(name)
        workdir.write("t.DBF", OLDER_TABLE)
        status, out = run_under_limit(rowcast, workdir, args, stdin, limit)
        if limit >= end:
            expect(status == 0 and out == b"", "%s: status %d, stdout %r" % (case, status, out))
        else:
            expect(status == 1 and out == CANT_WRITE, "%s: status %d, stdout %r" % (case, status, out))
        expect(open(backup, "rb").read() == OLDER_TABLE, "%s: the backup changed" % case)
        if limit <= header_length:
            if os.path.exists(table):
                raise Failure("%s: a table of %d bytes is left" % (case, os.path.getsize(table)))
            continue
        whole = min(SWEEP_RECORDS, (limit - header_length - 1) // record_length)
        try:
            count = check_complete(table)
        except Failure as failure:
            raise Failure("%s: %s" % (case, failure))
        expect(count == whole, "%s: %d records kept, %d fitted" % (case, count, whole))
    return len(limits)


# -M under every file size limit up to a memo file of 25 blocks: each record's
# value takes one block, so the memo file meets the limit first. What is left
# is no table when not even the header of its first field fitted, with the end
# mark; a table of that field alone and no memo file when the memo file's
# first block did not fit (the memo field is not made); else the records whose
# values fitted whole, and a memo file of their blocks, its next free block
# after them.

MEMO_SWEEP_FIELDS = ["-M", "a1,c,5", "m1,m"]   # header 97 bytes, records 16
MEMO_SWEEP_FIRST_HEADER = 65                   # the header of a1 alone


def memo_sweep(rowcast, safe, stride):
    workdir = Workdir()
    table, memo = workdir.path("t.DBF"), workdir.path("t.DBT")
    end = MEMO_BLOCK * (SWEEP_RECORDS + 1)
    args = ["-u"] + (["-s"] if safe else []) + MEMO_SWEEP_FIELDS + ["t"]
    stdin = lines(SWEEP_RECORDS + safe, b"%d text")
    marks = [MEMO_SWEEP_FIRST_HEADER] + [MEMO_BLOCK * i for i in range(1, SWEEP_RECORDS + 2)]
    near = {limit for mark in marks for limit in range(mark - 3, mark + 4)}
    limits = [limit for limit in range(end + 1) if limit % stride == 0 or limit in near]
    for limit in limits:
        case = "memo text%s, limit %d" % (", safe mode" if safe else "", limit)
        for name in (table, memo):
            if os.path.exists(name):
                os.remove(name)
        status, out = run_under_limit(rowcast, workdir, args, stdin, limit)
        if limit >= end:
            expect(status == 0 and out == b"", "%s: status %d, stdout %r" % (case, status, out))
        else:
            expect(status == 1 and out == CANT_WRITE, "%s: status %d, stdout %r" % (case, status, out))
        try:
            counts = workdir.check_files()
        except Failure as failure:
            raise Failure("%s: %s" % (case, failure))
        if limit <= MEMO_SWEEP_FIRST_HEADER:
            expect(counts == {} and not os.path.exists(memo), "%s: files %r" % (case, os.listdir(workdir.root)))
        elif limit < MEMO_BLOCK:
            expect(counts == {"t.DBF": 0} and not os.path.exists(memo), "%s: tables %r, memo file %s"
                   % (case, counts, os.path.exists(memo)))
        else:
            whole = min(SWEEP_RECORDS, limit // MEMO_BLOCK - 1)
            expect(counts == {"t.DBF": whole}, "%s: tables %r, %d values fitted" % (case, counts, whole))
            expect(check_memo(memo) == whole + 1, "%s: the memo file's next free block" % case)
    return len(limits)


def test_file_size_limit_at_every_offset(rowcast, every_offset, sampled):
    sweeps = []
    for what, fields, header_length, record_length in SWEEP_TABLES:
        if sampled:
            stride = 7 if record_length < 100 else 241
        else:
            stride = 1 if record_length < 100 or every_offset else 61
        for safe in (False, True):
            sweeps.append((sweep, (rowcast, what, fields, header_length, record_length, safe, stride)))
    for safe in (False, True):
        sweeps.append((memo_sweep, (rowcast, safe, 241 if sampled else 1 if every_offset else 29)))
    # Two at a time: the runs are short, and most of their time is starting.
    with multiprocessing.get_context("fork").Pool(2) as pool:
        results = [pool.apply_async(function, arguments) for function, arguments in sweeps]
        runs = sum(result.get() for result in results)
    print("     %d runs" % runs)


# A real full disk: a small tmpfs, mounted where the test may.

FULL_DISK_SIZE = 64 * 1024   # 16 pages; the older table, kept as the backup, takes one
FULL_DISK_LINES = lines(5000, b"line%05d some text")
FULL_DISK_FIELDS = ["a1,c,20", "n1,n,8"]   # header 97 bytes, records 29


def mount_small_disk(directory):
    if os.geteuid() != 0:
        raise Skip("skipped: mounting a tmpfs needs root")
    proc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % FULL_DISK_SIZE, "tmpfs", directory],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise Skip("skipped: no tmpfs could be mounted: %s" % proc.stderr.decode(errors="replace").strip())


# -M: the table's header takes a page, and the memo file the rest, a value a
# block; the table then keeps the records of the values that fitted, as many
# as fit in its one page with the end mark.
FULL_DISK_MEMO_FIELDS = ["-M", "a1,c,20", "n1,n,8", "m1,m"]   # header 129 bytes, records 39


def memo_records_kept(room):
    values = (room - PAGE_SIZE) // MEMO_BLOCK - 1
    return min(values, (PAGE_SIZE - 129 - 1) // 39)


def test_full_disk(rowcast):
    cases = [
        # (what, bytes left for the table, fields, records kept: those that
        # fit whole with the end mark; None: no table; ANY: as many as fitted)
        ("two pages left", 2 * PAGE_SIZE, FULL_DISK_FIELDS, (2 * PAGE_SIZE - 98) // 29),
        ("fifteen pages left", 15 * PAGE_SIZE, FULL_DISK_FIELDS, (15 * PAGE_SIZE - 98) // 29),
        ("no room at all", 0, FULL_DISK_FIELDS, None),
        ("memo text, two pages left", 2 * PAGE_SIZE, FULL_DISK_MEMO_FIELDS, memo_records_kept(2 * PAGE_SIZE)),
        ("memo text, fifteen pages left", 15 * PAGE_SIZE, FULL_DISK_MEMO_FIELDS,
         memo_records_kept(15 * PAGE_SIZE)),
    ]
    holder = Workdir()
    disk = holder.path("disk")
    os.mkdir(disk)
    mount_small_disk(disk)
    try:
        for what, room, fields, records in cases:
            for safe in (False, True):
                case = "%s%s" % (what, ", safe mode" if safe else "")
                for name in os.listdir(disk):
                    os.remove(os.path.join(disk, name))
                with open(os.path.join(disk, "t.DBF"), "wb") as f:
                    f.write(OLDER_TABLE)
                filler = FULL_DISK_SIZE - PAGE_SIZE - room
                if filler:
                    with open(os.path.join(disk, "filler"), "wb") as f:
                        f.write(bytes(filler))
                args = (["-s"] if safe else []) + fields + ["t"]
                stdin = FULL_DISK_LINES if not safe else b"head\n" + FULL_DISK_LINES
                proc = subprocess.run([rowcast] + args, cwd=disk, input=stdin, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=TIME_LIMIT)
                status = shell_status(proc.returncode)
                expect(status == 1 and proc.stdout == CANT_WRITE,
                       "%s: status %d, stdout %r" % (case, status, proc.stdout))
                expect(open(os.path.join(disk, "t.BAK"), "rb").read() == OLDER_TABLE,
                       "%s: the backup changed" % case)
                table = os.path.join(disk, "t.DBF")
                if records is None:
                    expect(not os.path.exists(table), "%s: a table is left" % case)
                    continue
                try:
                    count = check_complete(table)
                    if fields is FULL_DISK_MEMO_FIELDS:
                        check_memo(os.path.join(disk, "t.DBT"), table)
                except Failure as failure:
                    raise Failure("%s: %s" % (case, failure))
                # In safe mode the table takes pages among the memo file's, at
                # its checkpoints: no more records than values fitted beside one.
                if fields is FULL_DISK_MEMO_FIELDS and safe:
                    values = (room - PAGE_SIZE) // MEMO_BLOCK - 1
                    expect(0 < count <= values, "%s: %d records kept, at most %d fitted" % (case, count, values))
                else:
                    expect(count == records, "%s: %d records kept, %d fitted" % (case, count, records))
    finally:
        subprocess.run(["umount", disk], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# A lack of memory: "Insufficient memory", status 1 and a complete table.

LOADER_STATUS = 127   # the dynamic loader found no room for the libraries
OUT_OF_MEMORY = b"Rowcast Error: Insufficient memory\n\a" + FATAL


def address_space_limit(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def test_memory_limit(rowcast, enabled):
    if not enabled:
        raise Skip("no address space limit under this build")
    words = ["f%d,c,10" % i for i in range(1, 3001)]
    args = ["-u", "-s"] + words + ["t"]

    def outcome(limit):
        workdir = Workdir()
        status, out, err = run(rowcast, workdir, args, preexec=address_space_limit(limit))
        return workdir, status, out, err

    def loads(limit):
        return outcome(limit)[1] != LOADER_STATUS

    def completes(limit):
        return outcome(limit)[1] == 0

    def lowest(predicate, low, high):
        """The lowest limit in (low, high] for which predicate holds, to 4 KiB."""
        while high - low > 4096:
            middle = (low + high) // 2
            if predicate(middle):
                high = middle
            else:
                low = middle
        return high

    low, high = 1 << 20, 1 << 28
    expect(completes(high), "no run completes under %d bytes" % high)
    start = lowest(loads, low, high)
    end = lowest(completes, start, high)
    short = 0
    for limit in range(start, end + 1, 8192):
        workdir, status, out, err = outcome(limit)
        what = "--as=%d" % limit
        if status == LOADER_STATUS:
            continue
        if status == 1:
            expect(out.endswith(OUT_OF_MEMORY), "%s: stdout ends %r" % (what, out[-80:]))
            short += 1
        else:
            expect(status == 0, "%s: status %d, stderr %r" % (what, status, err[:200]))
        counts = workdir.check_files()
        expect(set(counts) <= {"t.DBF"}, "%s: tables %r" % (what, counts))
    expect(short > 0, "no limit between %d and %d ran short of memory" % (start, end))


def test_line_too_long_for_memory(rowcast, enabled):
    """A line too long to be held ends the run with "Insufficient memory"
    and a table that holds the records before it."""
    if not enabled:
        raise Skip("no address space limit under this build")
    workdir = Workdir()
    workdir.write("in", b"ab\ncd\n" + b"x" * (64 << 20) + b"\nef\n")
    status, out, err = run(rowcast, workdir, ["-iin", "x,c,8", "t"],
                           preexec=address_space_limit(48 << 20))
    expect(status == 1, "status %d, stderr %r" % (status, err[:200]))
    expect(out.endswith(OUT_OF_MEMORY), "stdout ends %r" % out[-80:])
    counts = workdir.check_files()
    expect(counts == {"t.DBF": 2}, "tables %r" % counts)


def main(argv):
    flags = [a for a in argv[1:] if a.startswith("--")]
    rest = [a for a in argv[1:] if not a.startswith("--")]
    if len(rest) != 1 or not set(flags) <= {"--kill9", "--no-memory-limit", "--sampled", "--every-offset"}:
        sys.stderr.write("usage: fault_test.py [--kill9] [--no-memory-limit] [--sampled | --every-offset]"
                         " <rowcast>\n")
        return 2
    rowcast = os.path.abspath(rest[0])
    tests = [
        (test_closed_streams, ()),
        (test_signal_while_reading_a_pipe, ()),
        (test_signal_while_a_command_runs, ()),
        (test_broken_pipe_on_standard_output, ()),
        (test_signal_ends_a_blocked_run_at_once, ()),
        (test_signal_ends_every_wait, ()),
        (test_signal_as_a_fifo_is_opened, ()),
        (test_kill9_in_safe_mode, ("--kill9" in flags,)),
        (test_kill9_plain_runs, ("--kill9" in flags,)),
        (test_slow_pipe, ()),
        (test_file_size_limits, ()),
        (test_file_size_limit_at_every_offset, ("--every-offset" in flags, "--sampled" in flags)),
        (test_full_disk, ()),
        (test_memory_limit, ("--no-memory-limit" not in flags,)),
        (test_line_too_long_for_memory, ("--no-memory-limit" not in flags,)),
    ]
    passed = failed = skipped = 0
    for test, extra in tests:
        began = time.monotonic()
        try:
            test(rowcast, *extra)
            passed += 1
            print("ok   %s (%.1f s)" % (test.__name__, time.monotonic() - began))
        except Skip as skip:
            skipped += 1
            print("skip %s: %s" % (test.__name__, skip))
        except Failure as failure:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, failure))
        except Exception:
            failed += 1
            print("FAIL %s:" % test.__name__)
            traceback.print_exc(file=sys.stdout)
        sys.stdout.flush()
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
