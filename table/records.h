#pragma once

#include <cstdio>

namespace rowcast {

struct RunState;

inline constexpr std::size_t kInputReadMax = 511;   // longer lines arrive in pieces

// Appends one record built from a terminated line, cut in place, and counts it.
void build_record(RunState& run, char* line);

// Builds one record from every line of the stream, to its end.
void read_plain(RunState& run, std::FILE* stream);

}  // namespace rowcast
