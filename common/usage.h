#pragma once

namespace rowcast {

struct RunState;

// Writes the 22 lines of the usage text: for an empty command line and for HELP.
void print_usage(RunState& run);

// Writes the help for --help: the synopsis, every option and script command,
// examples and the pointer to the manual page.
void print_help(RunState& run);

}  // namespace rowcast
