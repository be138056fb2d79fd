#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rowcast {

struct RunState;

inline constexpr std::size_t kFastDelimsMax = 8;   // larger delimiter sets take the general code
// Bytes past a line's end that the fast loop may read.
inline constexpr std::size_t kLineSlack = 64;

enum class FastKind : std::uint8_t { Character, Numeric, Date, Logical, Memo, General };

// One field as the fast loop writes it.
struct FastField {
  FastKind kind;
  std::uint8_t width, decimals;
};

struct FastPlan;
// The delimiters among the first 64 bytes of a text of `size` bytes, one bit
// each; every place at or past `size` counts as one.
using MaskFinder = std::uint64_t (*)(const FastPlan& plan, const char* text, std::size_t size);

// What the fast loop needs of a read, worked out once at its start.
struct FastPlan {
  bool usable = false;   // false: every line of the read takes the general code
  bool whole_line = false;
  bool utf8_cut = false;
  std::size_t record_length = 0;
  unsigned delim_count = 0;
  // The data delimiter set, each character once, and each repeated 16 times
  // for the vector compares.
  unsigned char delims[kFastDelimsMax] = {};
  alignas(16) unsigned char delim_vectors[kFastDelimsMax][16] = {};
  MaskFinder find_mask = nullptr;
  std::vector<FastField> fields;
};

// Works out the plan for a read with the run's settings and the open table.
void plan_fast_records(const RunState& run, FastPlan& plan);

// Builds the record of one line that holds no NUL byte: its `size` characters,
// its last one already dropped, and kLineSlack readable bytes after them. The
// bytes are those that the record builder writes for the same line.
void build_fast_record(RunState& run, const FastPlan& plan, const char* line, std::size_t size);

}  // namespace rowcast
