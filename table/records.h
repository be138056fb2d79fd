#pragma once

namespace rowcast {

struct RunState;

// Makes the table of the data delimiter set in force, which cuts the records
// of the read that follows: no command changes the set during a read.
void take_delimiter_set(RunState& run);

// Appends one record built from a terminated line, cut in place, and counts it.
void build_record(RunState& run, char* line);

}  // namespace rowcast
