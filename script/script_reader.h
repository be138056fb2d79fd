#pragma once

#include <cstddef>

namespace rowcast {

struct RunState;

// A script line of more characters, its newline not counted, is passed over
// with a syntax error.
inline constexpr std::size_t kScriptLineMax = 4096;

// Reads the whole script of the script name (".DEF" added to a name with no
// '.', CON and STDIN meaning standard input): field lines and commands.
void read_script(RunState& run);

// Passes over `count` lines of the script, the data lines of an inline block
// that the line reader read from a stream of its own, and counts them.
void pass_over_script_lines(RunState& run, int count);

}  // namespace rowcast
