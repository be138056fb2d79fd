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

// The character that the first piece of a text names, read as the delimiter
// setter reads a piece; NUL when the text has no piece or its first names none.
char first_piece_character(RunState& run, std::string_view text);

}  // namespace rowcast
