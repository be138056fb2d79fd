#pragma once

namespace rowcast {

struct RunState;

// Writes the 22 lines of the usage text: for an empty command line and for HELP.
void print_usage(RunState& run);

}  // namespace rowcast
