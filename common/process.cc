#include "common/process.h"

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

// operator new's handler takes no argument either, so the spare is static too.
void* spare_memory = nullptr;

void note_signal(int signal_number) { noted_signal = signal_number; }

void give_back_spare_memory() {
  std::free(spare_memory);
  spare_memory = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

void catch_signals() {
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
