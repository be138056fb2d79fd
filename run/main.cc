#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  // A file size limit then fails the write, which is reported, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> words(argv, argv + argc);
  rowcast::RunState run;
  return rowcast::run_program(run, words);
}
