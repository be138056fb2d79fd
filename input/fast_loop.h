#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "input/line_masks.h"
#include "input/line_reader.h"

namespace rowcast {

struct RunState;

enum class FastKind : std::uint8_t { Character, Numeric, Date, Logical, Memo, General };

// One field as the fast loop writes it.
struct FastField {
  FastKind kind;
  std::uint8_t width, decimals, unused = 0;   // four bytes, which the loop steps over cheaply
};

// What the fast loop needs of a read, worked out once at its start.
struct FastPlan {
  bool usable = false;   // false: every line of the read takes the general code
  bool whole_line = false;
  bool utf8_cut = false;
  std::size_t record_length = 0;
  DelimiterMasks masks;
  std::vector<FastField> fields;
};

// Works out the plan for a read with the run's settings and the open table.
void plan_fast_records(const RunState& run, FastPlan& plan);

// Builds the record of a line that holds no NUL byte, from the `size`
// characters of its text (without its newline), which kLineSlack readable
// bytes follow. The record holds the bytes that the record builder writes for
// the same line.
void build_fast_record(RunState& run, const FastPlan& plan, const char* line, std::size_t size);

// The same for a short line found in the read block, whose delimiters are known.
void build_short_record(RunState& run, const FastPlan& plan, const ShortLine& line);

// The fast per-line loop: builds the record of each short line (less than 64
// characters, no NUL byte, no CR before its newline) at the start of the
// `available` bytes of a read block, which has kLineSlack bytes more, up to
// the first line that is not short. Gives the bytes those lines took.
std::size_t build_short_records(RunState& run, const FastPlan& plan, const char* bytes, std::size_t available);

// The filtered loop's count of lines and the settings of a read whose only
// filters are trim and skip.
struct LineCounts {
  bool trim = false, skip = false;
  int skip_count = 0;
  int line_number = 0;     // lines read, as the filtered loop numbers them
  bool end_line = false;   // an end line, taken with the lines before it, stopped the read
};

enum class LineFate { Store, Drop, Stop };

// The filtered loop's steps for one line as read (its newline included, cut at
// its first NUL byte): an end line stops the read, and the first line, the
// skipped lines and, under trim, empty lines are dropped.
inline LineFate filtered_line_fate(LineCounts& counts, std::string_view as_read) {
  // Most lines do not begin with '#', so the end line test is mostly skipped.
  if (!as_read.empty() && as_read[0] == '#' && (!counts.skip || counts.line_number + 1 > counts.skip_count) &&
      is_end_line(as_read)) {
    counts.end_line = true;
    return LineFate::Stop;
  }
  ++counts.line_number;
  if (counts.line_number == 1) return LineFate::Drop;
  if (counts.skip && counts.line_number <= counts.skip_count) return LineFate::Drop;
  if (counts.trim && !as_read.empty() && as_read[0] == '\n') return LineFate::Drop;
  return LineFate::Store;
}

// The same loop with the filtered loop's steps: an end line stops it, and the
// first line, the skipped lines and, under trim, empty lines are dropped.
std::size_t build_counted_short_records(RunState& run, const FastPlan& plan, const char* bytes, std::size_t available,
                                        LineCounts& counts);

}  // namespace rowcast
