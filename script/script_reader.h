#pragma once

#include <cstddef>

namespace rowcast {

struct RunState;

inline constexpr std::size_t kScriptReadMax = 99;   // longer script lines arrive in pieces

// Reads the whole script of the script name (".DEF" added to a name with no
// '.', CON and STDIN meaning standard input): field lines and commands.
void read_script(RunState& run);

// Passes over the data lines of an inline block in the script stream.
void pass_over_script_lines(RunState& run, int count);

}  // namespace rowcast
