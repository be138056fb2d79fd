#pragma once

#include <string_view>

namespace rowcast {

struct RunState;

// Applies the option letters of one word that begins with '-' or '/'.
void apply_options(RunState& run, std::string_view word);

// Writes the 22 lines of the usage text.
void print_usage(RunState& run);

// The effects shared by options and script commands.
void set_detab(RunState& run, std::string_view argument);
void set_skip(RunState& run, std::string_view argument);
void set_ignore(RunState& run, std::string_view argument);

}  // namespace rowcast
