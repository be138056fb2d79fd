#!/usr/bin/python3
"""WAIT on a terminal: one key, without Enter and without echo, and the
terminal as it was afterwards, also when the run is ended while it waits.

    /usr/bin/python3 tests/wait_test.py <rowcast>

Prints "N passed, M failed" and exits 1 when a test fails.
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import traceback

PROMPT = b"Press any key..."
TIME_LIMIT = 10.0
IFLAG, LFLAG = 0, 3  # indexes of the input and local modes in a termios attribute list


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def read_until(fd, wanted, deadline):
    """Reads fd until `wanted` has arrived; returns all bytes read."""
    data = b""
    while wanted not in data:
        left = deadline - time.monotonic()
        expect(left > 0, "no %r within %.0f s; got %r" % (wanted, TIME_LIMIT, data))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            expect(chunk, "the stream ended before %r; got %r" % (wanted, data))
            data += chunk
    return data


def pending(fd, seconds=0.3):
    """Whatever arrives on fd within `seconds`."""
    data = b""
    while True:
        ready, _, _ = select.select([fd], [], [], seconds)
        if not ready:
            return data
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal's other side is gone
            return data
        if not chunk:
            return data
        data += chunk


def take_terminal():
    """In the child: a session of its own with the terminal on stdin as its
    controlling terminal, so a typed ^C reaches it as a user's would, and the
    default actions for the signals, whatever the test was started with."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


class Run:
    """rowcast -fjob under a pseudo-terminal on standard input, with standard
    output and standard error on pipes of their own."""

    def __init__(self, rowcast, script, input_modes_off=0):
        self.dir = tempfile.TemporaryDirectory(prefix="rowcast-wait-")
        with open(os.path.join(self.dir.name, "job.DEF"), "wb") as f:
            f.write(script)
        self.master, self.slave = os.openpty()
        if input_modes_off:
            modes = termios.tcgetattr(self.slave)
            modes[IFLAG] &= ~input_modes_off
            termios.tcsetattr(self.slave, termios.TCSANOW, modes)
        self.before = termios.tcgetattr(self.slave)
        self.process = subprocess.Popen(
            [rowcast, "-fjob"], cwd=self.dir.name, stdin=self.slave,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True, preexec_fn=take_terminal)
        self.deadline = time.monotonic() + TIME_LIMIT
        self.err = b""

    def wait_for_prompt(self):
        self.err = read_until(self.process.stderr.fileno(), PROMPT, self.deadline)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        """Waits for the end of the run; gives (status, stdout, stderr)."""
        try:
            out, err = self.process.communicate(timeout=max(0.1, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise Failure("rowcast still waits after the key")
        return self.process.returncode, out, self.err + err

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()
        os.close(self.master)
        os.close(self.slave)
        self.dir.cleanup()


def expect_restored(run):
    after = termios.tcgetattr(run.slave)
    expect(after[LFLAG] & termios.ECHO, "echo is still off afterwards")
    expect(after[LFLAG] & termios.ICANON, "canonical mode is still off afterwards")
    expect(after == run.before, "the terminal's settings differ afterwards")


def test_one_key_goes_on_without_enter_or_echo(rowcast):
    run = Run(rowcast, b"#echo before\n#wait\n#echo after\n")
    try:
        run.wait_for_prompt()
        waiting = termios.tcgetattr(run.slave)
        expect(not waiting[LFLAG] & termios.ECHO, "echo is on while WAIT waits")
        expect(not waiting[LFLAG] & termios.ICANON, "canonical mode is on while WAIT waits")
        run.type(b"k")
        status, out, err = run.finish()
        expect(status == 0, "status %s" % status)
        expect(out == b"before\n\nafter\n", "stdout %r" % out)
        expect(err == PROMPT, "stderr %r" % err)
        echoed = pending(run.master)
        expect(echoed == b"", "the key was echoed: %r" % echoed)
        expect_restored(run)
    finally:
        run.close()


def test_two_waits_take_a_key_each(rowcast):
    run = Run(rowcast, b"#wait\n#echo one\n#wait\n#echo two\n")
    try:
        run.wait_for_prompt()
        run.type(b"a")
        run.err += read_until(run.process.stderr.fileno(), PROMPT, run.deadline)
        run.type(b"b")
        status, out, err = run.finish()
        expect(status == 0, "status %s" % status)
        expect(out == b"\none\n\ntwo\n", "stdout %r" % out)
        expect(err == PROMPT + PROMPT, "stderr %r" % err)
        expect_restored(run)
    finally:
        run.close()


def test_a_carriage_return_key_is_one_key(rowcast):
    """A terminal that passes Enter on as a CR (no ICRNL): the CR is the key,
    and WAIT does not wait for a LF after it as it would in a stream."""
    run = Run(rowcast, b"#wait\n#echo after\n", input_modes_off=termios.ICRNL)
    try:
        run.wait_for_prompt()
        run.type(b"\r")
        status, out, _ = run.finish()
        expect(status == 0, "status %s" % status)
        expect(out == b"\nafter\n", "stdout %r" % out)
        expect_restored(run)
    finally:
        run.close()


def ended_while_waiting(rowcast, end, signal_number):
    run = Run(rowcast, b"#wait\n#echo never\n")
    try:
        run.wait_for_prompt()
        end(run)
        status, out, _ = run.finish()
        expect(status == 128 + signal_number, "status %s, not 128 + %d" % (status, signal_number))
        expect(b"never" not in out, "the script went on: %r" % out)
        expect_restored(run)
    finally:
        run.close()


def test_typed_interrupt_restores_the_terminal(rowcast):
    ended_while_waiting(rowcast, lambda run: run.type(b"\x03"), signal.SIGINT)


def test_terminate_signal_restores_the_terminal(rowcast):
    ended_while_waiting(rowcast, lambda run: run.process.send_signal(signal.SIGTERM), signal.SIGTERM)


TESTS = [
    test_one_key_goes_on_without_enter_or_echo,
    test_two_waits_take_a_key_each,
    test_a_carriage_return_key_is_one_key,
    test_typed_interrupt_restores_the_terminal,
    test_terminate_signal_restores_the_terminal,
]


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: wait_test.py <rowcast>\n")
        return 2
    rowcast = os.path.abspath(sys.argv[1])
    passed = failed = 0
    for test in TESTS:
        try:
            test(rowcast)
            passed += 1
        except Failure as failure:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, failure))
        except Exception:
            failed += 1
            print("FAIL %s:" % test.__name__)
            traceback.print_exc(file=sys.stdout)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
