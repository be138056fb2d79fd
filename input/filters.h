#pragma once

#include <string_view>

namespace rowcast {

struct RunState;

// The filter settings that option letters and script commands share. Each
// argument has its leading characters with codes 1 to 32 passed over first.

// Detab on; the tab count is the argument's number, or 8 when that is 0.
void set_detab(RunState& run, std::string_view argument);
// Skip on; the skip count is the argument's number.
void set_skip(RunState& run, std::string_view argument);
// An empty argument changes nothing; otherwise ignore on with the argument as
// the ignore string, one of 80 or more characters cut to its first 78.
void set_ignore(RunState& run, std::string_view argument);

}  // namespace rowcast
