#pragma once

#include <string>
#include <vector>

namespace rowcast {

struct RunState;

// Runs rowcast on the command-line words, the program's name first, and gives
// the exit status of a run that ends normally.
int run_program(RunState& run, const std::vector<std::string>& words);

// The same for main's arguments; they become words inside the run, so that a
// lack of memory there is reported as anywhere else.
int run_program(RunState& run, int argc, char** argv);

}  // namespace rowcast
