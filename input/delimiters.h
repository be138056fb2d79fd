#pragma once

#include <cstddef>
#include <string_view>

namespace rowcast {

struct RunState;

inline constexpr std::size_t kMaxDataDelims = 50;

// Applies a DELIM argument to the data delimiter set: empty restores the
// default set, a leading 'D' or 'd' empties it first, and each piece between
// backslashes adds one character by escape letter or decimal code.
void set_delimiters(RunState& run, std::string_view argument);

}  // namespace rowcast
