#include <csignal>
#include <cstdio>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/process.h"
#include "common/run_state.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  // A file size limit then fails the write, which is reported, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  rowcast::hold_standard_descriptors();
  rowcast::catch_signals();
  rowcast::RunState run;
  if (!rowcast::keep_spare_memory()) {
    rowcast::warn(run, rowcast::Message::InsufficientMemory);
    std::fputs("Fatal error.\n", stdout);
    return 1;
  }
  return rowcast::end_process(rowcast::run_program(run, argc, argv));
}
