#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rowcast {

struct RunState;

// True for a word of option letters: one that begins with '-', or with '/'
// unless the text before its last '/' names an existing directory, which makes
// it an absolute path ("/tmp/out/list" with /tmp/out there).
bool is_option_word(std::string_view word);

// Runs rowcast on the command-line words, the program's name first, and gives
// the exit status of a run that ends normally.
int run_program(RunState& run, const std::vector<std::string>& words);

// The same for main's arguments; they become words inside the run, so that a
// lack of memory there is reported as anywhere else.
int run_program(RunState& run, int argc, char** argv);

}  // namespace rowcast
