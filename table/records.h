#pragma once

#include <cstddef>
#include <string_view>

#include "common/line_masks.h"

namespace rowcast {

struct RunState;

// The record builder: the one door through which a line becomes a record.
// A reader hands it a line's text and it writes the record, choosing for each
// value its type's fast writer or its general one, and counts the record.

// Works out the plan of the read that follows (run.record_plan) from the
// settings and the open table: the data delimiter set, the date order, -C,
// -Z, whole-line mode and the fields. No command changes them during a read.
void plan_records(RunState& run);

// Appends the record of a line and counts it. `text` is the line without its
// newline and holds no NUL byte; kLineSlack bytes after it may be read, and
// are left as they are.
void store_line(RunState& run, std::string_view text);

// The same for short lines that the block scan found, in their order, whose
// delimiters are known: the plan's masks found them (block_scan_masks).
void store_short_lines(RunState& run, const ShortLine* lines, std::size_t count);

// The masks with which the block scan may find the read's short lines for
// store_short_line; none when the delimiter set has more than 8 characters.
const DelimiterMasks* block_scan_masks(const RunState& run);

// A terminated line, for a caller that holds one rather than a read block:
// its text, up to the terminator, goes through store_line.
void build_record(RunState& run, const char* line);

}  // namespace rowcast
