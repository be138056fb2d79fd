#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/failure.h"

namespace rowcast {

namespace {

constexpr int kNotedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSignalStatus = 128;
constexpr std::size_t kSpareSize = 64 * 1024;

// A handler is given only the signal's number and may store only into a
// volatile sig_atomic_t of static storage, so the note cannot live in RunState.
volatile std::sig_atomic_t noted_signal = 0;

// The handler also writes a byte into this pipe, so that a wait for input that
// begins after the note still wakes: a read that begins after it would block.
int wake_read_end = -1, wake_write_end = -1;

// operator new's handler takes no argument either, so the spare is static too.
void* spare_memory = nullptr;

// After a signal nothing may wait on standard output or standard error: a
// pipe, a socket or a terminal on either gets a description of its own that
// never blocks (a socket, which cannot be opened again, gets /dev/null), so a
// write that cannot be done at once is dropped. Every call here is one a
// handler may make.
void stop_waiting_on(int fd, const char* path) {
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  if (!S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode) && !S_ISCHR(info.st_mode)) return;
  int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) own = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (own < 0) return;
  dup2(own, fd);
  close(own);
}

void note_signal(int signal_number) {
  int saved_errno = errno;
  if (noted_signal == 0) {
    stop_waiting_on(STDOUT_FILENO, "/proc/self/fd/1");
    stop_waiting_on(STDERR_FILENO, "/proc/self/fd/2");
  }
  noted_signal = signal_number;
  if (wake_write_end >= 0) {
    char byte = 1;
    // A full pipe holds a byte already, which is all a wait needs.
    [[maybe_unused]] ssize_t written = write(wake_write_end, &byte, 1);
  }
  errno = saved_errno;
}

sigset_t noted_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kNotedSignals) sigaddset(&set, signal_number);
  return set;
}

void give_back_spare_memory() {
  std::free(spare_memory);
  spare_memory = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

void catch_signals() {
  int ends[2];
  if (wake_read_end < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_end = ends[0];
    wake_write_end = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;   // no SA_RESTART: a read blocked on a pipe or a terminal returns EINTR
  for (int signal_number : kNotedSignals) {
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    if (before.sa_handler == SIG_IGN && signal_number != SIGPIPE) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

void check_signal() {
  int signal_number = noted_signal;
  if (signal_number == 0) return;
  noted_signal = 0;
  end_run(kSignalStatus + signal_number);
}

void wait_for_input(int fd) {
  check_signal();
  // Without the wake pipe (poll passes over a negative descriptor) only the input is waited for.
  struct pollfd waits[2] = {{fd, POLLIN, 0}, {wake_read_end, POLLIN, 0}};
  // The input's end and its errors show as events too; the read then finds them.
  while (poll(waits, 2, -1) < 0) {
    if (errno != EINTR) return;
    check_signal();
  }
  check_signal();
}

bool input_ready(int fd) {
  struct pollfd wait = {fd, POLLIN, 0};
  // A poll that fails says nothing; the wait that follows finds out.
  return poll(&wait, 1, 0) != 0;
}

void check_signal_and_hold() {
  sigset_t noted = noted_signal_set();
  sigprocmask(SIG_BLOCK, &noted, nullptr);
  if (noted_signal == 0) return;
  release_signals();
  check_signal();
}

void release_signals() {
  sigset_t noted = noted_signal_set();
  sigprocmask(SIG_UNBLOCK, &noted, nullptr);
}

bool keep_spare_memory() {
  spare_memory = std::malloc(kSpareSize);
  if (spare_memory == nullptr) return false;
  std::set_new_handler(give_back_spare_memory);
  return true;
}

int end_process(int status) {
  std::fflush(stdout);
  // A signal noted after the last check still decides the status.
  if (status == 0 && noted_signal != 0) return kSignalStatus + noted_signal;
  return status;
}

}  // namespace rowcast
