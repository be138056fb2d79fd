#pragma once

namespace rowcast {

struct RunState;

// Appends one record built from a terminated line, cut in place, and counts it.
void build_record(RunState& run, char* line);

}  // namespace rowcast
