#pragma once

namespace rowcast {

// What a run needs from the process around it: its signals noted, spare memory
// for an orderly end, and the exit that a shell expects.

// Has SIGINT, SIGTERM, SIGHUP and SIGPIPE noted instead of ending the process
// at once. A blocked read or wait then returns early, and check_signal ends the
// run. From the first signal on, a pipe on standard output takes only what it
// can take at once, and so does one on standard error, so the end of the run
// never waits for their readers.
// A signal ignored when the process starts stays ignored (nohup, background
// jobs), except SIGPIPE, whose note is what ends a run into a closed pipe.
void catch_signals();

// Ends the run with status 128 + n once signal n has been noted: the driver
// completes the table, restores the terminal and prints nothing more. The
// reading loops call it once per line, and a read that a signal interrupts.
void check_signal();

// Waits until descriptor `fd` is readable: input, its end or an error to
// read, or, for a child's descriptor, the child's end. So the read or wait
// after it does not block; a signal noted before or during the wait ends the
// run as check_signal does.
void wait_for_input(int fd);

// Whether a read of descriptor `fd` would return at once, without waiting:
// input, its end or an error is there.
bool input_ready(int fd);

// Ends the run as check_signal does when a signal is noted; otherwise holds
// the noted signals back until release_signals, so that a command started
// meanwhile never starts after a signal was noted: one that comes is noted
// once it is released.
void check_signal_and_hold();
void release_signals();

// Holds a little memory aside; when an allocation first fails it is given back
// and std::bad_alloc thrown, so that the exception itself and the report and
// completion that follow still find memory. False when even that is refused.
bool keep_spare_memory();

// Flushes standard output and gives the exit status: 128 + n for a run that
// signal n ended, also when the signal arrives after the last check.
int end_process(int status);

}  // namespace rowcast
